// Drives an effect for its tests through its public face: the frame's items as
// the vertex list holds them, the particles, the clocks, and the steps of a
// frame one by one.
#pragma once

#include <vector>

#include "effect/moravelle.h"
#include "effect/particles.h"
#include "effect/ring_layout.h"
#include "effect/shape_items.h"
#include "fx/face/face_track.h"
#include "fx/gl.h"
#include "tests/effect/test_items.h"

class MoravelleProbe {
public:
    explicit MoravelleProbe(Moravelle& effect) : m(effect) {}

    void set(int handle, float value) { m.setFloatParameter(static_cast<std::uint32_t>(handle), value); }
    std::vector<Item> items() const { return itemsOf(m.shapeRenderer().batch().vertices); }
    moravelle::ShapeBatch& batch() { return m.shapeRenderer().batch(); }
    std::vector<moravelle::Particle>& particles() { return m.particleSystem().list; }
    float& floatUpCredit() { return m.particleSystem().floatUpCredit; }
    void setMotionTime(double seconds) { m.setMotionSeconds(seconds); }
    float beatEnvelope() const { return m.beatLevel(); }
    bool hasPicture() const { return m.picture().shown(); }
    const PicturePages& picturePages() const { return m.picture().texturePages(); }
    // Whether a program is one of the builds of the shape program.
    bool isShapeProgram(std::uint32_t program) const {
        return m.shapeRenderer().programs() && m.shapeRenderer().programs()->owns(program);
    }
    // The shape program's builds: how many are made, which one draws a set of
    // shapes (noting a cheaper one it lacks), and making those noted.
    int shapeBuildsMade() const {
        int n = 0;
        for (const moravelle::ShapeBuild& b : m.shapeRenderer().programs()->builds) n += b.program.program != 0;
        return n;
    }
    std::uint32_t programForShapes(unsigned shapes) {
        return m.shapeRenderer().programs()->forShapes(shapes).program.program;
    }
    bool buildOneWantedShape() { return m.shapeRenderer().programs()->buildOneWanted(); }
    const moravelle::ShapePrograms* shapePrograms() { return m.shapeRenderer().programs(); }

    void clear() { m.shapeRenderer().batch().clear(); }
    void layoutFace(int k, const fx::FaceTrack& face, float W, float H) {
        moravelle::layoutFace(m.frameSettings(), k, face, W, H, m.shapeRenderer().batch());
    }
    void updateParticles(float dt, const std::vector<fx::FaceTrack>& faces, float W, float H) {
        m.particleSystem().update(m.frameSettings(), dt, faces, W, H, m.shapeRenderer().batch());
    }
    void emitItem(float x, float y, float size, float angle, int shape, bool back, int face, float seed,
                  const float rgb[3], float alpha) {
        moravelle::emitItem(m.shapeRenderer().batch(), m.frameSettings(), x, y, size, angle, shape, back, face, seed,
                            rgb, alpha);
    }
    void spawnParticle(int b, float w, float h, float W, float H, bool burst) {
        m.particleSystem().spawn(m.frameSettings(), b, w, h, W, H, burst);
    }
    // The item building of one frame, over the face list of the last frame.
    void buildItems(const fx::FrameInfo& frame) {
        float head[Moravelle::kMaxFaces * 4] = {}, headRoll[Moravelle::kMaxFaces] = {};
        m.buildItems(frame, m.frameSettings(), head, headRoll);
    }
    const std::vector<fx::FaceTrack>& frameFaces() const { return m.frameFaces(); }
    void pickColour(int k, float seed, float rgb[3]) const { moravelle::pickColour(m.frameSettings(), k, seed, rgb); }
    int resolveShape(int k) const { return moravelle::resolveShape(m.frameSettings(), k); }
    bool uploadPicture(const PictureData& data) { return m.picture().uploadWhole(data); }
    // Stills whose cell is over this many texels are split from the next upload on.
    void splitStillsAbove(int cellSize) { m.picture().upload().splitStillsAbove(cellSize); }

    // The render hook alone, between the framework's begin and end.
    void renderHook(const fx::FrameInfo& frame, std::uint32_t framebuffer, bool end = true) {
        m.frameDrawHelper().begin(framebuffer);
        m.renderHook(frame);
        if (end) m.frameDrawHelper().end();
    }
    // The frame's draw of whatever the vertex list holds, into a w x h framebuffer.
    void draw(std::uint32_t framebuffer, int w, int h, const float head[32], const float headRoll[8]) {
        m.frameDrawHelper().begin(framebuffer);
        m.shapeRenderer().draw(m.frameDrawHelper(), w, h, head, headRoll, m.shapeLook());
        m.frameDrawHelper().end();
    }

private:
    Moravelle& m;
};
