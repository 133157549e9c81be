// Kernel bodies shared by the SSE2 and the AVX2/FMA builds. Included once by
// kernels_sse2.cpp and once by kernels_avx2.cpp, each defining the vector type
// V (8 floats) and the tile shape; everything here has internal linkage so the
// two builds never mix.
//
// Needs before inclusion: struct V with static load/store/zero/set1, and
// free functions madd(a, b, acc), add, vmul, vmax, max0, shared (a loaded
// vector several multiply-adds use, kept in registers); constants kRows,
// kBlocks (tile of the 1x1 convolution), kRowsNarrow (its tile for 8 outputs)
// and kConvPixels (pixels a step of the input convolution).

namespace {

using std::size_t;

// The tiles' small loops must unroll for the accumulators to stay in registers.
#if defined(__clang__)
#define QM_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define QM_UNROLL _Pragma("GCC unroll 16")
#else
#define QM_UNROLL
#endif

// ---- 1x1 convolution as a packed matrix multiply -------------------------

template <int MR, int NB>
inline void pointwiseTile(const float* in, int cin, const float* w, int wStride, const float* b, float* out, int cout,
                          const float* res, int resC, int col, bool relu, bool reluFirst) {
    V acc[MR][NB];
    QM_UNROLL
    for (int j = 0; j < NB; ++j) {
        V bias = V::load(b + col + 8 * j);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) acc[r][j] = bias;
    }
    for (int k = 0; k < cin; ++k) {
        V wv[NB];
        QM_UNROLL
        for (int j = 0; j < NB; ++j) wv[j] = V::load(w + j * wStride + k * 8);
        QM_UNROLL
        for (int r = 0; r < MR; ++r) {
            V a = V::set1(in[r * cin + k]);
            QM_UNROLL
            for (int j = 0; j < NB; ++j) acc[r][j] = madd(a, wv[j], acc[r][j]);
        }
    }
    QM_UNROLL
    for (int r = 0; r < MR; ++r) {
        QM_UNROLL
        for (int j = 0; j < NB; ++j) {
            int c = col + 8 * j;
            V v = acc[r][j];
            bool addRes = res && c < resC;
            if (relu && reluFirst) v = max0(v);
            if (addRes) v = add(v, V::load(res + r * resC + c));
            if (relu && !reluFirst) v = max0(v);
            V::store(out + r * cout + c, v);
        }
    }
}

template <int MR>
inline void pointwiseRows(const float* in, int cin, const float* w, const float* b, float* out, int cout,
                          const float* res, int resC, bool relu, bool reluFirst) {
    const int blocks = cout / 8;
    const int wStride = cin * 8;
    int blk = 0;
    for (; blk + kBlocks <= blocks; blk += kBlocks)
        pointwiseTile<MR, kBlocks>(in, cin, w + blk * wStride, wStride, b, out, cout, res, resC, blk * 8, relu,
                                   reluFirst);
    for (; blk < blocks; ++blk)
        pointwiseTile<MR, 1>(in, cin, w + blk * wStride, wStride, b, out, cout, res, resC, blk * 8, relu, reluFirst);
}

// The last n (< N + 1) pixels in one narrower tile.
template <int N>
inline void pointwiseTail(int n, const float* in, int cin, const float* w, const float* b, float* out, int cout,
                          const float* res, int resC, bool relu, bool reluFirst) {
    if constexpr (N > 0) {
        if (n == N)
            pointwiseRows<N>(in, cin, w, b, out, cout, res, resC, relu, reluFirst);
        else
            pointwiseTail<N - 1>(n, in, cin, w, b, out, cout, res, resC, relu, reluFirst);
    }
}

