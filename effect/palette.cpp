#include "effect/palette.h"

namespace moravelle {

// Row 8 only names the option: the "Custom Color" parameter replaces it.
const PaletteRow kPalette[kPaletteCount] = {
    {"Pink Glow", {1.0f, 0.3f, 0.78f}, {1.0f, 0.55f, 0.88f}, false},
    {"Red Love", {1.0f, 0.08f, 0.2f}, {1.0f, 0.35f, 0.4f}, false},
    {"Gold", {1.0f, 0.78f, 0.25f}, {1.0f, 0.92f, 0.55f}, false},
    {"Rainbow", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, true},
    {"Ice Blue", {0.45f, 0.82f, 1.0f}, {0.75f, 0.95f, 1.0f}, false},
    {"Purple Dream", {0.66f, 0.35f, 1.0f}, {0.95f, 0.5f, 1.0f}, false},
    {"Pure White", {1.0f, 1.0f, 1.0f}, {0.92f, 0.95f, 1.0f}, false},
    {"Mint", {0.35f, 1.0f, 0.72f}, {0.7f, 1.0f, 0.88f}, false},
    {"Custom", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, false},
};

}  // namespace moravelle
