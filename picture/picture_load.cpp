/*
 * Turns a picture file into square layers of premultiplied RGBA8 texels. loadPicture reads the
 * bytes and hands them to decodePicture, which checks the size the header declares before anything
 * large is allocated. A still is decoded and fitted into one layer; a GIF is stepped through
 * twice, first to count its frames and then to fit each into its own layer. The long loops poll
 * the shared LoadControl and simply stop when it is cancelled, so their callers must test
 * cancelled() before they trust the output. Failures empty the result and leave a reason.
 */
#include "picture_load.h"

#include "picture/load_pacing.h"
#include "picture_open.h"
#include "picture_path.h"
#include "picture_stb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

const char* const kNotAPicture = "not a picture (PNG, JPG, GIF, BMP, TGA)";

namespace {

// Alpha bytes as fractions. Entry 255 is exactly 1.0, which is what lets fitIntoCell sum opaque
// boxes as integers with the same outcome.
const std::array<double, 256> kAlphaOf = [] {
    std::array<double, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = i / 255.0;
    return a;
}();

void resetPicture(PictureData& data) {
    data.cellSize = data.layerCount = data.width = data.height = 0;
    data.animated = false;
    data.pixels.clear();
    data.pixels.shrink_to_fit();
    data.frameDelaysMs.clear();
    data.error.clear();
}

// The reset comes first because it also clears the error text, so `error` must not refer to
// data.error itself. The constant false lets callers fail in one return statement.
bool failWith(PictureData& data, const std::string& error) {
    resetPicture(data);
    data.error = error;
    return false;
}

std::string reasonOr(const char* fallback) {
    const char* reason = stbpic::failureReason();
    return reason && *reason ? std::string(reason) : std::string(fallback);
}

// Rounds a non-negative value to the nearest byte: 127.5 becomes 128, and 255.0 is held at 255.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::min(255.0, v + 0.5)); }

// The colour sums are already weighted by alpha, so dividing by the full weight, not by sumA,
// yields premultiplied colour. An opaque texel of red 200 beside a transparent one gives sumR 200,
// sumA 1 and weight 2: red 100, alpha 128. Without weight the texel keeps what the layer was
// cleared to.
void storeTexel(std::uint8_t* out, double sumA, double sumR, double sumG, double sumB, double weight) {
    if (weight <= 0.0) return;
    out[0] = toByte(sumR / weight);
    out[1] = toByte(sumG / weight);
    out[2] = toByte(sumB / weight);
    out[3] = toByte(sumA / weight * 255.0);
}

// Widened before multiplying, so that the product is not computed in int. A cell of 1024 takes
// 4194304 bytes.
std::size_t layerBytes(int cellSize) {
    return static_cast<std::size_t>(cellSize) * static_cast<std::size_t>(cellSize) * 4;
}

bool isGif(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
}

// Also serves a GIF with a single frame. The fit may have stopped halfway on a cancel, so the flag
// is tested before the layer counts as good.
bool decodeStill(const std::vector<std::uint8_t>& bytes, PictureData& result, picture::LoadControl& control,
                 int baseCell, int stillCellLimit) {
    int w = 0;
    int h = 0;
    stbpic::RgbaPixels rgba = stbpic::decodeRgba(bytes.data(), bytes.size(), w, h);
    if (!rgba) {
        const char* reason = stbpic::failureReason();
        return failWith(result,
                        reason && *reason ? std::string("cannot decode: ") + reason : std::string("cannot decode"));
    }
    const int side = stillCellSide(baseCell, stillCellLimit);
    result.layerCount = 1;
    result.cellSize = side;
    result.animated = false;
    result.pixels.assign(layerBytes(side), 0);
    result.frameDelaysMs.assign(1, 0);
    // Fit from the decoded size: it is what the texel buffer really holds.
    fitIntoCell(rgba.get(), w, h, result.pixels.data(), side, control);
    rgba.reset();
    if (control.cancelled()) return failWith(result, "cancelled");
    return true;
}

// Steps through a GIF once. Frame i lands in slot i % 2, which still holds frame
// i - 2 when the decoder is called: that is the canvas it restores from.
template <typename OnFrame>
void decodeGifPass(const std::vector<std::uint8_t>& bytes, int frameLimit, std::string& error, OnFrame onFrame) {
    stbpic::GifFrames frames(bytes.data(), bytes.size());
    std::vector<std::uint8_t> slots[2];
    for (int i = 0; i < frameLimit; ++i) {
        std::vector<std::uint8_t>& slot = slots[i % 2];
        // Must come before the slot is overwritten below: frame 4 uses slot 0, which holds frame 2
        // until then. The first two frames have no such canvas and pass null.
        const stbpic::GifFrames::Step step = frames.next(i >= 2 ? slot.data() : nullptr);
        if (step == stbpic::GifFrames::Step::End) break;
        if (step == stbpic::GifFrames::Step::Error) {
            // A damaged tail after good frames just ends the animation.
            if (i == 0) error = reasonOr("bad GIF");
            break;
        }
        const std::size_t n = static_cast<std::size_t>(frames.width()) * static_cast<std::size_t>(frames.height()) * 4;
        slot.assign(frames.canvas(), frames.canvas() + n);
        if (!onFrame(slot.data(), frames.width(), frames.height(), frames.delayMs())) break;
    }
}

}  // namespace

