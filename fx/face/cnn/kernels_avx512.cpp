// AVX-512 build of the kernels (F, VL, BW, DQ), compiled with those flags and
// used only when the processor and the operating system support them (cpu.cpp).
// A vector holds 16 channels. Channel counts are multiples of 8, so a tensor
// may end in a half vector, which is loaded and stored under a mask. The 1x1
// and the input convolutions read their weights in 16-channel blocks, a 1x1
// convolution to 8 channels in input channel pairs (networkWeights(16)); the
// depthwise weights are the same for every build.
#include <immintrin.h>

#include <cstddef>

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
// 16 lanes, or 8 with the upper 8 zero.
inline __m512 load(const float* p, bool half) { return half ? _mm512_maskz_loadu_ps(kHalf, p) : _mm512_loadu_ps(p); }
inline void store(float* p, __m512 v, bool half) {
    if (half)
        _mm512_mask_storeu_ps(p, kHalf, v);
    else
        _mm512_storeu_ps(p, v);
}
inline __m512 max0(__m512 v) { return _mm512_max_ps(v, _mm512_setzero_ps()); }
inline __m512 fma(__m512 a, __m512 b, __m512 c) { return _mm512_fmadd_ps(a, b, c); }
// A loaded vector that several multiply-adds share: kept in a register, where
// the compiler would otherwise load it again as each one's memory operand.
inline __m512 shared(__m512 v) {
#if defined(__GNUC__)
    __asm__("" : "+v"(v));
#endif
    return v;
}

// ---- 1x1 convolution as a packed matrix multiply -------------------------

// Weights: 16-channel blocks of [cin][16], a last half block of [cin][8].
// MR pixels x NB blocks from block `blk`; with Half the last block is a half.
template <int MR, int NB, bool Half>
inline void pointwiseTile(const float* in, int cin, const float* w, const float* b, float* out, int cout,
                          const float* res, int resC, int blk, bool relu, bool reluFirst) {
    const size_t blockStride = size_t(cin) * 16;
    const float* wb = w + size_t(blk) * blockStride;
    const int col = blk * 16;
    __m512 acc[MR][NB];
    QM_UNROLL
    for (int j = 0; j < NB; ++j) {
        const __m512 bias = load(b + col + 16 * j, Half && j == NB - 1);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) acc[r][j] = bias;
    }
    for (int k = 0; k < cin; ++k) {
        __m512 wv[NB];
        QM_UNROLL
        for (int j = 0; j < NB; ++j)
            wv[j] =
                (Half && j == NB - 1) ? load(wb + j * blockStride + k * 8, true) : load(wb + j * blockStride + k * 16);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) {
            const __m512 a = _mm512_set1_ps(in[r * cin + k]);
            QM_UNROLL
            for (int j = 0; j < NB; ++j) acc[r][j] = fma(a, wv[j], acc[r][j]);
        }
    }
    QM_UNROLL
    for (int r = 0; r < MR; ++r) {
        QM_UNROLL
        for (int j = 0; j < NB; ++j) {
            const int c = col + 16 * j;
            const bool half = Half && j == NB - 1;
            __m512 v = acc[r][j];
            if (relu && reluFirst) v = max0(v);
            if (res && c < resC) v = _mm512_add_ps(v, load(res + r * resC + c, resC - c < 16));
            if (relu && !reluFirst) v = max0(v);
            store(out + r * cout + c, v, half);
        }
    }
}

// Tiles of MR pixels over every output block, NB blocks a tile.
template <int MR, int NB>
inline void pointwiseRows(const float* in, int cin, const float* w, const float* b, float* out, int cout,
                          const float* res, int resC, bool relu, bool reluFirst) {
    const int blocks = (cout + 15) / 16;
    const bool half = cout % 16 != 0;
    int blk = 0;
    for (; blk + NB < blocks; blk += NB)
        pointwiseTile<MR, NB, false>(in, cin, w, b, out, cout, res, resC, blk, relu, reluFirst);
    if (half)
        pointwiseTile<MR, NB, true>(in, cin, w, b, out, cout, res, resC, blk, relu, reluFirst);
    else
        pointwiseTile<MR, NB, false>(in, cin, w, b, out, cout, res, resC, blk, relu, reluFirst);
}

