// 8-bit 1x1 convolution for processors with AVX-VNNI but no AVX-512 (Intel's
// client processors since 2021), compiled with -mavx2 -mfma -mavxvnni and used
// only when the processor has them (cpu.cpp). The same arithmetic as
// kernels_vnni.cpp in 256-bit vectors: each pixel's inputs scaled to -127..127
// by their largest magnitude, stored as unsigned bytes around 128, and
// multiplied four at a time with the weights' signed bytes by vpdpbusd.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fx/face/cnn/kernels.h"

namespace fx::cnn {
namespace {

using std::size_t;

#if defined(__clang__)
#define QM_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define QM_UNROLL _Pragma("GCC unroll 16")
#else
#define QM_UNROLL
#endif

inline __m256 max0(__m256 v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }

// acc + the dot products of a's unsigned and b's signed bytes, four a lane.
inline __m256i dotBytes(__m256i acc, __m256i a, __m256i b) {
#if defined(__GNUC__) && !defined(__clang__)
    // GCC 12 keeps the accumulators of a tile of these intrinsics in memory;
    // the instruction written out lets them stay in registers.
    __asm__("%{vex%} vpdpbusd %2, %1, %0" : "+x"(acc) : "x"(a), "x"(b));
    return acc;
#else
    return _mm256_dpbusd_avx_epi32(acc, a, b);
#endif
}

// Bytes (around 128) and scale of `pixels` rows of `cin` floats (cin a
// multiple of 8).
void quantize(const float* in, int pixels, int cin, uint8_t* q, float* scale) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 zero = _mm256_set1_ps(128.0f);
    for (int p = 0; p < pixels; ++p) {
        const float* x = in + (size_t)p * cin;
        __m256 m = _mm256_setzero_ps();
        for (int k = 0; k < cin; k += 8) m = _mm256_max_ps(m, _mm256_and_ps(_mm256_loadu_ps(x + k), magnitude));
        __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
        m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
        m4 = _mm_max_ss(m4, _mm_shuffle_ps(m4, m4, 1));
        const float top = _mm_cvtss_f32(m4);
        scale[p] = top / 127.0f;
        const __m256 inv = _mm256_set1_ps(top > 0 ? 127.0f / top : 0.0f);
        uint8_t* o = q + (size_t)p * cin;
        for (int k = 0; k < cin; k += 8) {
            const __m256i v = _mm256_cvtps_epi32(_mm256_fmadd_ps(_mm256_loadu_ps(x + k), inv, zero));
            const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(words, words));
        }
    }
}

// MR pixels x NB blocks of 8 outputs from block `blk`. Weights
// [blocks][cin/4][8][4].
template <int MR, int NB>
inline void int8Tile(const uint8_t* a, const float* sa, int cin, const Int8Weights& q, const float* b, float* out,
                     int cout, const float* res, int resC, int blk, bool relu, bool reluFirst) {
    const size_t blockBytes = size_t(cin) * 8;
    const int8_t* wb = q.w + size_t(blk) * blockBytes;
    const int col = blk * 8;
    __m256i acc[MR][NB];
    QM_UNROLL
    for (int j = 0; j < NB; ++j) {
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.zeroSum + col + 8 * j));
        QM_UNROLL
        for (int r = 0; r < MR; ++r) acc[r][j] = z;
    }
    for (int k = 0; k < cin; k += 4) {
        __m256i wv[NB];
        QM_UNROLL
        for (int j = 0; j < NB; ++j)
            wv[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wb + j * blockBytes + k * 8));
        QM_UNROLL
        for (int r = 0; r < MR; ++r) {
            int32_t four;
            std::memcpy(&four, a + r * cin + k, 4);
            const __m256i av = _mm256_set1_epi32(four);
            QM_UNROLL
            for (int j = 0; j < NB; ++j) acc[r][j] = dotBytes(acc[r][j], av, wv[j]);
        }
    }
    QM_UNROLL
    for (int r = 0; r < MR; ++r) {
        const __m256 s = _mm256_set1_ps(sa[r]);
        QM_UNROLL
        for (int j = 0; j < NB; ++j) {
            const int c = col + 8 * j;
            __m256 v = _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc[r][j]), _mm256_mul_ps(s, _mm256_loadu_ps(q.scale + c)),
                                       _mm256_loadu_ps(b + c));
            if (relu && reluFirst) v = max0(v);
            if (res && c < resC) v = _mm256_add_ps(v, _mm256_loadu_ps(res + r * resC + c));
            if (relu && !reluFirst) v = max0(v);
            _mm256_storeu_ps(out + r * cout + c, v);
        }
    }
}

template <int MR, int NB>
inline void int8Rows(const uint8_t* a, const float* sa, int cin, const Int8Weights& q, const float* b, float* out,
                     int cout, const float* res, int resC, bool relu, bool reluFirst) {
    for (int blk = 0; blk < cout / 8; blk += NB)
        int8Tile<MR, NB>(a, sa, cin, q, b, out, cout, res, resC, blk, relu, reluFirst);
}

// The last n (< N + 1) pixels in one narrower tile.
template <int N, int NB>
inline void int8Tail(int n, const uint8_t* a, const float* sa, int cin, const Int8Weights& q, const float* b,
                     float* out, int cout, const float* res, int resC, bool relu, bool reluFirst) {
    if constexpr (N > 0) {
        if (n == N)
            int8Rows<N, NB>(a, sa, cin, q, b, out, cout, res, resC, relu, reluFirst);
        else
            int8Tail<N - 1, NB>(n, a, sa, cin, q, b, out, cout, res, resC, relu, reluFirst);
    }
}

// Accumulators (MR x NB) fill 12 of the 16 registers.
template <int NB>
constexpr int rowsFor() {
    return NB == 1 ? 12 : NB == 2 ? 6 : 4;
}

template <int NB>
void int8Blocks(const uint8_t* a, const float* sa, int pixels, int cin, const Int8Weights& q, const float* b,
                float* out, int cout, const float* res, int resC, bool relu, bool reluFirst) {
    constexpr int MR = rowsFor<NB>();
    int p = 0;
    for (; p + MR <= pixels; p += MR)
        int8Rows<MR, NB>(a + (size_t)p * cin, sa + p, cin, q, b, out + (size_t)p * cout, cout,
                         res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
    int8Tail<MR - 1, NB>(pixels - p, a + (size_t)p * cin, sa + p, cin, q, b, out + (size_t)p * cout, cout,
                         res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
}

}  // namespace

void pointwiseInt8Avx2(const float* in, int pixels, int cin, const Int8Weights& q, const float* b, float* out, int cout,
                       const float* res, int resC, bool relu, bool reluFirst, uint8_t* work) {
    uint8_t* bytes = work;
    float* scales = reinterpret_cast<float*>(work + size_t(kInt8ChunkPixels) * cin);
    const int blocks = cout / 8;
    for (int p = 0; p < pixels; p += kInt8ChunkPixels) {
        const int n = pixels - p < kInt8ChunkPixels ? pixels - p : kInt8ChunkPixels;
        quantize(in + (size_t)p * cin, n, cin, bytes, scales);
        float* o = out + (size_t)p * cout;
        const float* r = res ? res + (size_t)p * resC : nullptr;
        if (blocks % 3 == 0)
            int8Blocks<3>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
        else if (blocks % 2 == 0)
            int8Blocks<2>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
        else
            int8Blocks<1>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
    }
}

}  // namespace fx::cnn