// The smallest power of two, from 2 up to 32768, in which the longer side fills no more than
// kPictureFill of the cell. For 1920x1080, 1920 / 0.625 is 3072, so the cell is 4096.
int pictureBaseCell(int width, int height) {
    const float n = std::ceil(static_cast<float>(std::max(width, height)) / kPictureFill);
    if (n <= 1.0f) return 1;
    int cell = 2;
    while (static_cast<float>(cell) < n && cell < 32768) cell *= 2;
    return cell;
}

// Small pictures keep their base cell and large ones stop at the limit; kSmallestCell wins even
// over a lower limit.
int stillCellSide(int baseCell, int stillCellLimit) {
    const int side = std::min(stillCellLimit, baseCell);
    return side <= kSmallestCell ? kSmallestCell : side;
}

// Takes the largest side at which frameCount layers stay within the texel budget, then rounds it
// down to a multiple of 4. For 120 frames the root of 104857.6 is 323 after flooring, which gives
// 320; up to 48 frames a full 512 fits. frameCount must not be zero.
int gifCellSide(int frameCount, int baseCell, int gifCellLimit) {
    double c = std::floor(std::sqrt(kGifTexelBudget / frameCount));
    c = std::min(c, static_cast<double>(std::min(gifCellLimit, baseCell)));
    return c > kSmallestCell ? static_cast<int>(c) / 4 * 4 : kSmallestCell;
}

// Scales by the tighter axis and centres the outcome. In a cell of 1024 the longer side gets 640
// texels, so 1920x1080 becomes 640x360 at column 192, row 332. Both sizes must be positive.
FittedRect fitRect(int width, int height, int cellSize) {
    const float k = static_cast<float>(cellSize) * kPictureFill;
    const float s = std::min(k / static_cast<float>(height), k / static_cast<float>(width));
    FittedRect r;
    // A very thin strip would round to 0 texels; at least 1 keeps it visible and keeps fitIntoCell
    // from dividing by zero.
    r.width = std::max(1, static_cast<int>(std::round(static_cast<float>(width) * s)));
    r.height = std::max(1, static_cast<int>(std::round(static_cast<float>(height) * s)));
    r.column = (cellSize - r.width) / 2;
    r.row = (cellSize - r.height) / 2;
    return r;
}

