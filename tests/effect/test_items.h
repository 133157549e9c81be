// The frame's items read back from the vertex list, and faces to put items around.
#pragma once

#include <cmath>
#include <vector>

#include "effect/shape_batch.h"
#include "fx/face/face_track.h"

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
