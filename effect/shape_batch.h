// The frame's items as one vertex list (six vertices a quad, expanded on the
// processor) and the vertex array and buffer it is drawn from in one call.
// The list and the buffer are reused from frame to frame.
#pragma once

#include <array>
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

// One bit per kind of shape that a quad can draw: codes 0 to 5, the butterfly
// (code 6 and every code the shape program does not know), and the picture.
constexpr unsigned kPictureBit = 1u << 7;
constexpr unsigned shapeBit(int code) {
    return code == kPicture ? kPictureBit : (code >= 0 && code < kButterfly ? 1u << code : 1u << kButterfly);
}

class ShapeBatch {
public:
    // Room for a busy frame (8 faces of 32 items and 400 particles), so that
    // steady frames never grow the list.
    static constexpr std::size_t kReservedVertices = 4096;
    // The buffer never starts smaller than this.
    static constexpr std::size_t kMinBufferBytes = 65536;

    // A stretch of the uploaded list drawn by one build of the shape program.
    struct Run {
        unsigned shapes = 0;  // shapeBit of its quads' shapes
        int firstVertex = 0, vertexCount = 0;
    };
    static constexpr std::size_t kMaxRuns = 8;

    ShapeBatch() {
        vertices.reserve(kReservedVertices);
        frontScratch.reserve(kReservedVertices);
        runOrder.reserve(kReservedVertices);
        quadRuns.reserve(kReservedVertices / 6);
    }

    // GPU objects; true when both exist. A second call keeps the first ones.
    bool create();
    // Deletes what exists and empties the list; safe to call twice.
    void release();
    void clear() {
        vertices.clear();
        shapes = 0;
        pictureScale = 0.0f;
    }
    // Two triangles (corners 0 1 2, 0 2 3) with local corners (uMin, vMin),
    // (uMax, vMin), (uMax, vMax), (uMin, vMax).
    void pushQuad(const float c0[2], const float c1[2], const float c2[2], const float c3[2], float uMin, float vMin,
                  float uMax, float vMax, const float attrA[4], const float attrB[4]);
    // Moves every back quad (back flag set) before every front quad, each group
    // in its own order, so that no back item paints over a front one.
    void putBackItemsFirst();
    // Sends the list to the buffer, orphaning the previous frame's storage, in
    // runs of one shape each (planRuns).
    void upload();
    // Groups the quads into runs of one shape, so that each run can be drawn
    // by the cheapest build of the shape program. A quad joins an earlier run
    // of its shape only past runs whose bounds it does not touch, so quads that
    // overlap keep their order and the picture is the one the list gives. With
    // more than kMaxRuns runs, or without splitRuns, the whole list is one run
    // of all its shapes.
    void planRuns();
    // One draw call for the whole uploaded list; leaves the vertex array bound.
    void draw() const;
    // One draw call for one run of the uploaded list.
    void draw(const Run& run) const;

    std::size_t bytes() const { return vertices.size() * sizeof(ShapeVertex); }
    // The list as the last planRuns ordered it, run after run.
    const std::vector<ShapeVertex>& runOrdered() const { return runCount > 1 ? runOrder : vertices; }

    std::vector<ShapeVertex> vertices;
    unsigned shapes = 0;  // shapeBit of every quad's shape code
    // Pixels per local unit of the largest picture item: whether a split
    // still's finest level is seen.
    float pictureScale = 0.0f;
    bool splitRuns = true;  // false: the whole list is always one run
    std::array<Run, kMaxRuns> runs;
    std::size_t runCount = 0;  // as the last upload drew them
    std::uint32_t vertexArray = 0;
    std::uint32_t buffer = 0;
    std::size_t capacity = 0;  // bytes allocated for buffer

private:
    std::vector<ShapeVertex> frontScratch;  // the front quads while back ones move up
    std::vector<ShapeVertex> runOrder;      // the list run by run, when there are several
    std::vector<std::uint8_t> quadRuns;     // each quad's run
};

}  // namespace moravelle