void fitIntoCell(const std::uint8_t* source, int width, int height, std::uint8_t* layer, int cellSize,
                 picture::LoadControl& control) {
    // Cleared before the size check, so an empty source leaves a transparent layer, and the margin
    // around the picture needs no further work.
    std::memset(layer, 0, layerBytes(cellSize));
    if (width <= 0 || height <= 0) return;
    const FittedRect r = fitRect(width, height, cellSize);
    // Source texels per cell texel: 1920 fitted to 640 gives 3, which selects the area average.
    const float fx = static_cast<float>(width) / static_cast<float>(r.width);
    const float fy = static_cast<float>(height) / static_cast<float>(r.height);
    const bool area = fx >= 2.0f || fy >= 2.0f;
    const std::size_t srcStride = static_cast<std::size_t>(width) * 4;

    for (int y = 0; y < r.height; ++y) {
        if (y % kFitPollRows == 0) {
            // Returning here leaves the remaining rows transparent. The function reports nothing,
            // so the caller has to ask the control.
            if (!control.keepGoing()) return;
        }
        std::uint8_t* out = layer + (static_cast<std::size_t>(r.row + y) * cellSize + r.column) * 4;
        if (area) {
            // The box covers rows y0 up to but excluding y1. With fy = 2.5, row 0 takes source
            // rows 0 and 1, and row 1 takes 2 to 4. The clamps keep it inside the source and at
            // least one row high; the columns work alike.
            int y0 = std::min(static_cast<int>(static_cast<float>(y) * fy), height - 1);
            int y1 = std::max(std::min(static_cast<int>(static_cast<float>(y + 1) * fy), height), y0 + 1);
            for (int x = 0; x < r.width; ++x, out += 4) {
                int x0 = std::min(static_cast<int>(static_cast<float>(x) * fx), width - 1);
                int x1 = std::max(std::min(static_cast<int>(static_cast<float>(x + 1) * fx), width), x0 + 1);
                // Opaque boxes (the usual photo) sum exact integers: with a = 1 the
                // double sums below would come out the same, only slower.
                std::uint32_t ir = 0, ig = 0, ib = 0;
                bool opaque = true;
                // Gives up after the first source row with a texel that is not opaque; the integer
                // sums are then dropped and the box is summed again with alpha.
                for (int sy = y0; sy < y1 && opaque; ++sy) {
                    const std::uint8_t* p = source + sy * srcStride + static_cast<std::size_t>(x0) * 4;
                    for (int sx = x0; sx < x1; ++sx, p += 4) {
                        // 32 bits hold the sum of 16843009 texels at 255.
                        ir += p[0];
                        ig += p[1];
                        ib += p[2];
                        opaque &= p[3] == 255;
                    }
                }
                double sa = 0.0, sr = 0.0, sg = 0.0, sb = 0.0;
                if (opaque) {
                    sa = static_cast<double>((x1 - x0) * (y1 - y0));
                    sr = ir;
                    sg = ig;
                    sb = ib;
                } else {
                    for (int sy = y0; sy < y1; ++sy) {
                        const std::uint8_t* p = source + sy * srcStride + static_cast<std::size_t>(x0) * 4;
                        for (int sx = x0; sx < x1; ++sx, p += 4) {
                            // Weighting by alpha keeps the hidden colour of transparent texels
                            // from bleeding into the edges.
                            const double a = kAlphaOf[p[3]];
                            sa += a;
                            sr += p[0] * a;
                            sg += p[1] * a;
                            sb += p[2] * a;
                        }
                    }
                }
                storeTexel(out, sa, sr, sg, sb, static_cast<double>((x1 - x0) * (y1 - y0)));
            }
        } else {
            // Maps texel centre to texel centre. At fy = 0.5, row 0 lands on -0.25, between rows
            // -1 and 0; the clamp below turns both into row 0, so the edge is repeated. At fy = 1
            // it lands exactly on row y, with v = 0.
            const float sy = (static_cast<float>(y) + 0.5f) * fy - 0.5f;
            const float fyFloor = std::floor(sy);
            const float v = sy - fyFloor;
            const int iy = static_cast<int>(fyFloor);
            const int rows[2] = {std::clamp(iy, 0, height - 1), std::clamp(iy + 1, 0, height - 1)};
            for (int x = 0; x < r.width; ++x, out += 4) {
                const float sx = (static_cast<float>(x) + 0.5f) * fx - 0.5f;
                const float fxFloor = std::floor(sx);
                const float u = sx - fxFloor;
                const int ix = static_cast<int>(fxFloor);
                const int cols[2] = {std::clamp(ix, 0, width - 1), std::clamp(ix + 1, 0, width - 1)};
                // Ordered so that t / 2 picks the row and t % 2 the column.
                const float weights[4] = {(1.0f - u) * (1.0f - v), u * (1.0f - v), (1.0f - u) * v, u * v};
                double sa = 0.0, sr = 0.0, sg = 0.0, sb = 0.0, sw = 0.0;
                for (int t = 0; t < 4; ++t) {
                    // A zero-weight tap adds exactly nothing; skipping it keeps 1:1 fits cheap.
                    if (weights[t] == 0.0f) continue;
                    const std::uint8_t* p =
                        source + rows[t / 2] * srcStride + static_cast<std::size_t>(cols[t % 2]) * 4;
                    const double w = weights[t];
                    const double a = kAlphaOf[p[3]];
                    sw += w;
                    sa += w * a;
                    sr += w * p[0] * a;
                    sg += w * p[1] * a;
                    sb += w * p[2] * a;
                }
                storeTexel(out, sa, sr, sg, sb, sw);
            }
        }
    }
}

bool readPictureFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     picture::LoadControl& control) {
    bytes.clear();
    std::FILE* f = openPictureFile(path, error);
    if (!f) return false;
    // A size hint saves regrowing the buffer; the chunked reads below stay the rule.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // Capped, so that a huge reported size cannot reserve more than the limit. The extra chunk
        // is there because the loop grows the buffer by a full chunk before each read.
        if (size > 0) bytes.reserve(std::min(static_cast<std::size_t>(size), kPictureFileLimit) + kPictureReadChunk);
        std::rewind(f);
    }
    for (;;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kPictureReadChunk);
        const std::size_t got = std::fread(bytes.data() + at, 1, kPictureReadChunk, f);
        bytes.resize(at + got);
        // Tested after every chunk, so the buffer passes the limit by one chunk at most, whatever
        // size the file reported.
        if (bytes.size() > kPictureFileLimit) {
            std::fclose(f);
            bytes.clear();
            bytes.shrink_to_fit();
            error = "file too big";
            return false;
        }
        // A short read means the end or an error, which ferror tells apart below, before the file
        // is closed. After a cancel the bytes may be incomplete; loadPicture checks for that
        // before decoding.
        if (got < kPictureReadChunk || control.cancelled()) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    return true;
}

