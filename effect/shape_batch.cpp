#include "effect/shape_batch.h"

#include <algorithm>
#include <cstring>

#include "fx/gl.h"

using namespace fxgl;

namespace moravelle {

bool ShapeBatch::create() {
    if (vertexArray != 0) return true;
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, 4, GL_FLOAT, 0, sizeof(ShapeVertex),
                              reinterpret_cast<const void*>(static_cast<std::uintptr_t>(16 * attribute)));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vertexArray == 0) return false;
    return buffer != 0;
}

void ShapeBatch::release() {
    if (buffer != 0) glDeleteBuffers(1, &buffer);
    if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
    buffer = 0;
    vertexArray = 0;
    capacity = 0;
    clear();
}

void ShapeBatch::pushQuad(const float c0[2], const float c1[2], const float c2[2], const float c3[2], float uMin,
                          float vMin, float uMax, float vMax, const float attrA[4], const float attrB[4]) {
    ShapeVertex corner[4];
    const float* pos[4] = {c0, c1, c2, c3};
    const float local[4][2] = {{uMin, vMin}, {uMax, vMin}, {uMax, vMax}, {uMin, vMax}};
    for (int i = 0; i < 4; ++i) {
        corner[i].posUV[0] = pos[i][0];
        corner[i].posUV[1] = pos[i][1];
        corner[i].posUV[2] = local[i][0];
        corner[i].posUV[3] = local[i][1];
        std::memcpy(corner[i].attrA, attrA, sizeof corner[i].attrA);
        std::memcpy(corner[i].attrB, attrB, sizeof corner[i].attrB);
    }
    for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(corner[i]);
    // The shape program rounds the code the same way.
    shapes |= shapeBit(static_cast<int>(attrA[0] + 0.5f));
}

void ShapeBatch::putBackItemsFirst() {
    frontScratch.clear();
    std::size_t backEnd = 0;
    for (std::size_t q = 0; q + 6 <= vertices.size(); q += 6) {
        const auto quad = vertices.begin() + static_cast<std::ptrdiff_t>(q);
        if (vertices[q].attrA[1] > 0.5f) {
            std::copy(quad, quad + 6, vertices.begin() + static_cast<std::ptrdiff_t>(backEnd));
            backEnd += 6;
        } else {
            frontScratch.insert(frontScratch.end(), quad, quad + 6);
        }
    }
    std::copy(frontScratch.begin(), frontScratch.end(), vertices.begin() + static_cast<std::ptrdiff_t>(backEnd));
}

namespace {

struct Bounds {
    float x0, y0, x1, y1;
    bool touches(const Bounds& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    void add(const Bounds& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

// The pixels a quad covers, from its four corners (vertices 0, 1, 2 and 5).
Bounds quadBounds(const ShapeVertex* q) {
    Bounds b{q[0].posUV[0], q[0].posUV[1], q[0].posUV[0], q[0].posUV[1]};
    for (int i : {1, 2, 5}) b.add({q[i].posUV[0], q[i].posUV[1], q[i].posUV[0], q[i].posUV[1]});
    return b;
}

}  // namespace

void ShapeBatch::planRuns() {
    const std::size_t quads = vertices.size() / 6;
    std::array<Bounds, kMaxRuns> bounds{};
    quadRuns.clear();
    runCount = 0;
    bool oneRun = !splitRuns;
    for (std::size_t q = 0; q < quads && !oneRun; ++q) {
        const ShapeVertex* quad = &vertices[q * 6];
        const unsigned bit = shapeBit(static_cast<int>(quad->attrA[0] + 0.5f));
        const Bounds b = quadBounds(quad);
        std::size_t target = kMaxRuns;
        for (std::size_t r = runCount; r-- > 0;) {
            if (runs[r].shapes == bit) {
                target = r;
                break;
            }
            if (bounds[r].touches(b)) break;  // it must be drawn after run r
        }
        if (target == kMaxRuns) {
            if (runCount == kMaxRuns) {
                oneRun = true;
                break;
            }
            target = runCount++;
            runs[target] = Run{bit, 0, 0};
            bounds[target] = b;
        }
        bounds[target].add(b);
        runs[target].vertexCount += 6;
        quadRuns.push_back(static_cast<std::uint8_t>(target));
    }
    if (oneRun || runCount <= 1) {
        runs[0] = Run{shapes, 0, static_cast<int>(vertices.size())};
        runCount = vertices.empty() ? 0 : 1;
        return;
    }
    int first = 0;
    for (std::size_t r = 0; r < runCount; ++r) {
        runs[r].firstVertex = first;
        first += runs[r].vertexCount;
    }
    runOrder.resize(vertices.size());
    std::array<int, kMaxRuns> next{};
    for (std::size_t r = 0; r < runCount; ++r) next[r] = runs[r].firstVertex;
    for (std::size_t q = 0; q < quads; ++q) {
        const auto quad = vertices.begin() + static_cast<std::ptrdiff_t>(q * 6);
        std::copy(quad, quad + 6, runOrder.begin() + next[quadRuns[q]]);
        next[quadRuns[q]] += 6;
    }
}

void ShapeBatch::upload() {
    planRuns();
    if (buffer == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const std::size_t n = bytes();
    if (capacity < n) capacity = std::max(n, kMinBufferBytes);
    // Fresh storage every frame: the driver need not wait for the draw that
    // still reads last frame's vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    if (n > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n), runOrdered().data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ShapeBatch::draw() const {
    if (vertexArray == 0 || vertices.empty()) return;
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
}

void ShapeBatch::draw(const Run& run) const {
    if (vertexArray == 0 || run.vertexCount <= 0) return;
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, run.firstVertex, run.vertexCount);
}

}  // namespace moravelle