// Accumulators (MR x NB) fill 24 of the 32 registers.
template <int NB>
constexpr int rowsFor() {
    return NB == 1 ? 16 : NB == 2 ? 12 : NB == 3 ? 8 : 6;
}

// The last n (< N + 1) pixels in one narrower tile.
template <int N, int NB>
inline void pointwiseTail(int n, const float* in, int cin, const float* w, const float* b, float* out, int cout,
                          const float* res, int resC, bool relu, bool reluFirst) {
    if constexpr (N > 0) {
        if (n == N)
            pointwiseRows<N, NB>(in, cin, w, b, out, cout, res, resC, relu, reluFirst);
        else
            pointwiseTail<N - 1, NB>(n, in, cin, w, b, out, cout, res, resC, relu, reluFirst);
    }
}

template <int NB>
void pointwiseBlocks(const float* in, int pixels, int cin, const float* w, const float* b, float* out, int cout,
                     const float* res, int resC, bool relu, bool reluFirst) {
    constexpr int MR = rowsFor<NB>();
    int p = 0;
    for (; p + MR <= pixels; p += MR)
        pointwiseRows<MR, NB>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                              res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
    pointwiseTail<MR - 1, NB>(pixels - p, in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                              res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
}

// Eight output channels. The weights hold input channel pairs side by side
// ([cin/2][8][2]), so one 64-bit broadcast of a pixel's two channels feeds all
// 16 lanes: even and odd input channels sum apart, then the neighbours add.
inline __m512 broadcastPair(const float* p) {
    return _mm512_castpd_ps(
        _mm512_broadcastsd_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
}

template <int MR>
inline void pointwiseTile8(const float* in, int cin, const float* w, const float* b, float* out, const float* res,
                           int resC, bool relu, bool reluFirst) {
    __m512 acc[MR];
    QM_UNROLL
    for (int r = 0; r < MR; ++r) acc[r] = _mm512_setzero_ps();
    for (int k = 0; k < cin; k += 2) {
        const __m512 wv = load(w + k * 8);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) acc[r] = fma(broadcastPair(in + r * cin + k), wv, acc[r]);
    }
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14);
    const __m256 bias = _mm256_loadu_ps(b);
    QM_UNROLL
    for (int r = 0; r < MR; ++r) {
        const __m512 sum = _mm512_add_ps(acc[r], _mm512_permute_ps(acc[r], 0xB1));
        __m256 v = _mm256_add_ps(_mm512_castps512_ps256(_mm512_permutexvar_ps(even, sum)), bias);
        if (relu && reluFirst) v = _mm256_max_ps(v, _mm256_setzero_ps());
        if (res && resC > 0) v = _mm256_add_ps(v, _mm256_loadu_ps(res + r * resC));
        if (relu && !reluFirst) v = _mm256_max_ps(v, _mm256_setzero_ps());
        _mm256_storeu_ps(out + r * 8, v);
    }
}

void pointwise8(const float* in, int pixels, int cin, const float* w, const float* b, float* out, const float* res,
                int resC, bool relu, bool reluFirst) {
    constexpr int MR = 16;
    int p = 0;
    for (; p + MR <= pixels; p += MR)
        pointwiseTile8<MR>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * 8, res ? res + (size_t)p * resC : nullptr,
                           resC, relu, reluFirst);
    for (; p + 4 <= pixels; p += 4)
        pointwiseTile8<4>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * 8, res ? res + (size_t)p * resC : nullptr,
                          resC, relu, reluFirst);
    for (; p < pixels; ++p)
        pointwiseTile8<1>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * 8, res ? res + (size_t)p * resC : nullptr,
                          resC, relu, reluFirst);
}