int countGifFrames(const std::vector<std::uint8_t>& bytes, int frameLimit, std::string& error,
                   picture::LoadControl& control) {
    int count = 0;
    // The frame is counted before the poll, so a cancelled pass returns the frames seen so far.
    decodeGifPass(bytes, frameLimit, error, [&](const std::uint8_t*, int, int, int) {
        ++count;
        return control.keepGoing();
    });
    return count;
}

void fillGifFrames(const std::vector<std::uint8_t>& bytes, int frameCount, std::string& error,
                   GifFillContext& context) {
    PictureData& data = context.data;
    decodeGifPass(bytes, frameCount, error, [&](const std::uint8_t* canvas, int w, int h, int delayMs) {
        // Delays below 20 ms, zero included, become 100 ms; 20 and above stay as they are.
        const std::int32_t delay = delayMs <= 19 ? 100 : delayMs;
        // The bound is checked before the layer address is formed, as the pixels hold only
        // frameCount layers.
        if (!context.control.keepGoing() || context.framesDone >= context.frameCount) return false;
        std::uint8_t* layer =
            data.pixels.data() + static_cast<std::size_t>(context.framesDone) * layerBytes(context.cellSize);
        fitIntoCell(canvas, w, h, layer, context.cellSize, context.control);
        data.frameDelaysMs.push_back(delay);
        ++context.framesDone;
        return true;
    });
}

bool decodePicture(const std::vector<std::uint8_t>& bytes, PictureData& result, picture::LoadControl& control,
                   int stillCellLimit, int gifCellLimit, int gifFrameLimit) {
    try {
        resetPicture(result);
        int width = 0;
        int height = 0;
        if (!stbpic::probe(bytes.data(), bytes.size(), width, height) || width <= 0 || height <= 0)
            return failWith(result, kNotAPicture);
        // Multiplied in 64 bits, since two large declared sides could overflow an int.
        const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
        if (pixels > kPictureAreaLimit) return failWith(result, "picture too large");
        result.width = width;
        result.height = height;
        const int baseCell = pictureBaseCell(width, height);

        if (!isGif(bytes)) return decodeStill(bytes, result, control, baseCell, stillCellLimit);

        if (pixels > kGifAreaLimit) return failWith(result, "GIF too large");
        std::string gifError;
        // A cancel during this pass needs no check here: whichever branch follows polls the
        // control again and reports it.
        const int count = countGifFrames(bytes, gifFrameLimit, gifError, control);
        if (count == 0) return failWith(result, gifError.empty() ? std::string("bad GIF") : gifError);
        if (count == 1) return decodeStill(bytes, result, control, baseCell, stillCellLimit);

        // The frame count is known before the layers are allocated, so the cell can
        // share the texel budget out between them.
        const int side = gifCellSide(count, baseCell, gifCellLimit);
        result.cellSize = side;
        result.layerCount = count;
        result.animated = true;
        result.pixels.assign(static_cast<std::size_t>(count) * layerBytes(side), 0);
        result.frameDelaysMs.clear();
        GifFillContext context{control, 0, count, result, side};
        fillGifFrames(bytes, count, gifError, context);
        // Comes before the check for no frames, because a cancel ahead of the first frame would
        // otherwise be reported as a bad GIF.
        if (control.cancelled()) return failWith(result, "cancelled");
        if (context.framesDone == 0) return failWith(result, gifError.empty() ? std::string("bad GIF") : gifError);
        // The second pass may deliver fewer frames than were counted; the unused layers are cut
        // off so that layerCount, pixels and delays agree.
        result.layerCount = context.framesDone;
        result.pixels.resize(static_cast<std::size_t>(context.framesDone) * layerBytes(side));
        result.animated = context.framesDone >= 2;
        return true;
    } catch (const std::bad_alloc&) {
        return failWith(result, "out of memory");
    }
}

bool loadPicture(const std::string& path, PictureData& result, picture::LoadControl& control, int stillCellLimit,
                 int gifCellLimit, int gifFrameLimit) {
    try {
        resetPicture(result);
        const std::string resolved = resolvePicturePath(path);
        if (resolved.empty()) return failWith(result, "no file");
        std::vector<std::uint8_t> bytes;
        // The reason goes straight into result.error, and the reset above left the rest empty, so
        // false is enough.
        if (!readPictureFile(resolved, bytes, result.error, control)) return false;
        if (control.cancelled()) return failWith(result, "cancelled");
        return decodePicture(bytes, result, control, stillCellLimit, gifCellLimit, gifFrameLimit);
    } catch (const std::bad_alloc&) {
        return failWith(result, "out of memory");
    }
}
