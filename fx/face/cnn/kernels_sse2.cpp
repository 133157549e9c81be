// Baseline build of the kernels: SSE2, present on every x86-64 processor.
#include <emmintrin.h>

#include <cstddef>

#include "fx/face/cnn/kernels.h"

namespace fx::cnn {
namespace {

struct V {
    __m128 lo, hi;
    static V load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void store(float* p, V v) {
        _mm_storeu_ps(p, v.lo);
        _mm_storeu_ps(p + 4, v.hi);
    }
    static V set1(float f) {
        __m128 s = _mm_set1_ps(f);
        return {s, s};
    }
};
inline V madd(V a, V b, V c) {
    return {_mm_add_ps(_mm_mul_ps(a.lo, b.lo), c.lo), _mm_add_ps(_mm_mul_ps(a.hi, b.hi), c.hi)};
}
inline V add(V a, V b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline V vmul(V a, V b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline V vmax(V a, V b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
inline V max0(V a) { return vmax(a, V::set1(0.0f)); }
// SSE2 multiply-adds take no unaligned memory operands: loads stay loads.
inline V shared(V a) { return a; }

// 4 pixels x 8 channels: 8 accumulators of the 16 xmm registers.
constexpr int kRows = 4;
constexpr int kRowsNarrow = 4;
constexpr int kConvPixels = 1;
constexpr int kBlocks = 1;

}  // namespace
}  // namespace fx::cnn

namespace fx::cnn {
#include "fx/face/cnn/kernels_impl.h"

const Kernels& kernelsSse2() {
    static const Kernels k{conv3x3s2, depthwise, pointwise, depthwisePointwise, maxpool2x2, upsample2x, 8};
    return k;
}
}  // namespace fx::cnn
