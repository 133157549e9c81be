// GLSL texts shared by every program of the plug-in.
#pragma once

namespace fx {

// The shared library of hashes, noise, colour conversions and compositing.
extern const char* const kCommonGlsl;
// The default vertex stage: one triangle covering the viewport from the
// vertex number alone, vUV 0..1 across the visible area.
extern const char* const kFullscreenVertexGlsl;
// A stage that holds this line gets kCommonGlsl in its place (first one only).
extern const char* const kIncludeCommonLine;

}  // namespace fx
