// AVX2/FMA build of the kernels, compiled with -mavx2 -mfma and used only
// when the processor and the operating system support it (cpu.cpp). With
// AVX-VNNI the same table takes 8-bit 1x1 convolutions (kernels_avxvnni.cpp).
#include <immintrin.h>

#include <cstddef>

#include "fx/face/cnn/kernels.h"

namespace fx::cnn {
namespace {

struct V {
    __m256 v;
    static V load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static void store(float* p, V a) { _mm256_storeu_ps(p, a.v); }
    static V set1(float f) { return {_mm256_set1_ps(f)}; }
};
inline V madd(V a, V b, V c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
inline V add(V a, V b) { return {_mm256_add_ps(a.v, b.v)}; }
inline V vmul(V a, V b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline V vmax(V a, V b) { return {_mm256_max_ps(a.v, b.v)}; }
inline V max0(V a) { return {_mm256_max_ps(a.v, _mm256_setzero_ps())}; }
// Kept in a register: the compiler would otherwise load it again as the
// memory operand of each multiply-add that uses it.
inline V shared(V a) {
#if defined(__GNUC__)
    __asm__("" : "+x"(a.v));
#endif
    return a;
}

// 6 pixels x 16 channels: 12 accumulators of the 16 ymm registers.
constexpr int kRows = 6;
constexpr int kRowsNarrow = 12;
constexpr int kConvPixels = 3;
constexpr int kBlocks = 2;

}  // namespace
}  // namespace fx::cnn

namespace fx::cnn {
#include "fx/face/cnn/kernels_impl.h"

// A fused layer with its 1x1 step in 8-bit arithmetic (AVX-VNNI).
void depthwisePointwiseInt8(const float* in, int ih, int iw, int cin, const float* dw, const float* db, int stride,
                            const Int8Weights& q, const float* pb, float* out, int cout, const float* res, int resC,
                            bool relu, bool reluFirst, float* scratch, uint8_t* work, int y0, int y1) {
    const int ow = stride == 1 ? iw : iw / 2;
    const int chunk = depthwiseChunkRows(ow);
    for (int oy = y0; oy < y1; oy += chunk) {
        const int rows = y1 - oy < chunk ? y1 - oy : chunk;
        for (int r = 0; r < rows; ++r)
            depthwiseRow(in, ih, iw, cin, dw, db, oy + r, stride, false, scratch + (size_t)r * ow * cin);
        const size_t first = (size_t)oy * ow;
        pointwiseInt8Avx2(scratch, rows * ow, cin, q, pb, out + first * cout, cout, res ? res + first * resC : nullptr,
                          resC, relu, reluFirst, work);
    }
}

const Kernels& kernelsAvx2Vnni() {
    static const Kernels k{conv3x3s2,  depthwise, pointwise,         depthwisePointwise,    maxpool2x2,
                           upsample2x, 8,         pointwiseInt8Avx2, depthwisePointwiseInt8};
    return k;
}

const Kernels& kernelsAvx2() {
    static const Kernels k{conv3x3s2, depthwise, pointwise, depthwisePointwise, maxpool2x2, upsample2x,
                           8,         nullptr,   nullptr};
    return k;
}
}  // namespace fx::cnn
