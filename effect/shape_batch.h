// The frame's items as one vertex list (six vertices a quad, expanded on the
// processor) and the vertex array and buffer it is drawn from in one call.
// The list and the buffer are reused from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moravelle {

// Matches the shape program's attributes 0, 1 and 2.
struct ShapeVertex {
    float posUV[4];  // x, y in output pixels (origin bottom left); local u, v
    float attrA[4];  // shape code, back flag (1 or 0), face index, seed
    float attrB[4];  // red, green, blue (0..1), alpha
};
static_assert(sizeof(ShapeVertex) == 48, "ShapeVertex is 12 packed floats");

// Shape codes shared with the shape program.
enum ShapeCode : int {
    kHeart = 0,
    kStar = 1,
    kSparkle = 2,
    kFlower = 3,
    kBubble = 4,
    kNote = 5,
    kButterfly = 6,
    kPicture = 9,
};

class ShapeBatch {
public:
    // Room for a busy frame (8 faces of 32 items and 400 particles), so that
    // steady frames never grow the list.
    static constexpr std::size_t kReservedVertices = 4096;
    // The buffer never starts smaller than this.
    static constexpr std::size_t kMinBufferBytes = 65536;

    ShapeBatch() {
        vertices.reserve(kReservedVertices);
        frontScratch.reserve(kReservedVertices);
    }

    // GPU objects; true when both exist. A second call keeps the first ones.
    bool create();
    // Deletes what exists and empties the list; safe to call twice.
    void release();
    void clear() { vertices.clear(); }
    // Two triangles (corners 0 1 2, 0 2 3) with local corners (uMin, vMin),
    // (uMax, vMin), (uMax, vMax), (uMin, vMax).
    void pushQuad(const float c0[2], const float c1[2], const float c2[2], const float c3[2], float uMin, float vMin,
                  float uMax, float vMax, const float attrA[4], const float attrB[4]);
    // Moves every back quad (back flag set) before every front quad, each group
    // in its own order, so that no back item paints over a front one.
    void putBackItemsFirst();
    // Sends the list to the buffer, orphaning the previous frame's storage.
    void upload();
    // One draw call for the whole list; leaves the vertex array bound.
    void draw() const;

    std::size_t bytes() const { return vertices.size() * sizeof(ShapeVertex); }

    std::vector<ShapeVertex> vertices;
    std::uint32_t vertexArray = 0;
    std::uint32_t buffer = 0;
    std::size_t capacity = 0;  // bytes allocated for buffer

private:
    std::vector<ShapeVertex> frontScratch;  // the front quads while back ones move up
};

}  // namespace moravelle