void pointwise(const float* in, int pixels, int cin, const float* w, const float* b, float* out, int cout,
               const float* res, int resC, bool relu, bool reluFirst) {
    const int blocks = (cout + 15) / 16;
    if (cout == 8)
        pointwise8(in, pixels, cin, w, b, out, res, resC, relu, reluFirst);
    else if (blocks % 4 == 0)
        pointwiseBlocks<4>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
    else if (blocks % 3 == 0)
        pointwiseBlocks<3>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
    else if (blocks % 2 == 0)
        pointwiseBlocks<2>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
    else
        pointwiseBlocks<1>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
}

// ---- 3x3 depthwise convolution --------------------------------------------

// Padding before the first row/column: 1 for stride 1; 0 for stride 2 on the
// even sizes the network uses (TensorFlow puts the odd pixel at the end).
// Rows above or below the picture are null and add nothing.

// One output pixel whose taps [Kx0, Kx1) lie inside the row, every channel.
template <int Kx0, int Kx1>
void depthwiseEdge(const float* const rows[3], int c, const float* w, const float* b, int x0, bool relu, float* o) {
    for (int cb = 0; cb < c; cb += 16) {
        const bool half = c - cb < 16;
        __m512 acc = load(b + cb, half);
        QM_UNROLL
        for (int ky = 0; ky < 3; ++ky) {
            if (!rows[ky]) continue;
            QM_UNROLL
            for (int kx = Kx0; kx < Kx1; ++kx)
                acc =
                    fma(load(rows[ky] + (size_t)(x0 + kx) * c + cb, half), load(w + (ky * 3 + kx) * c + cb, half), acc);
        }
        store(o + cb, relu ? max0(acc) : acc, half);
    }
}

// Eight channels, stride 1: a vector holds two neighbouring pixels, so the
// row is read as one run of floats with the nine weights kept in registers.
// Outputs [first, first + 2 * pairs).
inline void depthwisePairs(const float* const rows[3], const float* w, const float* b, bool relu, int first, int pairs,
                           float* orow) {
    __m512 wk[9];
    QM_UNROLL
    for (int k = 0; k < 9; ++k) wk[k] = _mm512_broadcast_f32x8(_mm256_loadu_ps(w + k * 8));
    const __m512 bias = _mm512_broadcast_f32x8(_mm256_loadu_ps(b));
    int i = 0;
    for (; i + 4 <= pairs; i += 4) {
        const int ox = first + 2 * i;
        __m512 a[4] = {bias, bias, bias, bias};
        QM_UNROLL
        for (int ky = 0; ky < 3; ++ky) {
            if (!rows[ky]) continue;
            const float* p = rows[ky] + (size_t)(ox - 1) * 8;
            __m512 in[9];
            QM_UNROLL
            for (int j = 0; j < 9; ++j) in[j] = j % 2 == 0 ? shared(load(p + j * 8)) : load(p + j * 8);
            QM_UNROLL
            for (int kx = 0; kx < 3; ++kx) {
                QM_UNROLL
                for (int q = 0; q < 4; ++q) a[q] = fma(in[kx + 2 * q], wk[ky * 3 + kx], a[q]);
            }
        }
        QM_UNROLL
        for (int q = 0; q < 4; ++q) _mm512_storeu_ps(orow + (size_t)(ox + 2 * q) * 8, relu ? max0(a[q]) : a[q]);
    }
    for (; i < pairs; ++i) {
        const int ox = first + 2 * i;
        __m512 a = bias;
        QM_UNROLL
        for (int ky = 0; ky < 3; ++ky) {
            if (!rows[ky]) continue;
            const float* p = rows[ky] + (size_t)(ox - 1) * 8;
            QM_UNROLL
            for (int kx = 0; kx < 3; ++kx) a = fma(load(p + kx * 8), wk[ky * 3 + kx], a);
        }
        _mm512_storeu_ps(orow + (size_t)ox * 8, relu ? max0(a) : a);
    }
}

