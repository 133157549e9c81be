// The vertex batch in a real OpenGL context: its vertex array layout, the
// buffer's growth and reuse, one draw for the whole list, and release.
#include <gtest/gtest.h>

#include "effect/shape_batch.h"
#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "tests/gl_test_support.h"
#include "tools/testhost/host_gl.h"

using namespace fxgl;

namespace {

constexpr GLenum GL_BUFFER_SIZE = 0x8764;
constexpr GLenum GL_VERTEX_ATTRIB_ARRAY_ENABLED = 0x8622, GL_VERTEX_ATTRIB_ARRAY_SIZE = 0x8623;
constexpr GLenum GL_VERTEX_ATTRIB_ARRAY_STRIDE = 0x8624, GL_VERTEX_ATTRIB_ARRAY_POINTER = 0x8645;
constexpr GLenum GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING = 0x889F;

using PFNGetVertexAttribiv = void (*)(GLuint, GLenum, GLint*);
using PFNGetVertexAttribPointerv = void (*)(GLuint, GLenum, void**);
using PFNGetBufferParameteriv = void (*)(GLenum, GLenum, GLint*);
using PFNGetBufferSubData = void (*)(GLenum, GLintptr, GLsizeiptr, void*);

class ShapeBatchGl : public GlTest {
protected:
    void TearDown() override {
        batch.release();
        GlTest::TearDown();
    }
    void fill(int vertices) {
        batch.clear();
        const float corner[2] = {1, 2}, attr[4] = {0, 0, 0, 1};
        for (int i = 0; i < vertices / 6; ++i) batch.pushQuad(corner, corner, corner, corner, -1, -1, 1, 1, attr, attr);
    }
    GLint bufferSize() {
        auto get = reinterpret_cast<PFNGetBufferParameteriv>(fx::getGLProc("glGetBufferParameteriv"));
        glBindBuffer(GL_ARRAY_BUFFER, batch.buffer);
        GLint size = -1;
        get(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return size;
    }
    moravelle::ShapeBatch batch;
};

TEST_F(ShapeBatchGl, VertexArrayPointsThreeVec4AttributesIntoThe48ByteVertex) {
    ASSERT_TRUE(batch.create());
    const GLuint vao = batch.vertexArray, buffer = batch.buffer;
    EXPECT_TRUE(batch.create());  // a second call keeps the objects
    EXPECT_EQ(batch.vertexArray, vao);
    EXPECT_EQ(batch.buffer, buffer);
    EXPECT_EQ(testhost::snapshotState().vertexArray, 0);
    EXPECT_EQ(testhost::snapshotState().arrayBuffer, 0);

    auto getAttrib = reinterpret_cast<PFNGetVertexAttribiv>(fx::getGLProc("glGetVertexAttribiv"));
    auto getPointer = reinterpret_cast<PFNGetVertexAttribPointerv>(fx::getGLProc("glGetVertexAttribPointerv"));
    glBindVertexArray(vao);
    for (GLuint a = 0; a < 4; ++a) {
        GLint enabled = -1, size = -1, stride = -1, bound = -1;
        void* pointer = nullptr;
        getAttrib(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        getAttrib(a, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        getAttrib(a, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        getAttrib(a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        getPointer(a, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        if (a == 3) {
            EXPECT_EQ(enabled, 0);
            continue;
        }
        EXPECT_EQ(enabled, 1) << a;
        EXPECT_EQ(size, 4) << a;
        EXPECT_EQ(stride, 48) << a;
        EXPECT_EQ(static_cast<GLuint>(bound), buffer) << a;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), 16u * a) << a;
    }
    glBindVertexArray(0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ShapeBatchGl, BufferGrowsToWhatIsNeededWithA64KiBFloorAndNeverShrinks) {
    ASSERT_TRUE(batch.create());
    fill(12);
    batch.upload();
    EXPECT_EQ(batch.capacity, 65536u);
    EXPECT_EQ(bufferSize(), 65536);

    moravelle::ShapeBatch fresh;
    ASSERT_TRUE(fresh.create());
    fresh.clear();
    const float c[2] = {0, 0}, attr[4] = {7, 7, 7, 7};
    for (int i = 0; i < 2000 / 6 + 1; ++i) fresh.pushQuad(c, c, c, c, 0, 0, 0, 0, attr, attr);
    fresh.vertices.resize(2000);  // exactly 96000 bytes
    fresh.upload();
    EXPECT_EQ(fresh.capacity, 96000u);
    fresh.vertices.resize(10);
    fresh.upload();
    EXPECT_EQ(fresh.capacity, 96000u);
    // The second upload reached the buffer.
    auto getSub = reinterpret_cast<PFNGetBufferSubData>(fx::getGLProc("glGetBufferSubData"));
    glBindBuffer(GL_ARRAY_BUFFER, fresh.buffer);
    moravelle::ShapeVertex back{};
    getSub(GL_ARRAY_BUFFER, 9 * 48, 48, &back);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_FLOAT_EQ(back.attrB[3], 7.0f);
    fresh.release();

    fill(0);
    batch.upload();  // an empty list keeps the buffer and its size
    EXPECT_EQ(bufferSize(), 65536);
    EXPECT_EQ(testhost::snapshotState().arrayBuffer, 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ShapeBatchGl, UploadAndDrawWithoutObjectsDoNothing) {
    fill(6);
    batch.upload();
    batch.draw();
    EXPECT_EQ(batch.capacity, 0u);
    EXPECT_EQ(testhost::snapshotState().vertexArray, 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ShapeBatchGl, ReleaseForgetsEverythingAndCanRunTwice) {
    ASSERT_TRUE(batch.create());
    fill(6);
    batch.upload();
    batch.release();
    EXPECT_EQ(batch.vertexArray, 0u);
    EXPECT_EQ(batch.buffer, 0u);
    EXPECT_EQ(batch.capacity, 0u);
    EXPECT_TRUE(batch.vertices.empty());
    batch.release();
    ASSERT_TRUE(batch.create());  // and comes back
    EXPECT_NE(batch.vertexArray, 0u);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ShapeBatchGl, ClearingKeepsTheListsStorage) {
    fill(600);
    const auto* data = batch.vertices.data();
    batch.clear();
    fill(600);
    EXPECT_EQ(batch.vertices.data(), data);
    EXPECT_GE(batch.vertices.capacity(), moravelle::ShapeBatch::kReservedVertices);
}

}  // namespace
