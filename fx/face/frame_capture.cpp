#include "fx/face/frame_capture.h"

#include "fx/gl.h"

using namespace fxgl;

namespace fx {

namespace {

const char* const kCaptureFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uIn;\n"
    "uniform vec2 uMaxUV;\n"
    "uniform vec2 uPixel;  // one capture pixel in the input's texture coordinates\n"
    "uniform ivec2 uTaps;  // bilinear samples across and down a capture pixel: 1 or 2\n"
    "void main()\n"
    "{\n"
    "\t// row 0 of the read-back must be the top of the picture\n"
    "\tvec2 uv = vec2(vUV.x, 1.0 - vUV.y) * uMaxUV;\n"
    "\t// the mean of the pixel's footprint: with two samples on a side, each\n"
    "\t// a quarter pixel from the middle, between two texels at a 4x reduction;\n"
    "\t// with one, all four at the middle (four fixed reads cost a software\n"
    "\t// renderer less than a loop)\n"
    "\tvec2 o = uPixel * vec2(uTaps - 1) * 0.25;\n"
    "\tvec4 c = 0.25 * (texture(uIn, uv - o) + texture(uIn, uv + o) + texture(uIn, uv + vec2(o.x, -o.y)) +\n"
    "\t                 texture(uIn, uv + vec2(-o.x, o.y)));\n"
    "\t// keyed / transparent input: show it on mid grey so the detector sees a normal picture\n"
    "\tvec3 rgb = c.rgb + vec3(0.5) * (1.0 - c.a);\n"
    "\tfragColor = vec4(rgb, 1.0);\n"
    "}\n";

std::int64_t bytesOf(CaptureSize size) {
    return static_cast<std::int64_t>(size.width) * static_cast<std::int64_t>(size.height) * 4;
}

void unbindTextureUnits() {
    for (GLenum unit = 0; unit <= 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace

bool abandonAfterUnsignalledPoll(int& pollCount) {
    if (++pollCount <= FrameCapture::kMaxUnsignalledPolls) return false;
    pollCount = 0;
    return true;
}

bool FrameCapture::init() {
    if (!program.build(kCaptureFragment, "face_capture")) return false;
    glGenBuffers(1, &pbo);
    return true;
}

void FrameCapture::dropFence() {
    glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
    pollCount = 0;
}

void FrameCapture::release() {
    if (fence) dropFence();
    if (pbo) glDeleteBuffers(1, &pbo);
    pbo = 0;
    pboBytes = 0;
    target.release();
    program.release();
    captured = CaptureSize{};
}

bool FrameCapture::draw(DrawHelper& drawHelper, std::uint32_t inputTexture, float maxU, float maxV, int pictureWidth,
                        int pictureHeight, CaptureSize size) {
    target.ensure(size.width, size.height, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE);
    // A target that could not be made is left empty: drawing now would land
    // in whatever framebuffer the host has bound.
    if (!target.framebuffer) return false;
    captured = size;

    unbindTextureUnits();
    drawHelper.bindTarget(target);
    program.use();
    drawHelper.bindTexture(0, inputTexture, GL_TEXTURE_2D);
    const int in = program.uniformLocation("uIn");
    if (in >= 0) glUniform1i(in, 0);
    const int maxUV = program.uniformLocation("uMaxUV");
    if (maxUV >= 0) glUniform2f(maxUV, maxU, maxV);
    const int pixel = program.uniformLocation("uPixel");
    if (pixel >= 0) glUniform2f(pixel, maxU / static_cast<float>(size.width), maxV / static_cast<float>(size.height));
    const int taps = program.uniformLocation("uTaps");
    if (taps >= 0) glUniform2i(taps, captureTaps(pictureWidth, size.width), captureTaps(pictureHeight, size.height));
    drawHelper.drawFullscreen();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FrameCapture::readNow(std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<size_t>(bytesOf(captured)), 0);
    // A pack buffer left bound would take the pixels instead of our memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadPixels(0, 0, captured.width, captured.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

void FrameCapture::flushDrawing() { glFlush(); }

void FrameCapture::startReadBack() {
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    const std::int64_t bytes = bytesOf(captured);
    if (bytes != pboBytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        pboBytes = bytes;
    }
    glReadPixels(0, 0, captured.width, captured.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Starts the copy now rather than at the host's next flush.
    glFlush();
}

FrameCapture::Poll FrameCapture::poll() {
    if (!fence) return Poll::Idle;
    const GLenum answer = glClientWaitSync(static_cast<GLsync>(fence), 0, 0);
    if (answer == GL_ALREADY_SIGNALED || answer == GL_CONDITION_SATISFIED) {
        dropFence();
        return Poll::Ready;
    }
    if (!abandonAfterUnsignalledPoll(pollCount)) return Poll::Waiting;
    dropFence();
    return Poll::Abandoned;
}

const std::uint8_t* FrameCapture::mapPixels() {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    const void* pixels =
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytesOf(captured)), GL_MAP_READ_BIT);
    mapped = pixels != nullptr;
    return static_cast<const std::uint8_t*>(pixels);
}

void FrameCapture::unmapPixels() {
    // Unmapping a buffer that is not mapped would leave an error in the host's context.
    if (mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    mapped = false;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace fx
