// AVX2/FMA build of the kernels, compiled with -mavx2 -mfma and used only
// when the processor and the operating system support it (cpu.cpp).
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

const Kernels& kernelsAvx2() {
    static const Kernels k{conv3x3s2, depthwise, pointwise, depthwisePointwise, maxpool2x2, upsample2x, 8};
    return k;
}
}  // namespace fx::cnn
