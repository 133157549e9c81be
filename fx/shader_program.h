// A GLSL program built from text held in the plug-in, with its uniform
// locations cached by name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace fx {

// Copy of source with its first "//#include common" replaced by the library.
std::string expandCommonInclude(const char* source);

class ShaderProgram {
public:
    // A null vertex source means the full-screen triangle; name is only used in
    // messages. Failures go to stderr and leave the object released.
    bool build(const char* fragmentSource, const char* name, const char* vertexSource = nullptr);
    void use() const;
    int uniformLocation(const char* name);
    void release();

    std::uint32_t program = 0;
    std::unordered_map<std::string, int> uniforms;
    std::string log;

private:
    std::uint32_t compileStage(std::uint32_t type, const std::string& source);
};

}  // namespace fx
