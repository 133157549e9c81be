// The OpenGL 4.1 core subset the plug-in uses, resolved at run time: the
// plug-in links no OpenGL library on Linux and only the system's on Windows.
// Never include a system GL header in the same translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On 32-bit Windows, OpenGL functions clean up their own arguments; calling them through a pointer
// type without this convention would corrupt the stack. 64-bit Windows compilers accept the
// keyword and ignore it.
#define FXGL_APIENTRY __stdcall
#else
#define FXGL_APIENTRY
#endif

namespace fxgl {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLsizei = int;
using GLuint = unsigned int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;
using GLuint64 = std::uint64_t;
using GLsync = struct __GLsync*;

// name, return type, parameter list. The first group is OpenGL 1.1 (taken from
// the system library on Windows), the second the 68 later functions.
#define FXGL_CORE11_FUNCTIONS(X)                                                                                       \
    X(glBindTexture, void, (GLenum target, GLuint texture))                                                            \
    X(glBlendFunc, void, (GLenum sfactor, GLenum dfactor))                                                             \
    X(glColorMask, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                            \
    X(glDeleteTextures, void, (GLsizei n, const GLuint* textures))                                                     \
    X(glDisable, void, (GLenum cap))                                                                                   \
    X(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count))                                                   \
    X(glEnable, void, (GLenum cap))                                                                                    \
    X(glFlush, void, (void))                                                                                           \
    X(glGenTextures, void, (GLsizei n, GLuint * textures))                                                             \
    X(glGetError, GLenum, (void))                                                                                      \
    X(glGetIntegerv, void, (GLenum pname, GLint * data))                                                               \
    X(glGetBooleanv, void, (GLenum pname, GLboolean * data))                                                           \
    X(glGetString, const GLubyte*, (GLenum name))                                                                      \
    X(glIsEnabled, GLboolean, (GLenum cap))                                                                            \
    X(glGetTexLevelParameteriv, void, (GLenum target, GLint level, GLenum pname, GLint * params))                      \
    X(glPixelStorei, void, (GLenum pname, GLint param))                                                                \
    X(glReadPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)) \
    X(glTexImage2D, void,                                                                                              \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,   \
       GLenum type, const void* pixels))                                                                               \
    X(glTexParameteri, void, (GLenum target, GLenum pname, GLint param))                                               \
    X(glViewport, void, (GLint x, GLint y, GLsizei width, GLsizei height))

