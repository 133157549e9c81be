// Reaches inside the effect for its tests: the frame's items as the vertex list
// holds them, the particles, the clocks, and the steps of a frame one by one.
#pragma once

#include <cmath>
#include <vector>

#include "effect/moravelle.h"
#include "fx/face/face_track.h"
#include "fx/gl.h"

// One item as its six vertices describe it.
struct Item {
    float x, y;   // centre in output pixels
    float size;   // half width of the shape (without the glow margin)
    float ext;    // local units at the quad's border
    float angle;  // radians, counter-clockwise
    int shape;
    bool back;
    int face;
    float seed;
    float rgb[3];
    float alpha;
};

inline std::vector<Item> itemsOf(const std::vector<moravelle::ShapeVertex>& v) {
    std::vector<Item> items;
    for (std::size_t i = 0; i + 6 <= v.size(); i += 6) {
        const moravelle::ShapeVertex &c0 = v[i], &c1 = v[i + 1], &c2 = v[i + 2];
        Item it{};
        it.x = 0.5f * (c0.posUV[0] + c2.posUV[0]);
        it.y = 0.5f * (c0.posUV[1] + c2.posUV[1]);
        it.ext = c2.posUV[2];
        const float dx = c1.posUV[0] - c0.posUV[0], dy = c1.posUV[1] - c0.posUV[1];
        it.size = 0.5f * std::hypot(dx, dy) / it.ext;
        it.angle = std::atan2(dy, dx);
        it.shape = static_cast<int>(c0.attrA[0]);
        it.back = c0.attrA[1] > 0.5f;
        it.face = static_cast<int>(c0.attrA[2]);
        it.seed = c0.attrA[3];
        for (int c = 0; c < 3; ++c) it.rgb[c] = c0.attrB[c];
        it.alpha = c0.attrB[3];
        items.push_back(it);
    }
    return items;
}

// An upright face centred at (cx, cy), fully visible.
inline fx::FaceTrack faceAt(float cx, float cy, float w, float h, float roll = 0.0f, float yaw = 0.0f) {
    fx::FaceTrack f;
    f.cx = cx;
    f.cy = cy;
    f.w = w;
    f.h = h;
    f.roll = roll;
    f.yaw = yaw;
    f.visibility = 1.0f;
    f.hits = 5;
    f.confirmed = true;
    return f;
}

class MoravelleProbe {
public:
    explicit MoravelleProbe(Moravelle& effect) : m(effect) {}

    void set(int handle, float value) { m.setFloatParameter(static_cast<ffgl::FFUInt32>(handle), value); }
    std::vector<Item> items() const { return itemsOf(m.shapeBatch.vertices); }
    moravelle::ShapeBatch& batch() { return m.shapeBatch; }
    std::vector<Moravelle::Particle>& particles() { return m.particles; }
    float& floatUpCredit() { return m.floatUpCredit; }
    double& motionTime() { return m.motionTime; }
    float& beatEnvelope() { return m.beatEnvelope; }
    bool& burstDue() { return m.burstDue; }
    bool hasPicture() const { return m.picture().shown(); }
    const PicturePages& picturePages() const { return m.picture().texturePages(); }
    // Whether a program is one of the builds of the shape program.
    bool isShapeProgram(std::uint32_t program) const { return m.shapePrograms && m.shapePrograms->owns(program); }
    // The shape program's builds: how many are made, which one draws a set of
    // shapes (noting a cheaper one it lacks), and making those noted.
    int shapeBuildsMade() const {
        int n = 0;
        for (const moravelle::ShapeBuild& b : m.shapePrograms->builds) n += b.program.program != 0;
        return n;
    }
    std::uint32_t programForShapes(unsigned shapes) { return m.shapePrograms->forShapes(shapes).program.program; }
    bool buildOneWantedShape() { return m.shapePrograms->buildOneWanted(); }
    const moravelle::ShapePrograms* shapePrograms() const { return m.shapePrograms; }

    void clear() { m.shapeBatch.clear(); }
    void layoutFace(int k, const fx::FaceTrack& face, float W, float H) { m.layoutFace(k, face, W, H); }
    void updateParticles(float dt, const std::vector<fx::FaceTrack>& faces, float W, float H) {
        m.updateParticles(dt, faces, W, H);
    }
    void emitItem(float x, float y, float size, float angle, int shape, bool back, int face, float seed,
                  const float rgb[3], float alpha) {
        m.emitItem(x, y, size, angle, shape, back, face, seed, rgb, alpha);
    }
    void spawnParticle(int b, float w, float h, float W, float H, bool burst) { m.spawnParticle(b, w, h, W, H, burst); }
    // The item building of one frame, over the face list of the last frame.
    void buildItems(const fx::FrameInfo& frame) {
        float head[Moravelle::kMaxFaces * 4] = {}, headRoll[Moravelle::kMaxFaces] = {};
        m.buildItems(frame, head, headRoll);
    }
    const std::vector<fx::FaceTrack>& frameFaces() const { return m.faces; }
    void pickColour(int k, float seed, float rgb[3]) const { m.pickColour(k, seed, rgb); }
    int resolveShape(int k) const { return m.resolveShape(k); }
    bool uploadPicture(const PictureData& data) { return m.picture().uploadWhole(data); }

    // The render hook alone, between the framework's begin and end.
    void renderHook(const fx::FrameInfo& frame, std::uint32_t framebuffer, bool end = true) {
        m.drawHelper.begin(framebuffer);
        m.renderHook(frame);
        if (end) m.drawHelper.end();
    }
    // The frame's draw of whatever the vertex list holds, into a w x h framebuffer.
    void draw(std::uint32_t framebuffer, int w, int h, const float head[32], const float headRoll[8]) {
        fx::FrameInfo frame{};
        frame.width = static_cast<std::uint32_t>(w);
        frame.height = static_cast<std::uint32_t>(h);
        m.drawHelper.begin(framebuffer);
        m.drawShapes(frame, head, headRoll, m.pictureView());
        m.drawHelper.end();
    }

private:
    Moravelle& m;
};
