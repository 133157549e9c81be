#include "fx/shader_program.h"

#include <cstdio>
#include <cstring>

#include "fx/common_glsl.h"
#include "fx/gl.h"

using namespace fxgl;

namespace fx {

std::string expandCommonInclude(const char* source) {
    std::string s = source ? source : "";
    const size_t at = s.find(kIncludeCommonLine);
    if (at != std::string::npos) s.replace(at, std::strlen(kIncludeCommonLine), kCommonGlsl);
    return s;
}

std::uint32_t ShaderProgram::compileStage(std::uint32_t type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char info[4096] = {};
    glGetShaderInfoLog(shader, 4095, nullptr, info);
    log += info;
    glDeleteShader(shader);
    return 0;
}

bool ShaderProgram::build(const char* fragmentSource, const char* name, const char* vertexSource) {
    release();
    log.clear();
    const char* label = name ? name : "?";
    const std::string vs = expandCommonInclude(vertexSource ? vertexSource : kFullscreenVertexGlsl);
    const std::string fs = expandCommonInclude(fragmentSource);

    GLuint vertex = compileStage(GL_VERTEX_SHADER, vs);
    if (!vertex) {
        std::fprintf(stderr, "[Qivora] shader %s failed:\n%s\n", label, log.c_str());
        return false;
    }
    GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fs);
    if (!fragment) {
        glDeleteShader(vertex);
        std::fprintf(stderr, "[Qivora] shader %s failed:\n%s\n", label, log.c_str());
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindFragDataLocation(program, 0, "fragColor");
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char info[4096] = {};
        glGetProgramInfoLog(program, 4095, nullptr, info);
        log += info;
        std::fprintf(stderr, "[Qivora] link %s failed:\n%s\n", label, log.c_str());
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    return true;
}

void ShaderProgram::use() const { glUseProgram(program); }

int ShaderProgram::uniformLocation(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const int location = program ? glGetUniformLocation(program, name) : -1;
    uniforms.emplace(name, location);
    return location;
}

void ShaderProgram::release() {
    if (program) glDeleteProgram(program);
    program = 0;
    uniforms.clear();
}

}  // namespace fx
