#pragma once
// The steps of a picture load, each usable alone (tests, fuzzing, benchmarks).
// No OpenGL, no effect state: plain data in, PictureData or a reason text out.

#include "picture/load_pacing.h"
#include "picture/picture_data.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kPictureFileLimit = 67108864;   // bytes
constexpr std::size_t kPictureReadChunk = 65536;      // bytes; also the cancel polling unit
constexpr std::int64_t kPictureAreaLimit = 50000000;  // pixels
constexpr std::int64_t kGifAreaLimit = 16777216;      // pixels (4096 x 4096)
constexpr double kGifTexelBudget = 12582912.0;        // texels shared by all layers of a GIF
constexpr float kPictureFill = 0.625f;                // longer side / cell side
constexpr int kSmallestCell = 64;
constexpr int kFitPollRows = 32;

extern const char* const kNotAPicture;

// Reads, checks and decodes the file named by `path` (resolved once more here).
// False leaves the reason in result.error and the rest of `result` empty.
bool loadPicture(const std::string& path, PictureData& result, picture::LoadControl& control, int stillCellLimit,
                 int gifCellLimit, int gifFrameLimit);

// Everything after reading: probe, limits, still decode or GIF passes, fit.
bool decodePicture(const std::vector<std::uint8_t>& bytes, PictureData& result, picture::LoadControl& control,
                   int stillCellLimit, int gifCellLimit, int gifFrameLimit);

// Whole file in 64 KiB reads; stops early (still true) when the load is cancelled.
bool readPictureFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     picture::LoadControl& control);

// First GIF pass: frames present, up to frameLimit. 0 on failure, with `error` set
// when the first frame could not be decoded.
int countGifFrames(const std::vector<std::uint8_t>& bytes, int frameLimit, std::string& error,
                   picture::LoadControl& control);

struct GifFillContext {
    picture::LoadControl& control;
    int framesDone;
    int frameCount;
    PictureData& data;  // pixels sized for frameCount layers of cellSize
    int cellSize;
};

// Second GIF pass: fits each frame into the next layer and records its delay.
void fillGifFrames(const std::vector<std::uint8_t>& bytes, int frameCount, std::string& error, GifFillContext& context);

// Clears one square layer and fits the straight-alpha RGBA8 source into its centre,
// premultiplied: area average when shrinking by 2 or more, bilinear otherwise.
void fitIntoCell(const std::uint8_t* source, int width, int height, std::uint8_t* layer, int cellSize,
                 picture::LoadControl& control);

// Cell sizing.
int pictureBaseCell(int width, int height);
int stillCellSide(int baseCell, int stillCellLimit);
int gifCellSide(int frameCount, int baseCell, int gifCellLimit);

struct FittedRect {
    int width, height;  // fitted picture size in texels
    int column, row;    // its first column and first row within the cell
};
FittedRect fitRect(int width, int height, int cellSize);