// One channel block (16, or 8 under the half mask) of the interior outputs
// [ox, ox + 4 * groups): the nine weights stay in registers, and four outputs
// at a time share the loads of their overlapping columns. Present: bit k set
// when input row k lies inside the picture.
template <int Stride, int Present, bool Half>
void depthwiseBlock(const float* const rows[3], int c, int cb, const float* w, const float* b, bool relu, int ox,
                    int groups, float* orow) {
    constexpr int pad = Stride == 1 ? 1 : 0;
    __m512 wk[9];
    QM_UNROLL
    for (int k = 0; k < 9; ++k) wk[k] = load(w + k * c + cb, Half);
    const __m512 bias = load(b + cb, Half);
    int g = 0;
    if (Stride == 1) {
        // Eight outputs at a time where they fit: more sums in flight.
        for (; g + 2 <= groups; g += 2, ox += 8) {
            __m512 a[8];
            QM_UNROLL
            for (int q = 0; q < 8; ++q) a[q] = bias;
            QM_UNROLL
            for (int ky = 0; ky < 3; ++ky) {
                if (!((Present >> ky) & 1)) continue;
                const float* p = rows[ky] + (size_t)(ox - 1) * c + cb;
                __m512 in[10];
                QM_UNROLL
                for (int k = 0; k < 10; ++k) in[k] = shared(load(p + (size_t)k * c, Half));
                QM_UNROLL
                for (int kx = 0; kx < 3; ++kx) {
                    QM_UNROLL
                    for (int q = 0; q < 8; ++q) a[q] = fma(in[q + kx], wk[ky * 3 + kx], a[q]);
                }
            }
            float* o = orow + (size_t)ox * c + cb;
            QM_UNROLL
            for (int q = 0; q < 8; ++q) store(o + (size_t)q * c, relu ? max0(a[q]) : a[q], Half);
        }
    }
    for (; g < groups; ++g, ox += 4) {
        __m512 a0 = bias, a1 = bias, a2 = bias, a3 = bias;
        QM_UNROLL
        for (int ky = 0; ky < 3; ++ky) {
            if (!((Present >> ky) & 1)) continue;
            const float* p = rows[ky] + (size_t)(ox * Stride - pad) * c + cb;
            const __m512 w0 = wk[ky * 3], w1 = wk[ky * 3 + 1], w2 = wk[ky * 3 + 2];
            if (Stride == 1) {
                const __m512 i0 = load(p, Half), i1 = shared(load(p + c, Half)), i2 = shared(load(p + 2 * c, Half));
                const __m512 i3 = shared(load(p + 3 * c, Half)), i4 = shared(load(p + 4 * c, Half));
                const __m512 i5 = load(p + 5 * c, Half);
                a0 = fma(i0, w0, a0);
                a1 = fma(i1, w0, a1);
                a2 = fma(i2, w0, a2);
                a3 = fma(i3, w0, a3);
                a0 = fma(i1, w1, a0);
                a1 = fma(i2, w1, a1);
                a2 = fma(i3, w1, a2);
                a3 = fma(i4, w1, a3);
                a0 = fma(i2, w2, a0);
                a1 = fma(i3, w2, a1);
                a2 = fma(i4, w2, a2);
                a3 = fma(i5, w2, a3);
            } else {
                __m512 in9[9];
                QM_UNROLL
                for (int k = 0; k < 9; ++k)
                    in9[k] = k % 2 == 0 ? shared(load(p + (size_t)k * c, Half)) : load(p + (size_t)k * c, Half);
                a0 = fma(in9[0], w0, fma(in9[1], w1, fma(in9[2], w2, a0)));
                a1 = fma(in9[2], w0, fma(in9[3], w1, fma(in9[4], w2, a1)));
                a2 = fma(in9[4], w0, fma(in9[5], w1, fma(in9[6], w2, a2)));
                a3 = fma(in9[6], w0, fma(in9[7], w1, fma(in9[8], w2, a3)));
            }
        }
        float* o = orow + (size_t)ox * c + cb;
        if (relu) {
            a0 = max0(a0);
            a1 = max0(a1);
            a2 = max0(a2);
            a3 = max0(a3);
        }
        store(o, a0, Half);
        store(o + c, a1, Half);
        store(o + 2 * c, a2, Half);
        store(o + 3 * c, a3, Half);
    }
}