template <int MR>
void pointwiseAll(const float* in, int pixels, int cin, const float* w, const float* b, float* out, int cout,
                  const float* res, int resC, bool relu, bool reluFirst) {
    int p = 0;
    for (; p + MR <= pixels; p += MR)
        pointwiseRows<MR>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                          res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
    pointwiseTail<MR - 1>(pixels - p, in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                          res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
}

void pointwise(const float* in, int pixels, int cin, const float* w, const float* b, float* out, int cout,
               const float* res, int resC, bool relu, bool reluFirst) {
    // One output block leaves accumulators free for more pixels a tile.
    if (cout == 8)
        pointwiseAll<kRowsNarrow>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
    else
        pointwiseAll<kRows>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
}

// ---- 3x3 depthwise convolution --------------------------------------------

// Padding before the first row/column: 1 for stride 1; 0 for stride 2 on the
// even sizes the network uses (TensorFlow puts the odd pixel at the end).
// One output pixel (any position; taps outside the picture are skipped).
inline V depthwiseAt(const float* const rows[3], int iw, int c, int cb, const V wk[9], V bias, int x0) {
    V acc = bias;
    for (int ky = 0; ky < 3; ++ky) {
        if (!rows[ky]) continue;
        for (int kx = 0; kx < 3; ++kx) {
            const int x = x0 + kx;
            if (x >= 0 && x < iw) acc = madd(V::load(rows[ky] + (size_t)x * c + cb), wk[ky * 3 + kx], acc);
        }
    }
    return acc;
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
    const bool full = rows[0] && rows[1] && rows[2];
    // Interior outputs: those whose three columns all lie inside the row.
    const int first = stride == 1 ? 1 : 0;
    const int last = stride == 1 ? ow - 2 : (iw - 3) / 2;  // inclusive
    // Pixels outer, channel blocks inner: a few neighbouring pixels' channels
    // stay in L1 while the weights (9 x c floats) are reloaded from it.
    auto edge = [&](int ox) {
        for (int cb = 0; cb < c; cb += 8) {
            V wk[9];
            QM_UNROLL
            for (int k = 0; k < 9; ++k) wk[k] = V::load(w + k * c + cb);
            V v = depthwiseAt(rows, iw, c, cb, wk, V::load(b + cb), ox * stride - pad);
            V::store(orow + (size_t)ox * c + cb, relu ? max0(v) : v);
        }
    };
    int ox = 0;
    for (; ox < first; ++ox) edge(ox);
    if (full) {
        // Four outputs at a time share the loads of their overlapping columns.
        for (; ox + 3 <= last; ox += 4) {
            for (int cb = 0; cb < c; cb += 8) {
                const V bias = V::load(b + cb);
                V a0 = bias, a1 = bias, a2 = bias, a3 = bias;
                QM_UNROLL
                for (int ky = 0; ky < 3; ++ky) {
                    const float* p = rows[ky] + (size_t)(ox * stride - pad) * c + cb;
                    const V w0 = V::load(w + (ky * 3) * c + cb);
                    const V w1 = V::load(w + (ky * 3 + 1) * c + cb);
                    const V w2 = V::load(w + (ky * 3 + 2) * c + cb);
                    if (stride == 1) {
                        const V i0 = V::load(p), i1 = shared(V::load(p + c)), i2 = shared(V::load(p + 2 * c));
                        const V i3 = shared(V::load(p + 3 * c)), i4 = shared(V::load(p + 4 * c));
                        const V i5 = V::load(p + 5 * c);
                        a0 = madd(i0, w0, a0);
                        a1 = madd(i1, w0, a1);
                        a2 = madd(i2, w0, a2);
                        a3 = madd(i3, w0, a3);
                        a0 = madd(i1, w1, a0);
                        a1 = madd(i2, w1, a1);
                        a2 = madd(i3, w1, a2);
                        a3 = madd(i4, w1, a3);
                        a0 = madd(i2, w2, a0);
                        a1 = madd(i3, w2, a1);
                        a2 = madd(i4, w2, a2);
                        a3 = madd(i5, w2, a3);
                    } else {
                        V in9[9];
                        QM_UNROLL
                        for (int k = 0; k < 9; ++k)
                            in9[k] = k % 2 == 0 ? shared(V::load(p + (size_t)k * c)) : V::load(p + (size_t)k * c);
                        a0 = madd(in9[0], w0, madd(in9[1], w1, madd(in9[2], w2, a0)));
                        a1 = madd(in9[2], w0, madd(in9[3], w1, madd(in9[4], w2, a1)));
                        a2 = madd(in9[4], w0, madd(in9[5], w1, madd(in9[6], w2, a2)));
                        a3 = madd(in9[6], w0, madd(in9[7], w1, madd(in9[8], w2, a3)));
                    }
                }
                float* o = orow + (size_t)ox * c + cb;
                if (relu) {
                    a0 = max0(a0);
                    a1 = max0(a1);
                    a2 = max0(a2);
                    a3 = max0(a3);
                }
                V::store(o, a0);
                V::store(o + c, a1);
                V::store(o + 2 * c, a2);
                V::store(o + 3 * c, a3);
            }
        }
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

// P neighbouring output pixels of up to four output blocks: each weight
// vector loaded once serves P pixels.
template <int P>
inline void conv3x3s2Pixels(const float* in, int ih, int iw, const float* w, const float* b, float* out, int cout,
                            bool relu, int oy, int ox, int cb, int blocks) {
    V acc[P][4];
    QM_UNROLL
    for (int q = 0; q < P; ++q) QM_UNROLL
    for (int j = 0; j < 4; ++j) acc[q][j] = j < blocks ? V::load(b + cb + 8 * j) : V::set1(0.0f);
    for (int ky = 0; ky < 3; ++ky) {
        const int y = oy * 2 + ky;
        if (y >= ih) continue;
        for (int kx = 0; kx < 3; ++kx) {
            const float* wk = w + (size_t)cb * 27 + (ky * 3 + kx) * 24;
            bool inside[P];
            QM_UNROLL
            for (int q = 0; q < P; ++q) inside[q] = (ox + q) * 2 + kx < iw;
            QM_UNROLL
            for (int ci = 0; ci < 3; ++ci) {
                V a[P];
                QM_UNROLL
                for (int q = 0; q < P; ++q)
                    a[q] = V::set1(inside[q] ? in[((size_t)y * iw + (ox + q) * 2 + kx) * 3 + ci] : 0.0f);
                QM_UNROLL
                for (int j = 0; j < 4; ++j) {
                    if (j >= blocks) break;
                    const V wv = V::load(wk + ci * 8 + j * 216);
                    QM_UNROLL
                    for (int q = 0; q < P; ++q) acc[q][j] = madd(a[q], wv, acc[q][j]);
                }
            }
        }
    }
    QM_UNROLL
    for (int q = 0; q < P; ++q) {
        float* o = out + ((size_t)oy * (iw / 2) + ox + q) * cout + cb;
        QM_UNROLL
        for (int j = 0; j < 4; ++j) {
            if (j >= blocks) break;
            V::store(o + 8 * j, relu ? max0(acc[q][j]) : acc[q][j]);
        }
    }
}

void conv3x3s2(const float* in, int ih, int iw, const float* w, const float* b, float* out, int cout, bool relu, int y0,
               int y1) {
    const int ow = iw / 2;
    for (int oy = y0; oy < y1; ++oy) {
        for (int cb = 0; cb < cout; cb += 32) {
            const int blocks = (cout - cb) / 8 < 4 ? (cout - cb) / 8 : 4;
            int ox = 0;
            for (; ox + kConvPixels <= ow; ox += kConvPixels)
                conv3x3s2Pixels<kConvPixels>(in, ih, iw, w, b, out, cout, relu, oy, ox, cb, blocks);
            for (; ox < ow; ++ox) conv3x3s2Pixels<1>(in, ih, iw, w, b, out, cout, relu, oy, ox, cb, blocks);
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
            for (int cb = 0; cb < c; cb += 8) {
                size_t i = (size_t)(2 * ox) * c + cb;
                V m = vmax(vmax(V::load(r0 + i), V::load(r0 + i + c)), vmax(V::load(r1 + i), V::load(r1 + i + c)));
                V::store(o + (size_t)ox * c + cb, m);
            }
        }
    }
}

void upsample2x(const float* in, int ih, int iw, int c, float* out) {
    const V near = V::set1(0.75f), far = V::set1(0.25f);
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
            for (int cb = 0; cb < c; cb += 8) {
                V a = add(vmul(near, V::load(r0 + (size_t)x * c + cb)), vmul(far, V::load(r0 + (size_t)xn * c + cb)));
                V d = add(vmul(near, V::load(r1 + (size_t)x * c + cb)), vmul(far, V::load(r1 + (size_t)xn * c + cb)));
                V::store(o + (size_t)ox * c + cb, add(vmul(near, a), vmul(far, d)));
            }
        }
    }
}

}  // namespace
