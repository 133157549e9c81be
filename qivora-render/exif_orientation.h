// Cameras store photos as the sensor saw them and note in the JPEG's Exif data
// how to turn them upright; every photo viewer follows that note, and so must
// the render, or a portrait photo from a phone would lie on its side.
#pragma once

#include <cstdint>
#include <vector>

#include "qivora-render/input_source.h"

namespace qrender {

// The Exif orientation (1 to 8) of a JPEG file's bytes; 1 when it has none.
int jpegOrientation(const std::vector<std::uint8_t>& bytes);

// Turns and mirrors the picture as an orientation asks (2 to 8; 1 leaves it).
void applyOrientation(Picture& picture, int orientation);

}  // namespace qrender
