// Draws a view of the input picture into one float texture, and turns what the plug-in drew into a
// second one into bytes. init must succeed first, then upload, then draw; the plug-in takes
// texture() and fills outputFramebuffer() before read fetches the result. Both targets have the
// size given to init, and all of it needs the same GL context current. The macro must stand before
// the GL header, which declares its functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include "qivora-render/frame_stage.h"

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
// It is handed over transparent and lowered by half (see the header); a
// picture's own transparency is not kept.
const char* const kFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uSource;\n"
    "uniform vec4 uView;  // x0, y0, x1, y1 of the picture, y down\n"
    "void main() {\n"
    "    vec2 at = vec2(mix(uView.x, uView.z, vUV.x), mix(uView.w, uView.y, vUV.y));\n"
    "    // Outside the picture (the bars of a padded framing): black.\n"
    "    bool inside = all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0)));\n"
    "    vec3 c = inside ? texture(uSource, at).rgb : vec3(0.0);\n"
    "    fragColor = vec4(c - 0.5, 0.0);\n"
    "}\n";

// Answers 0 with `error` set on failure, after deleting the shader; otherwise the caller owns it.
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

// Float, because the colours handed over run from -0.5 to 0.5 and an ordinary 8-bit target would
// cut off the negative half. Both names are stored even when the framebuffer is incomplete, so
// that release() can delete them.
bool makeFloatTarget(int width, int height, GLuint& texture, GLuint& framebuffer) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

// Clamps before converting, since a float outside the byte's range has no defined conversion.
// Adding 0.5 rounds to nearest: 0.5 becomes 128.
std::uint8_t toByte(float v) {
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

FrameStage::~FrameStage() { release(); }

bool FrameStage::init(int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    // Kept for upload(), which checks each picture against it before any texture call.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error);
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
    // fs is 0 when either shader failed, so only vs can be left to delete.
    if (!fs) {
        if (vs) glDeleteShader(vs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // Shaders attached to a program are only marked here; GL frees them once the program is
    // deleted.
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
    // The sampler reads texture unit 0, the one draw() binds the picture to. A uniform keeps its
    // value in the program, so setting it once is enough.
    glUniform1i(glGetUniformLocation(program_, "uSource"), 0);
    glUseProgram(0);
    // The shader makes its corners from gl_VertexID and has no vertex data, yet a core profile
    // context draws nothing without a vertex array bound.
    glGenVertexArrays(1, &vertexArray_);

    glGenTextures(1, &sourceTexture_);
    // When the first target fails the second is not made; its names stay 0 and release() skips
    // them.
    if (!makeFloatTarget(width, height, targetTexture_, targetFramebuffer_) ||
        !makeFloatTarget(width, height, outputTexture_, outputFramebuffer_)) {
        error = "cannot render into a " + std::to_string(width) + "x" + std::to_string(height) + " float texture";
        release();
        return false;
    }
    return true;
}

// Setting the names back to 0 lets the destructor run after an explicit release, or after a failed
// init, without deleting anything twice.
void FrameStage::release() {
    if (program_) glDeleteProgram(program_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (sourceTexture_) glDeleteTextures(1, &sourceTexture_);
    if (targetTexture_) glDeleteTextures(1, &targetTexture_);
    if (targetFramebuffer_) glDeleteFramebuffers(1, &targetFramebuffer_);
    if (outputTexture_) glDeleteTextures(1, &outputTexture_);
    if (outputFramebuffer_) glDeleteFramebuffers(1, &outputFramebuffer_);
    program_ = vertexArray_ = sourceTexture_ = targetTexture_ = targetFramebuffer_ = 0;
    outputTexture_ = outputFramebuffer_ = 0;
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
    // 4 is GL's default, put back for other code that uploads in this context.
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
    // The shader writes alpha 0, so blending by alpha would lose the colour instead of storing it.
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

// With `alpha` this also reads back the input texture, so it must still hold the view drawn for
// this same frame: a draw() in between would take the wrong picture away from the shapes.
void FrameStage::read(bool alpha, std::vector<std::uint8_t>& rgba) {
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    drawn_.resize(pixels * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, outputFramebuffer_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, drawn_.data());
    if (alpha) {
        given_.resize(pixels * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, targetFramebuffer_);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, given_.data());
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    rgba.resize(pixels * 4);
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y) {
        // GL's first row is the bottom one, so output row 0 comes from row height - 1.
        const float* d = &drawn_[static_cast<std::size_t>(height_ - 1 - y) * row];
        const float* g = alpha ? &given_[static_cast<std::size_t>(height_ - 1 - y) * row] : nullptr;
        std::uint8_t* out = &rgba[static_cast<std::size_t>(y) * row];
        for (int x = 0; x < width_; ++x, d += 4, out += 4) {
            const float a = d[3] < 0.0f ? 0.0f : d[3] > 1.0f ? 1.0f : d[3];
            const float under = 1.0f - a;  // how much of the input shows through
            // Say the picture's colour is 0.8, handed over as 0.3, under a shape of premultiplied
            // colour 0.2 and alpha 0.5. The plug-in leaves 0.2 + 0.5 x 0.3 = 0.35. Adding 0.5 x
            // 0.5 gives the normal render, 0.6, which is 0.2 + 0.5 x 0.8; taking away 0.5 x 0.3
            // gives the shape alone, 0.2.
            for (int c = 0; c < 3; ++c) out[c] = toByte(g ? d[c] - under * g[x * 4 + c] : d[c] + 0.5f * under);
            out[3] = g ? toByte(a) : 255;
        }
    }
}

}  // namespace qrender