// Strips of 32 outputs, every channel block of one before the next, so that
// the strip's input columns stay in the first-level cache.
template <int Stride, int Present>
void depthwiseBlocks(const float* const rows[3], int c, const float* w, const float* b, bool relu, int ox, int groups,
                     float* orow) {
    constexpr int kStrip = 8;
    for (int g = 0; g < groups; g += kStrip, ox += 4 * kStrip) {
        const int n = groups - g < kStrip ? groups - g : kStrip;
        int cb = 0;
        for (; cb + 16 <= c; cb += 16) depthwiseBlock<Stride, Present, false>(rows, c, cb, w, b, relu, ox, n, orow);
        if (cb < c) depthwiseBlock<Stride, Present, true>(rows, c, cb, w, b, relu, ox, n, orow);
    }
}

template <int Stride>
void depthwiseQuads(const float* const rows[3], int c, const float* w, const float* b, bool relu, int ox, int groups,
                    float* orow) {
    // The middle row always lies inside (stride 1: the output's own row;
    // stride 2: row 2y + 1 of an even height).
    switch ((rows[0] ? 1 : 0) | 2 | (rows[2] ? 4 : 0)) {
    case 7:
        depthwiseBlocks<Stride, 7>(rows, c, w, b, relu, ox, groups, orow);
        break;
    case 6:
        depthwiseBlocks<Stride, 6>(rows, c, w, b, relu, ox, groups, orow);
        break;
    case 3:
        depthwiseBlocks<Stride, 3>(rows, c, w, b, relu, ox, groups, orow);
        break;
    default:
        depthwiseBlocks<Stride, 2>(rows, c, w, b, relu, ox, groups, orow);
        break;
    }
}

inline void depthwiseRow(const float* in, int ih, int iw, int c, const float* w, const float* b, int oy, int stride,
                         bool relu, float* orow) {
    const int pad = stride == 1 ? 1 : 0;
    const int ow = stride == 1 ? iw : iw / 2;
    const int y0 = oy * stride - pad;
    const float* rows[3];
    for (int k = 0; k < 3; ++k) {
        const int y = y0 + k;
        rows[k] = (y >= 0 && y < ih) ? in + (size_t)y * iw * c : nullptr;
    }
    // Interior outputs: those whose three columns all lie inside the row.
    const int first = stride == 1 ? 1 : 0;
    const int last = stride == 1 ? ow - 2 : (iw - 3) / 2;  // inclusive
    auto edge = [&](int ox) {
        const int x0 = ox * stride - pad;
        float* o = orow + (size_t)ox * c;
        if (x0 < 0 && iw - x0 < 3)  // a row of one pixel
            depthwiseEdge<1, 2>(rows, c, w, b, x0, relu, o);
        else if (x0 < 0)
            depthwiseEdge<1, 3>(rows, c, w, b, x0, relu, o);
        else if (iw - x0 == 1)
            depthwiseEdge<0, 1>(rows, c, w, b, x0, relu, o);
        else if (iw - x0 == 2)
            depthwiseEdge<0, 2>(rows, c, w, b, x0, relu, o);
        else
            depthwiseEdge<0, 3>(rows, c, w, b, x0, relu, o);
    };
    int ox = 0;
    for (; ox < first && ox < ow; ++ox) edge(ox);
    if (c == 8 && stride == 1 && last > first) {
        const int pairs = (last + 1 - first) / 2;
        depthwisePairs(rows, w, b, relu, first, pairs, orow);
        ox = first + 2 * pairs;
    } else if (last >= first) {
        const int groups = (last + 1 - first) / 4;
        if (stride == 1)
            depthwiseQuads<1>(rows, c, w, b, relu, first, groups, orow);
        else
            depthwiseQuads<2>(rows, c, w, b, relu, first, groups, orow);
        ox = first + 4 * groups;
    }
    for (; ox < ow; ++ox) edge(ox);
}

