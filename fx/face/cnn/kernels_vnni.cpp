// 8-bit 1x1 convolution for processors with AVX-512 VNNI, compiled with those
// flags and used only when the processor has them (cpu.cpp). Each pixel's
// inputs are scaled to -127..127 by their largest magnitude and stored as
// unsigned bytes around 128; vpdpbusd multiplies them with the weights' signed
// bytes four at a time into 32-bit sums, which the two scales turn back into
// floats. Rounding each input to 1/254 of the pixel's largest one costs far
// less accuracy than the detector's thresholds allow (tests/detector).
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
#define QM_UNROLL _Pragma("GCC unroll 32")
#else
#define QM_UNROLL
#endif

constexpr __mmask16 kHalf = 0x00FF;

inline __m512 load(const float* p) { return _mm512_loadu_ps(p); }
inline __m512 load(const float* p, bool half) { return half ? _mm512_maskz_loadu_ps(kHalf, p) : _mm512_loadu_ps(p); }
inline void store(float* p, __m512 v, bool half) {
    if (half)
        _mm512_mask_storeu_ps(p, kHalf, v);
    else
        _mm512_storeu_ps(p, v);
}
inline __m512 max0(__m512 v) { return _mm512_max_ps(v, _mm512_setzero_ps()); }

// acc + the dot products of a's unsigned and b's signed bytes, four a lane.
inline __m512i dotBytes(__m512i acc, __m512i a, __m512i b) {
#if defined(__GNUC__) && !defined(__clang__)
    // GCC 12 keeps the accumulators of a tile of these intrinsics in memory;
    // the instruction written out lets them stay in registers.
    __asm__("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b));
    return acc;
#else
    return _mm512_dpbusd_epi32(acc, a, b);
#endif
}

// Lanes [0, h) of every 2h-group of a and of b, then lanes [h, 2h): the two
// index vectors of one halving step (h = 8, 4, 2, 1).
struct Halving {
    __m512i lo, hi;
};
inline Halving halving(int h) {
    alignas(64) int32_t lo[16], hi[16];
    for (int i = 0; i < 16; ++i) {
        const int group = i / h, lane = i % h;  // a's groups first, then b's
        const int base = (group < 8 / h ? 0 : 16) + (group % (8 / h)) * 2 * h;
        lo[i] = base + lane;
        hi[i] = base + h + lane;
    }
    return {_mm512_load_si512(lo), _mm512_load_si512(hi)};
}
inline __m512 halve(__m512 a, __m512 b, const Halving& s) {
    return _mm512_max_ps(_mm512_permutex2var_ps(a, s.lo, b), _mm512_permutex2var_ps(a, s.hi, b));
}

// Bytes (around 128) and scale of `pixels` rows of `cin` floats (cin a
// multiple of 8), 16 pixels at a time.
void quantize(const float* in, int pixels, int cin, uint8_t* q, float* scale) {
    const __m512 magnitude = _mm512_castsi512_ps(_mm512_set1_epi32(0x7FFFFFFF));
    const __m512 zero = _mm512_set1_ps(128.0f);
    const int full = cin / 16 * 16;
    // The 16 pixels' largest magnitudes as the lanes of one vector: halving
    // steps pair the lanes of two vectors, 15 steps in all.
    static const Halving h8 = halving(8), h4 = halving(4), h2 = halving(2), h1 = halving(1);
    alignas(64) float inverse[16];
    for (int p0 = 0; p0 < pixels; p0 += 16) {
        const int n = pixels - p0 < 16 ? pixels - p0 : 16;
        // Past the last pixel the last one again.
        auto largest = [&](int i) {
            const float* x = in + (size_t)(p0 + (i < n ? i : n - 1)) * cin;
            __m512 m = _mm512_setzero_ps();
            for (int k = 0; k < cin; k += 16) m = _mm512_max_ps(m, _mm512_and_ps(load(x + k, k == full), magnitude));
            return m;
        };
        __m512 quarter[4];
        for (int j = 0; j < 4; ++j)
            quarter[j] = halve(halve(largest(4 * j), largest(4 * j + 1), h8),
                               halve(largest(4 * j + 2), largest(4 * j + 3), h8), h4);
        const __m512 top = halve(halve(quarter[0], quarter[1], h2), halve(quarter[2], quarter[3], h2), h1);
        const __mmask16 some = _mm512_cmp_ps_mask(top, _mm512_setzero_ps(), _CMP_GT_OQ);
        _mm512_store_ps(inverse, _mm512_maskz_div_ps(some, _mm512_set1_ps(127.0f), top));
        _mm512_mask_storeu_ps(scale + p0, __mmask16((1u << n) - 1), _mm512_mul_ps(top, _mm512_set1_ps(1.0f / 127.0f)));
        for (int i = 0; i < n; ++i) {
            const float* x = in + (size_t)(p0 + i) * cin;
            const __m512 inv = _mm512_set1_ps(inverse[i]);
            uint8_t* o = q + (size_t)(p0 + i) * cin;
            int k = 0;
            // Narrowed in registers: the narrowing store is slow on some processors.
            for (; k < full; k += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                                 _mm512_cvtusepi32_epi8(_mm512_cvtps_epi32(_mm512_fmadd_ps(load(x + k), inv, zero))));
            if (k < cin)
                _mm_storel_epi64(
                    reinterpret_cast<__m128i*>(o + k),
                    _mm512_cvtusepi32_epi8(_mm512_cvtps_epi32(_mm512_fmadd_ps(load(x + k, true), inv, zero))));
        }
    }
}

// MR pixels x NB blocks of 16 outputs from block `blk`; with Half the last
// block has 8 outputs. Weights [blocks][cin/4][16][4].
template <int MR, int NB, bool Half>
inline void int8Tile(const uint8_t* a, const float* sa, int cin, const Int8Weights& q, const float* b, float* out,
                     int cout, const float* res, int resC, int blk, bool relu, bool reluFirst) {
    const size_t blockBytes = size_t(cin) * 16;
    const int8_t* wb = q.w + size_t(blk) * blockBytes;
    const int col = blk * 16;
    __m512i acc[MR][NB];
    QM_UNROLL
    for (int j = 0; j < NB; ++j) {
        const __m512i z = _mm512_loadu_si512(q.zeroSum + col + 16 * j);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) acc[r][j] = z;
    }
    for (int k = 0; k < cin; k += 4) {
        __m512i wv[NB];
        QM_UNROLL
        for (int j = 0; j < NB; ++j) wv[j] = _mm512_loadu_si512(wb + j * blockBytes + k * 16);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) {
            int32_t four;
            std::memcpy(&four, a + r * cin + k, 4);
            const __m512i av = _mm512_set1_epi32(four);
            QM_UNROLL
            for (int j = 0; j < NB; ++j) acc[r][j] = dotBytes(acc[r][j], av, wv[j]);
        }
    }
    __m512 scale[NB], bias[NB];
    QM_UNROLL
    for (int j = 0; j < NB; ++j) {
        scale[j] = _mm512_loadu_ps(q.scale + col + 16 * j);
        bias[j] = load(b + col + 16 * j, Half && j == NB - 1);
    }
    QM_UNROLL
    for (int r = 0; r < MR; ++r) {
        const __m512 s = _mm512_set1_ps(sa[r]);
        QM_UNROLL
        for (int j = 0; j < NB; ++j) {
            const int c = col + 16 * j;
            __m512 v = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[r][j]), _mm512_mul_ps(s, scale[j]), bias[j]);
            if (relu && reluFirst) v = max0(v);
            if (res && c < resC) v = _mm512_add_ps(v, load(res + r * resC + c, resC - c < 16));
            if (relu && !reluFirst) v = max0(v);
            store(out + r * cout + c, v, Half && j == NB - 1);
        }
    }
}

