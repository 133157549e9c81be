// The parameters as one frame reads them, with the frame's clocks. The effect
// fills it once a frame; layouts, particles and items read nothing else.
#pragma once

namespace moravelle {

// The options of "Layout", in the panel's order.
enum Layout : int { kLayoutHalo = 0, kLayoutCrown = 1, kLayoutOrbit = 2, kLayoutFloatUp = 3, kLayoutBurst = 4 };

struct FrameSettings {
    // "Look"
    int shape = 0;   // the "Shape" option
    int colors = 0;  // the "Colors" option
    float customColor[3] = {};
    float glow = 0.0f, opacity = 0.0f, mix = 0.0f;
    // "Motion"
    int layout = kLayoutHalo;
    float count = 0.0f, size = 0.0f, ringSize = 0.0f, height = 0.0f, tilt = 0.0f, spinSpeed = 0.0f;
    float bob = 0.0f, wobble = 0.0f, beatPulse = 0.0f, extraSparkles = 0.0f;
    // Seconds of frames seen; double, so that it still moves after days.
    double motionTime = 0.0;
    float beatEnvelope = 0.0f;  // 1 on a beat, falling to 0 at 4 per second
    bool burstDue = false;      // a beat in this frame, with "Beat Burst" chosen
    bool pictureShown = false;  // the user's picture is there to draw
};

}  // namespace moravelle
