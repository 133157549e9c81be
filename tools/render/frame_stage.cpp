#define GL_GLEXT_PROTOTYPES 1
#include "tools/render/frame_stage.h"

#include <GL/glcorearb.h>

namespace qrender {

namespace {

// A triangle that covers the target; vUV runs 0..1 with v = 0 at the bottom row.
const char* const kVertex =
    "#version 410 core\n"
    "out vec2 vUV;\n"
    "void main() {\n"
    "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "    vUV = p * 0.5 + 0.5;\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

// The picture was uploaded as it is stored, top row first, so texture row 0 is
// the top: the bottom of the target (v = 0) samples the bottom of the view.
const char* const kFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uSource;\n"
    "uniform vec4 uView;  // x0, y0, x1, y1 of the picture, y down\n"
    "void main() {\n"
    "    vec2 at = vec2(mix(uView.x, uView.z, vUV.x), mix(uView.w, uView.y, vUV.y));\n"
    "    fragColor = texture(uSource, at);\n"
    "}\n";

GLuint compile(GLenum stage, const char* text, std::string& error) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        error = std::string("the framing shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

FrameStage::~FrameStage() { release(); }

bool FrameStage::init(int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error);
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
    if (!fs) {
        if (vs) glDeleteShader(vs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
        error = "the framing shader does not link";
        release();
        return false;
    }
    viewLocation_ = glGetUniformLocation(program_, "uView");
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "uSource"), 0);
    glUseProgram(0);
    glGenVertexArrays(1, &vertexArray_);

    glGenTextures(1, &sourceTexture_);
    glGenTextures(1, &targetTexture_);
    glBindTexture(GL_TEXTURE_2D, targetTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &targetFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        error = "cannot render into a " + std::to_string(width) + "x" + std::to_string(height) + " texture";
        release();
        return false;
    }
    return true;
}

void FrameStage::release() {
    if (program_) glDeleteProgram(program_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (sourceTexture_) glDeleteTextures(1, &sourceTexture_);
    if (targetTexture_) glDeleteTextures(1, &targetTexture_);
    if (targetFramebuffer_) glDeleteFramebuffers(1, &targetFramebuffer_);
    program_ = vertexArray_ = sourceTexture_ = targetTexture_ = targetFramebuffer_ = 0;
}

bool FrameStage::upload(const Picture& picture, std::string& error) {
    if (picture.width > maxTextureSize_ || picture.height > maxTextureSize_) {
        error = "a " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                " picture is larger than OpenGL's largest texture here (" + std::to_string(maxTextureSize_) + ")";
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, sourceTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Mipmaps keep a large photo from shimmering when it is drawn much smaller.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FrameStage::draw(const ViewRect& view) {
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_BLEND);
    glUseProgram(program_);
    glUniform4f(viewLocation_, static_cast<float>(view.x0), static_cast<float>(view.y0), static_cast<float>(view.x1),
                static_cast<float>(view.y1));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sourceTexture_);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Back to the defaults the plug-in expects to find.
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace qrender