void depthwise(const float* in, int ih, int iw, int c, const float* w, const float* b, float* out, int stride,
               bool relu, int y0, int y1) {
    const int ow = stride == 1 ? iw : iw / 2;
    for (int oy = y0; oy < y1; ++oy) depthwiseRow(in, ih, iw, c, w, b, oy, stride, relu, out + (size_t)oy * ow * c);
}

// Depthwise then 1x1 convolution, a few rows at a time through `scratch`, so
// the depthwise result never leaves the cache.
void depthwisePointwise(const float* in, int ih, int iw, int cin, const float* dw, const float* db, int stride,
                        const float* pw, const float* pb, float* out, int cout, const float* res, int resC, bool relu,
                        bool reluFirst, float* scratch, int y0, int y1) {
    const int ow = stride == 1 ? iw : iw / 2;
    const int chunk = depthwiseChunkRows(ow);
    for (int oy = y0; oy < y1; oy += chunk) {
        const int rows = y1 - oy < chunk ? y1 - oy : chunk;
        for (int r = 0; r < rows; ++r)
            depthwiseRow(in, ih, iw, cin, dw, db, oy + r, stride, false, scratch + (size_t)r * ow * cin);
        const size_t first = (size_t)oy * ow;
        pointwise(scratch, rows * ow, cin, pw, pb, out + first * cout, cout, res ? res + first * resC : nullptr, resC,
                  relu, reluFirst);
    }
}

// ---- input convolution ------------------------------------------------------

// P neighbouring output pixels of up to two 16-channel blocks (the second may
// be a half): each weight vector loaded once serves P pixels. Weights
// [cout/16][9][3][16], a half block [9][3][8]. Checked: taps right of the row
// are skipped.
template <int P, bool Checked>
inline void conv3x3s2Pixels(const float* in, int ih, int iw, const float* w, const float* b, float* out, int cout,
                            bool relu, int oy, int ox, int blk, int blocks, bool half) {
    __m512 acc[P][2];
    const int col = blk * 16;
    QM_UNROLL
    for (int j = 0; j < 2; ++j) {
        const __m512 bias = j < blocks ? load(b + col + 16 * j, half && j == blocks - 1) : _mm512_setzero_ps();
        QM_UNROLL
        for (int q = 0; q < P; ++q) acc[q][j] = bias;
    }
    for (int ky = 0; ky < 3; ++ky) {
        const int y = oy * 2 + ky;
        if (y >= ih) continue;
        const float* row = in + ((size_t)y * iw + (size_t)ox * 2) * 3;
        for (int kx = 0; kx < 3; ++kx) {
            QM_UNROLL
            for (int ci = 0; ci < 3; ++ci) {
                const int tap = (ky * 3 + kx) * 3 + ci;
                __m512 wv[2];
                QM_UNROLL
                for (int j = 0; j < 2; ++j) {
                    const bool h = half && j == blocks - 1;
                    wv[j] =
                        j < blocks ? load(w + (size_t)(blk + j) * 432 + tap * (h ? 8 : 16), h) : _mm512_setzero_ps();
                }
                QM_UNROLL
                for (int q = 0; q < P; ++q) {
                    const bool inside = !Checked || (ox + q) * 2 + kx < iw;
                    const __m512 a = _mm512_set1_ps(inside ? row[(q * 2 + kx) * 3 + ci] : 0.0f);
                    QM_UNROLL
                    for (int j = 0; j < 2; ++j) acc[q][j] = fma(a, wv[j], acc[q][j]);
                }
            }
        }
    }
    QM_UNROLL
    for (int q = 0; q < P; ++q) {
        float* o = out + ((size_t)oy * (iw / 2) + ox + q) * cout + col;
        QM_UNROLL
        for (int j = 0; j < 2; ++j) {
            if (j >= blocks) break;
            const __m512 v = relu ? max0(acc[q][j]) : acc[q][j];
            store(o + 16 * j, v, half && j == blocks - 1);
        }
    }
}