// Each entry is handed to whatever macro is passed as X, so everything expanded from the list
// stays in step when a function is added. The parameter list keeps its own parentheses so that its
// commas do not split it into several macro arguments.
#define FXGL_LOADED_FUNCTIONS(X)                                                                                       \
    X(glActiveTexture, void, (GLenum texture))                                                                         \
    X(glBlendEquation, void, (GLenum mode))                                                                            \
    X(glBlendEquationSeparate, void, (GLenum modeRGB, GLenum modeAlpha))                                               \
    X(glBlendFuncSeparate, void, (GLenum sRGB, GLenum dRGB, GLenum sAlpha, GLenum dAlpha))                             \
    X(glBlendColor, void, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                                \
    X(glTexImage3D, void,                                                                                              \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border,   \
       GLenum format, GLenum type, const void* pixels))                                                                \
    X(glTexSubImage3D, void,                                                                                           \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,         \
       GLsizei depth, GLenum format, GLenum type, const void* pixels))                                                 \
    X(glGenBuffers, void, (GLsizei n, GLuint * buffers))                                                               \
    X(glDeleteBuffers, void, (GLsizei n, const GLuint* buffers))                                                       \
    X(glBindBuffer, void, (GLenum target, GLuint buffer))                                                              \
    X(glBufferData, void, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                            \
    X(glBufferSubData, void, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))                      \
    X(glMapBufferRange, void*, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield a))                      \
    X(glUnmapBuffer, GLboolean, (GLenum target))                                                                       \
    X(glCreateShader, GLuint, (GLenum type))                                                                           \
    X(glShaderSource, void, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))          \
    X(glCompileShader, void, (GLuint shader))                                                                          \
    X(glGetShaderiv, void, (GLuint shader, GLenum pname, GLint * params))                                              \
    X(glGetShaderInfoLog, void, (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * log))                      \
    X(glDeleteShader, void, (GLuint shader))                                                                           \
    X(glCreateProgram, GLuint, (void))                                                                                 \
    X(glAttachShader, void, (GLuint program, GLuint shader))                                                           \
    X(glDetachShader, void, (GLuint program, GLuint shader))                                                           \
    X(glLinkProgram, void, (GLuint program))                                                                           \
    X(glGetProgramiv, void, (GLuint program, GLenum pname, GLint * params))                                            \
    X(glGetProgramInfoLog, void, (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * log))                    \
    X(glDeleteProgram, void, (GLuint program))                                                                         \
    X(glUseProgram, void, (GLuint program))                                                                            \
    X(glGetUniformLocation, GLint, (GLuint program, const GLchar* name))                                               \
    X(glGetAttribLocation, GLint, (GLuint program, const GLchar* name))                                                \
    X(glBindAttribLocation, void, (GLuint program, GLuint index, const GLchar* name))                                  \
    X(glBindFragDataLocation, void, (GLuint program, GLuint color, const GLchar* name))                                \
    X(glUniform1f, void, (GLint location, GLfloat v0))                                                                 \
    X(glUniform2f, void, (GLint location, GLfloat v0, GLfloat v1))                                                     \
    X(glUniform3f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                                         \
    X(glUniform4f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))                             \
    X(glUniform1i, void, (GLint location, GLint v0))                                                                   \
    X(glUniform2i, void, (GLint location, GLint v0, GLint v1))                                                         \
    X(glUniform1fv, void, (GLint location, GLsizei count, const GLfloat* value))                                       \
    X(glUniform2fv, void, (GLint location, GLsizei count, const GLfloat* value))                                       \
    X(glUniform3fv, void, (GLint location, GLsizei count, const GLfloat* value))                                       \
    X(glUniform4fv, void, (GLint location, GLsizei count, const GLfloat* value))                                       \
    X(glUniform1iv, void, (GLint location, GLsizei count, const GLint* value))                                         \
    X(glUniformMatrix3fv, void, (GLint location, GLsizei count, GLboolean t, const GLfloat* v))                        \
    X(glUniformMatrix4fv, void, (GLint location, GLsizei count, GLboolean t, const GLfloat* v))                        \
    X(glGenVertexArrays, void, (GLsizei n, GLuint * arrays))                                                           \
    X(glDeleteVertexArrays, void, (GLsizei n, const GLuint* arrays))                                                   \
    X(glBindVertexArray, void, (GLuint array))                                                                         \
    X(glEnableVertexAttribArray, void, (GLuint index))                                                                 \
    X(glDisableVertexAttribArray, void, (GLuint index))                                                                \
    X(glVertexAttribPointer, void,                                                                                     \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer))              \
    X(glVertexAttribDivisor, void, (GLuint index, GLuint divisor))                                                     \
    X(glDrawArraysInstanced, void, (GLenum mode, GLint first, GLsizei count, GLsizei instances))                       \
    X(glDrawElementsInstanced, void,                                                                                   \
      (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances))                               \
    X(glGenFramebuffers, void, (GLsizei n, GLuint * framebuffers))                                                     \
    X(glDeleteFramebuffers, void, (GLsizei n, const GLuint* framebuffers))                                             \
    X(glBindFramebuffer, void, (GLenum target, GLuint framebuffer))                                                    \
    X(glFramebufferTexture2D, void, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
    X(glFramebufferTextureLayer, void, (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer))   \
    X(glCheckFramebufferStatus, GLenum, (GLenum target))                                                               \
    X(glBlitFramebuffer, void,                                                                                         \
      (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,        \
       GLenum filter))                                                                                                 \
    X(glDrawBuffers, void, (GLsizei n, const GLenum* bufs))                                                            \
    X(glGenerateMipmap, void, (GLenum target))                                                                         \
    X(glClearBufferfv, void, (GLenum buffer, GLint drawbuffer, const GLfloat* value))                                  \
    X(glFenceSync, GLsync, (GLenum condition, GLbitfield flags))                                                       \
    X(glClientWaitSync, GLenum, (GLsync sync, GLbitfield flags, GLuint64 timeout))                                     \
    X(glDeleteSync, void, (GLsync sync))                                                                               \
    X(glGetStringi, const GLubyte*, (GLenum name, GLuint index))

// Turns one entry into a pointer type and an extern variable: glFlush yields PFN_glFlush and
// fxgl::glFlush. Calls look like ordinary function calls but go through the variable, so it must
// hold an address before its first use.
#define FXGL_DECLARE(name, ret, params)            \
    using PFN_##name = ret(FXGL_APIENTRY*) params; \
    extern PFN_##name name;
// These expansions only declare; each pointer that is used needs exactly one definition in one
// source file. The helper macro is removed afterwards, while the two lists stay available for
// other expansions.
FXGL_CORE11_FUNCTIONS(FXGL_DECLARE)
FXGL_LOADED_FUNCTIONS(FXGL_DECLARE)
#undef FXGL_DECLARE

constexpr GLenum GL_NO_ERROR = 0;
// Triangles share no vertices in this mode, so a rectangle drawn with glDrawArrays takes six.
constexpr GLenum GL_TRIANGLES = 0x0004;
// As blend factors, GL_ONE for the source and GL_ZERO for the destination write the source
// unchanged under GL_FUNC_ADD.
constexpr GLenum GL_ZERO = 0, GL_ONE = 1;
// The usual pair for straight alpha: at alpha 0.25 the result is a quarter source and three
// quarters destination. Premultiplied colours need GL_ONE as the source factor, or alpha is
// applied twice.
constexpr GLenum GL_SRC_ALPHA = 0x0302, GL_ONE_MINUS_SRC_ALPHA = 0x0303;
// While this capability is disabled, the blend factors and equations are kept but have no effect.
constexpr GLenum GL_BLEND = 0x0BE2;
// Any of these left enabled can remove part of a full-frame draw: the scissor box clips it,
// culling drops triangles by winding, and the depth and stencil tests reject fragments when the
// target has such buffers.
constexpr GLenum GL_SCISSOR_TEST = 0x0C11, GL_DEPTH_TEST = 0x0B71, GL_STENCIL_TEST = 0x0B90, GL_CULL_FACE = 0x0B44;
// Discard drops primitives before rasterisation, so nothing is drawn and no error is raised. The
// sRGB switch matters only for attachments with an sRGB format, and an enabled logic operation
// takes the place of blending on the targets it applies to.
constexpr GLenum GL_RASTERIZER_DISCARD = 0x8C89, GL_FRAMEBUFFER_SRGB = 0x8DB9, GL_COLOR_LOGIC_OP = 0x0BF2;
// The query writes four values, red to alpha, so the receiving array needs four elements. The mask
// limits clears as well as draws.
constexpr GLenum GL_COLOR_WRITEMASK = 0x0C23;
// The query writes x, y, width and height, again four elements. The viewport belongs to the
// context and not to a framebuffer, so binding a target of another size does not change it.
constexpr GLenum GL_VIEWPORT = 0x0BA2;
// Each row starts at a multiple of this many bytes, 4 by default. A one-byte-per-pixel image 5
// pixels wide is then read at 8 bytes per row, so tightly packed rows of that width need an
// alignment of 1.
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5, GL_PACK_ALIGNMENT = 0x0D05;
// A row length of 0 means the upload's own width. Length 100 with 2 skipped rows and 10 skipped
// pixels starts at pixel 210 of the source. The settings persist, so leftovers shift the next
// upload.
constexpr GLenum GL_UNPACK_ROW_LENGTH = 0x0CF2, GL_UNPACK_SKIP_ROWS = 0x0CF3, GL_UNPACK_SKIP_PIXELS = 0x0CF4;
// These two apply to three-dimensional uploads such as glTexSubImage3D; an image height of 0 means
// the upload's own height.
constexpr GLenum GL_UNPACK_IMAGE_HEIGHT = 0x806E, GL_UNPACK_SKIP_IMAGES = 0x806D;
// The pack settings steer where glReadPixels writes and are separate from the unpack ones. A
// longer row or a skip makes it write beyond width x height pixels, so the destination must be
// sized to match.
constexpr GLenum GL_PACK_ROW_LENGTH = 0x0D02, GL_PACK_SKIP_ROWS = 0x0D03, GL_PACK_SKIP_PIXELS = 0x0D04;
// A texture name takes its target at its first bind and cannot be bound to the other one later.
// For an array texture, the depth given to glTexImage3D is the number of layers.
constexpr GLenum GL_TEXTURE_2D = 0x0DE1, GL_TEXTURE_2D_ARRAY = 0x8C1A;
// These queries answer for the active texture unit alone, so saving several units takes a
// glActiveTexture before each query.
constexpr GLenum GL_TEXTURE_BINDING_2D = 0x8069, GL_TEXTURE_BINDING_2D_ARRAY = 0x8C1D;
// Component types of data in memory, which need not match the texture's storage because the driver
// converts. A half float takes two bytes, a float four.
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401, GL_FLOAT = 0x1406, GL_HALF_FLOAT = 0x140B;
// Channel layouts of data in memory. GL_BGRA describes only such data; the storage it goes into is
// still named by a format such as GL_RGBA8.
constexpr GLenum GL_RED = 0x1903, GL_RGB = 0x1907, GL_RGBA = 0x1908, GL_RG = 0x8227, GL_BGRA = 0x80E1;
// Normalised storage holds 0 to 1 in 256 steps, so a shader output of 1.5 is stored as 1.0.
// Channels that a format lacks are sampled as 0, or as 1 for alpha.
constexpr GLenum GL_R8 = 0x8229, GL_RG8 = 0x822B, GL_RGBA8 = 0x8058;
// Float storage keeps negative values and values above 1. A 16-bit float has 11 significant bits,
// so whole numbers are exact only up to 2048; 2049 cannot be held.
constexpr GLenum GL_R16F = 0x822D, GL_R32F = 0x822E, GL_RG16F = 0x822F, GL_RG32F = 0x8230;
// A 1920 x 1080 texture takes about 16.6 MB at 8 bytes per texel in the first format and twice
// that in the second.
constexpr GLenum GL_RGBA16F = 0x881A, GL_RGBA32F = 0x8814;
// GL_LINEAR_MIPMAP_LINEAR is valid only for minification and needs a complete mipmap chain.
// glGenerateMipmap has to run again after level 0 changes, or the smaller levels show old content.
constexpr GLenum GL_NEAREST = 0x2600, GL_LINEAR = 0x2601, GL_LINEAR_MIPMAP_LINEAR = 0x2703;
// The default minification filter uses mipmaps, so a texture given only level 0 is normally
// incomplete until GL_NEAREST or GL_LINEAR is set.
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800, GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802, GL_TEXTURE_WRAP_T = 0x2803;
// Answered per mipmap level: level 1 of a 256-wide texture reports 128. For an array texture, the
// depth is its layer count.
constexpr GLenum GL_TEXTURE_WIDTH = 0x1000, GL_TEXTURE_HEIGHT = 0x1001, GL_TEXTURE_DEPTH = 0x8071;
// The limit varies by driver, and a larger depth makes glTexImage3D fail with an error instead of
// allocating fewer layers.
constexpr GLenum GL_MAX_ARRAY_TEXTURE_LAYERS = 0x88FF;
// Clamping acts at the edge of the storage, not of the picture. With 1920 of 2048 columns in use,
// maxU is 0.9375, and sampling beyond it reads texels outside the picture under either mode.
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F, GL_REPEAT = 0x2901;
// Units are consecutive, so unit 3 is GL_TEXTURE0 + 3, yet a sampler uniform takes the plain
// number 3. The GL_ACTIVE_TEXTURE query returns the full enum, ready to pass back to
// glActiveTexture.
constexpr GLenum GL_TEXTURE0 = 0x84C0, GL_ACTIVE_TEXTURE = 0x84E0;
// Colour and alpha may use different equations, so restoring both takes glBlendEquationSeparate;
// glBlendEquation overwrites the two with one value.
constexpr GLenum GL_FUNC_ADD = 0x8006, GL_BLEND_EQUATION_RGB = 0x8009, GL_BLEND_EQUATION_ALPHA = 0x883D;
// glBlendFuncSeparate takes the source factor before the destination, the reverse of the order in
// these two lines.
constexpr GLenum GL_BLEND_DST_RGB = 0x80C8, GL_BLEND_SRC_RGB = 0x80C9;
constexpr GLenum GL_BLEND_DST_ALPHA = 0x80CA, GL_BLEND_SRC_ALPHA = 0x80CB;
// This binding is not part of a vertex array; glVertexAttribPointer records the buffer bound at
// the moment of its call.
constexpr GLenum GL_ARRAY_BUFFER = 0x8892, GL_ARRAY_BUFFER_BINDING = 0x8894;
// While a buffer is bound here, the pointer argument of a read or upload is taken as a byte offset
// into it. A leftover unpack binding would make an upload from memory read the wrong data.
constexpr GLenum GL_PIXEL_PACK_BUFFER = 0x88EB, GL_PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr GLenum GL_PIXEL_PACK_BUFFER_BINDING = 0x88ED, GL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF;
// Usage values are hints for placement and do not restrict what may be done with the buffer.
constexpr GLenum GL_STATIC_DRAW = 0x88E4, GL_DYNAMIC_DRAW = 0x88E8, GL_STREAM_DRAW = 0x88E0, GL_STREAM_READ = 0x88E1;
// Mapping for reading waits for pending GPU writes to the buffer, which a fence checked beforehand
// can avoid. The pointer is valid until glUnmapBuffer.
constexpr GLenum GL_MAP_READ_BIT = 0x0001;
constexpr GLenum GL_VERTEX_SHADER = 0x8B31, GL_FRAGMENT_SHADER = 0x8B30;
// A failed compile or link raises no OpenGL error, so these statuses have to be queried before the
// program is used.
constexpr GLenum GL_COMPILE_STATUS = 0x8B81, GL_LINK_STATUS = 0x8B82;
// The core profile refuses to draw while vertex array 0 is bound, even when the shader reads no
// attributes.
constexpr GLenum GL_CURRENT_PROGRAM = 0x8B8D, GL_VERTEX_ARRAY_BINDING = 0x85B5;
// Binding GL_FRAMEBUFFER replaces the read and draw bindings together, so a caller that had two
// different ones needs both restored separately.
constexpr GLenum GL_FRAMEBUFFER = 0x8D40, GL_READ_FRAMEBUFFER = 0x8CA8, GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_FRAMEBUFFER_BINDING = 0x8CA6, GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
// The draw query has the same value as GL_FRAMEBUFFER_BINDING, so only the read side needs a query
// of its own.
constexpr GLenum GL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6, GL_READ_FRAMEBUFFER_BINDING = 0x8CAA;
// GL_COLOR is the buffer argument of glClearBufferfv; the index beside it selects a glDrawBuffers
// slot, not an attachment number.
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0, GL_COLOR = 0x1800;
// Compare the major number first: 3.3 has the larger minor number but is older than 4.1.
constexpr GLenum GL_MAJOR_VERSION = 0x821B, GL_MINOR_VERSION = 0x821C;
constexpr GLenum GL_RENDERER = 0x1F01;
// The core profile rejects GL_EXTENSIONS in glGetString; names are read singly with glGetStringi,
// from 0 to the count minus 1.
constexpr GLenum GL_EXTENSIONS = 0x1F03, GL_NUM_EXTENSIONS = 0x821D;
// The fence signals once the commands before it have finished. Without the flush bit or an earlier
// flush, the fence may never reach the GPU, and the wait runs to its timeout.
constexpr GLenum GL_SYNC_GPU_COMMANDS_COMPLETE = 0x9117, GL_SYNC_FLUSH_COMMANDS_BIT = 0x0001;
// With a timeout of 0 the wait is a poll, and GL_TIMEOUT_EXPIRED simply means not finished yet.
constexpr GLenum GL_ALREADY_SIGNALED = 0x911A, GL_TIMEOUT_EXPIRED = 0x911B;
// GL_CONDITION_SATISFIED means finished, just as GL_ALREADY_SIGNALED does. GL_WAIT_FAILED is an
// error, so a loop that took it for "not yet" might never end.
constexpr GLenum GL_CONDITION_SATISFIED = 0x911C, GL_WAIT_FAILED = 0x911D;

}  // namespace fxgl