template <int MR, int NB>
inline void int8Rows(const uint8_t* a, const float* sa, int cin, const Int8Weights& q, const float* b, float* out,
                     int cout, const float* res, int resC, bool relu, bool reluFirst) {
    const int blocks = (cout + 15) / 16;
    int blk = 0;
    for (; blk + NB < blocks; blk += NB)
        int8Tile<MR, NB, false>(a, sa, cin, q, b, out, cout, res, resC, blk, relu, reluFirst);
    if (cout % 16 != 0)
        int8Tile<MR, NB, true>(a, sa, cin, q, b, out, cout, res, resC, blk, relu, reluFirst);
    else
        int8Tile<MR, NB, false>(a, sa, cin, q, b, out, cout, res, resC, blk, relu, reluFirst);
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

// Accumulators (MR x NB) fill 24 of the 32 registers.
template <int NB>
constexpr int rowsFor() {
    return NB == 1 ? 16 : NB == 2 ? 12 : NB == 3 ? 8 : 6;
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

void pointwiseInt8Avx512(const float* in, int pixels, int cin, const Int8Weights& q, const float* b, float* out,
                         int cout, const float* res, int resC, bool relu, bool reluFirst, uint8_t* work) {
    uint8_t* bytes = work;
    float* scales = reinterpret_cast<float*>(work + size_t(kInt8ChunkPixels) * cin);
    const int blocks = (cout + 15) / 16;
    for (int p = 0; p < pixels; p += kInt8ChunkPixels) {
        const int n = pixels - p < kInt8ChunkPixels ? pixels - p : kInt8ChunkPixels;
        quantize(in + (size_t)p * cin, n, cin, bytes, scales);
        float* o = out + (size_t)p * cout;
        const float* r = res ? res + (size_t)p * resC : nullptr;
        if (blocks % 4 == 0)
            int8Blocks<4>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
        else if (blocks % 3 == 0)
            int8Blocks<3>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
        else if (blocks % 2 == 0)
            int8Blocks<2>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
        else
            int8Blocks<1>(bytes, scales, n, cin, q, b, o, cout, r, resC, relu, reluFirst);
    }
}

}  // namespace fx::cnn