void conv3x3s2(const float* in, int ih, int iw, const float* w, const float* b, float* out, int cout, bool relu, int y0,
               int y1) {
    constexpr int P = 12;
    const int ow = iw / 2;
    const int totalBlocks = (cout + 15) / 16;
    // Outputs whose three columns lie inside the row need no checks.
    const int inner = (iw - 1) / 2;
    for (int oy = y0; oy < y1; ++oy) {
        for (int blk = 0; blk < totalBlocks; blk += 2) {
            const int blocks = totalBlocks - blk < 2 ? totalBlocks - blk : 2;
            const bool half = cout % 16 != 0 && blk + blocks == totalBlocks;
            int ox = 0;
            for (; ox + P <= inner; ox += P)
                conv3x3s2Pixels<P, false>(in, ih, iw, w, b, out, cout, relu, oy, ox, blk, blocks, half);
            for (; ox < inner; ++ox)
                conv3x3s2Pixels<1, false>(in, ih, iw, w, b, out, cout, relu, oy, ox, blk, blocks, half);
            for (; ox < ow; ++ox)
                conv3x3s2Pixels<1, true>(in, ih, iw, w, b, out, cout, relu, oy, ox, blk, blocks, half);
        }
    }
}

// ---- pooling and upsampling -------------------------------------------------

void maxpool2x2(const float* in, int ih, int iw, int c, float* out) {
    const int oh = ih / 2, ow = iw / 2;
    for (int oy = 0; oy < oh; ++oy) {
        const float* r0 = in + (size_t)(2 * oy) * iw * c;
        const float* r1 = r0 + (size_t)iw * c;
        float* o = out + (size_t)oy * ow * c;
        for (int ox = 0; ox < ow; ++ox) {
            for (int cb = 0; cb < c; cb += 16) {
                const bool half = c - cb < 16;
                const size_t i = (size_t)(2 * ox) * c + cb;
                const __m512 m = _mm512_max_ps(_mm512_max_ps(load(r0 + i, half), load(r0 + i + c, half)),
                                               _mm512_max_ps(load(r1 + i, half), load(r1 + i + c, half)));
                store(o + (size_t)ox * c + cb, m, half);
            }
        }
    }
}

void upsample2x(const float* in, int ih, int iw, int c, float* out) {
    const __m512 near = _mm512_set1_ps(0.75f), far = _mm512_set1_ps(0.25f);
    const int ow = iw * 2;
    for (int oy = 0; oy < ih * 2; ++oy) {
        const int y = oy / 2;
        const int yn = (oy & 1) ? (y + 1 < ih ? y + 1 : y) : (y > 0 ? y - 1 : 0);
        const float* r0 = in + (size_t)y * iw * c;
        const float* r1 = in + (size_t)yn * iw * c;
        float* o = out + (size_t)oy * ow * c;
        for (int ox = 0; ox < ow; ++ox) {
            const int x = ox / 2;
            const int xn = (ox & 1) ? (x + 1 < iw ? x + 1 : x) : (x > 0 ? x - 1 : 0);
            for (int cb = 0; cb < c; cb += 16) {
                const bool half = c - cb < 16;
                // Same operation order as the other builds: (near*a + far*b) rounded apart.
                const __m512 a = _mm512_add_ps(_mm512_mul_ps(near, load(r0 + (size_t)x * c + cb, half)),
                                               _mm512_mul_ps(far, load(r0 + (size_t)xn * c + cb, half)));
                const __m512 d = _mm512_add_ps(_mm512_mul_ps(near, load(r1 + (size_t)x * c + cb, half)),
                                               _mm512_mul_ps(far, load(r1 + (size_t)xn * c + cb, half)));
                store(o + (size_t)ox * c + cb, _mm512_add_ps(_mm512_mul_ps(near, a), _mm512_mul_ps(far, d)), half);
            }
        }
    }
}

}  // namespace

const Kernels& kernelsAvx512() {
    static const Kernels k{conv3x3s2, depthwise, pointwise, depthwisePointwise, maxpool2x2, upsample2x, 16};
    return k;
}

}  // namespace fx::cnn
