// Faces in an input picture, found by the plug-in's own detector, for framing
// the output around them (--fit faces).
#pragma once

#include <vector>

#include "qivora-render/framing.h"
#include "qivora-render/input_source.h"

namespace qrender {

// Each face's box in fractions of the picture, origin top left, y down.
std::vector<ViewRect> findFaces(const Picture& picture);

}  // namespace qrender
