// "Halo Ring", "Orbit" and "Crown": the items of one face on a tilted ring (or
// an arc over the head) in the head's own frame, plus the twinkling extra
// sparkles. Nothing is kept between frames: positions are a function of the
// face and the frame's settings.
#pragma once

#include "effect/frame_settings.h"
#include "effect/shape_batch.h"
#include "fx/face/face_track.h"

namespace moravelle {

// The items of face number k of a W x H frame; none for the particle layouts.
void layoutFace(const FrameSettings& s, int k, const fx::FaceTrack& face, float W, float H, ShapeBatch& batch);

}  // namespace moravelle
