// The vertex batch in a real OpenGL context: its vertex array layout, the
// buffer's growth and reuse, one draw for the whole list, and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/shape_batch.h"
#include "fx/gl.h"
#include "fx/gl_loader.h"
#include "offline_host/host_gl.h"
#include "tests/gl_test_support.h"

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
        // The GL objects go while the context is still there, so this comes before the base
        // class's teardown. After a test that released the batch itself, it is just the second
        // call that release() allows.
        batch.release();
        GlTest::TearDown();
    }
    void fill(int vertices) {
        batch.clear();
        const float corner[2] = {1, 2}, attr[4] = {0, 0, 0, 1};
        // Six vertices, two triangles, make a quad, so pass a multiple of six: 8 would give 6. All
        // corners coincide; only the length of the list matters here.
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
    // Both bindings must be back at 0 after create(), or later GL calls could change the batch's
    // objects by accident.
    EXPECT_EQ(offline_host::snapshotState().vertexArray, 0);
    EXPECT_EQ(offline_host::snapshotState().arrayBuffer, 0);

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
        // Attribute 3 must stay off: the vertex is three vec4s of 16 bytes, 48 in all, and has no
        // fourth to read.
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
    // 12 vertices take 576 bytes, less than the floor of 65536, so the floor decides.
    EXPECT_EQ(batch.capacity, 65536u);
    EXPECT_EQ(bufferSize(), 65536);

    moravelle::ShapeBatch fresh;
    ASSERT_TRUE(fresh.create());
    fresh.clear();
    const float c[2] = {0, 0}, attr[4] = {7, 7, 7, 7};
    for (int i = 0; i < 2000 / 6 + 1; ++i) fresh.pushQuad(c, c, c, c, 0, 0, 0, 0, attr, attr);
    // The loop pushes 334 quads, 2004 vertices; cutting the list to 2000 makes 2000 x 48 bytes.
    // That is above the floor, so the capacity must match the need exactly, without rounding up.
    fresh.vertices.resize(2000);  // exactly 96000 bytes
    fresh.upload();
    EXPECT_EQ(fresh.capacity, 96000u);
    fresh.vertices.resize(10);
    fresh.upload();
    // Ten vertices need just 480 bytes, yet the larger buffer is kept for the next long list.
    EXPECT_EQ(fresh.capacity, 96000u);
    // The second upload reached the buffer.
    auto getSub = reinterpret_cast<PFNGetBufferSubData>(fx::getGLProc("glGetBufferSubData"));
    glBindBuffer(GL_ARRAY_BUFFER, fresh.buffer);
    moravelle::ShapeVertex back{};
    getSub(GL_ARRAY_BUFFER, 9 * 48, 48, &back);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_FLOAT_EQ(back.attrB[3], 7.0f);
    // TearDown looks after the fixture's batch; this local one has to be released by hand.
    fresh.release();

    fill(0);
    batch.upload();  // an empty list keeps the buffer and its size
    EXPECT_EQ(bufferSize(), 65536);
    EXPECT_EQ(offline_host::snapshotState().arrayBuffer, 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ShapeBatchGl, UploadAndDrawWithoutObjectsDoNothing) {
    fill(6);
    // No create() has run, so both names are 0. Sending data or drawing without bound objects is
    // an error in a core profile, and glGetError would show it.
    batch.upload();
    batch.draw();
    EXPECT_EQ(batch.capacity, 0u);
    EXPECT_EQ(offline_host::snapshotState().vertexArray, 0);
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
    // The vertex list goes too, so a batch created again starts empty rather than drawing the old
    // quads.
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
    // The same address means clear() kept the allocation, so filling the list again to the same
    // length costs no new memory.
    EXPECT_EQ(batch.vertices.data(), data);
    EXPECT_GE(batch.vertices.capacity(), moravelle::ShapeBatch::kReservedVertices);
}

}  // namespace

