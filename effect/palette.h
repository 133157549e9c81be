// The item colour palettes; their names are the "Colors" options.
#pragma once

namespace moravelle {

struct PaletteRow {
    const char* name;
    float a[3];
    float b[3];
    bool rainbow;
};

constexpr int kPaletteCount = 9;
extern const PaletteRow kPalette[kPaletteCount];

}  // namespace moravelle