namespace {

// A 10-pixel quad of a shape centred at (x, y).
struct Quad {
    int shape;
    float x, y;
};

// The quads (by their place in the list) of each run, in draw order.
std::vector<std::vector<int>> planned(const std::vector<Quad>& quads, bool split = true) {
    // No GL object is made: planning works on the vertex list alone, so these tests need no
    // context.
    moravelle::ShapeBatch batch;
    batch.splitRuns = split;
    for (size_t i = 0; i < quads.size(); ++i) {
        const Quad& q = quads[i];
        const float c0[2] = {q.x - 5, q.y - 5}, c1[2] = {q.x + 5, q.y - 5}, c2[2] = {q.x + 5, q.y + 5},
                    c3[2] = {q.x - 5, q.y + 5};
        // attrA[0] carries the shape code that the planning goes by. attrA[3] carries the quad's
        // place in the list, as a tag to recognise it by once the runs have reordered the
        // vertices.
        const float a[4] = {static_cast<float>(q.shape), 0, 0, static_cast<float>(i)}, b[4] = {1, 1, 1, 1};
        batch.pushQuad(c0, c1, c2, c3, -1, -1, 1, 1, a, b);
    }
    batch.planRuns();
    std::vector<std::vector<int>> runs;
    const auto& order = batch.runOrdered();
    for (size_t r = 0; r < batch.runCount; ++r) {
        const auto& run = batch.runs[r];
        runs.emplace_back();
        for (int v = run.firstVertex; v < run.firstVertex + run.vertexCount; v += 6)
            runs.back().push_back(static_cast<int>(order[static_cast<size_t>(v)].attrA[3]));
        // A single run may mix shapes, as when the plan falls back to list order, so its mask need
        // not be one shape's bit.
        if (batch.runCount > 1) {
            EXPECT_EQ(run.shapes, moravelle::shapeBit(quads[static_cast<size_t>(runs.back()[0])].shape));
        }
    }
    return runs;
}

}  // namespace

// Runs of one shape let each be drawn by the cheapest build of the shape
// program; quads that overlap must still be drawn in the list's order.
TEST(ShapeBatchRuns, OverlappingQuadsKeepTheirOrderTheOthersJoinTheRunOfTheirShape) {
    struct Case {
        const char* name;
        std::vector<Quad> quads;
        std::vector<std::vector<int>> runs;
    };
    std::vector<Quad> alternating;
    // Nine hearts and sparkles in turn, all on one spot: none may pass its neighbour, so nine runs
    // would be needed, one more than the limit.
    for (int i = 0; i < 9; ++i) alternating.push_back({i % 2 == 0 ? 0 : 2, 0, 0});
    // A quad may move back to an earlier run of its shape only if it touches nothing in the runs
    // it passes. A sparkle at 100 spans 95 to 105: the heart at 104, spanning 99 to 109, must come
    // after it, while one at 200 is free to join the first heart.
    const Case cases[] = {
        {"one shape: one run", {{0, 0, 0}, {0, 4, 0}, {0, 100, 0}}, {{0, 1, 2}}},
        {"a sparkle apart: the hearts join", {{0, 0, 0}, {2, 100, 0}, {0, 200, 0}}, {{0, 2}, {1}}},
        {"a sparkle over a heart, the next heart apart", {{0, 0, 0}, {2, 4, 0}, {0, 200, 0}}, {{0, 2}, {1}}},
        {"a heart over the sparkle stays after it", {{0, 0, 0}, {2, 100, 0}, {0, 104, 0}}, {{0}, {1}, {2}}},
        {"touching bounds count as overlap", {{0, 0, 0}, {2, 10, 0}, {0, 20, 0}}, {{0}, {1}, {2}}},
        {"past two runs it does not touch",
         {{0, 0, 0}, {2, 100, 0}, {4, 200, 0}, {0, 300, 0}, {4, 400, 0}},
         {{0, 3}, {1}, {2, 4}}},
        {"pictures, and unknown codes drawn as butterflies", {{9, 0, 0}, {7, 100, 0}, {6, 300, 0}}, {{0}, {1, 2}}},
        {"more than eight runs: one run in list order", alternating, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"nothing: no run", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planned(c.quads), c.runs);
    }
    // Where one build draws everything (a GPU), the list stays one run.
    EXPECT_EQ(planned(cases[1].quads, false), (std::vector<std::vector<int>>{{0, 1, 2}}));
}
