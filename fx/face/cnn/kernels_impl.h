// Kernel bodies shared by the SSE2 and the AVX2/FMA builds. Included once by
// kernels_sse2.cpp and once by kernels_avx2.cpp, each defining the vector type
// V (8 floats) and the tile shape; everything here has internal linkage so the
// two builds never mix.
//
// Needs before inclusion: struct V with static load/store/zero/set1, and
// free functions madd(a, b, acc), add, vmul, vmax, max0; constants kRows,
// kBlocks (tile of the 1x1 convolution) and kRowsNarrow (its tile for 8 outputs).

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
inline void pointwiseTile(const float* in, int cin, const float* w, int wStride,
                          const float* b, float* out, int cout, const float* res,
                          int resC, int col, bool relu, bool reluFirst) {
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
inline void pointwiseRows(const float* in, int cin, const float* w, const float* b,
                          float* out, int cout, const float* res, int resC, bool relu,
                          bool reluFirst) {
  const int blocks = cout / 8;
  const int wStride = cin * 8;
  int blk = 0;
  for (; blk + kBlocks <= blocks; blk += kBlocks)
    pointwiseTile<MR, kBlocks>(in, cin, w + blk * wStride, wStride, b, out, cout, res, resC,
                               blk * 8, relu, reluFirst);
  for (; blk < blocks; ++blk)
    pointwiseTile<MR, 1>(in, cin, w + blk * wStride, wStride, b, out, cout, res, resC,
                         blk * 8, relu, reluFirst);
}

template <int MR>
void pointwiseAll(const float* in, int pixels, int cin, const float* w, const float* b,
                  float* out, int cout, const float* res, int resC, bool relu, bool reluFirst) {
  int p = 0;
  for (; p + MR <= pixels; p += MR)
    pointwiseRows<MR>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                      res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
  for (; p < pixels; ++p)
    pointwiseRows<1>(in + (size_t)p * cin, cin, w, b, out + (size_t)p * cout, cout,
                     res ? res + (size_t)p * resC : nullptr, resC, relu, reluFirst);
}

void pointwise(const float* in, int pixels, int cin, const float* w, const float* b,
               float* out, int cout, const float* res, int resC, bool relu, bool reluFirst) {
  // One output block leaves accumulators free for more pixels a tile.
  if (cout == 8)
    pointwiseAll<kRowsNarrow>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
  else
    pointwiseAll<kRows>(in, pixels, cin, w, b, out, cout, res, resC, relu, reluFirst);
}

// ---- 3x3 depthwise convolution --------------------------------------------

// Padding before the first row/column: 1 for stride 1; 0 for stride 2 on the
// even sizes the network uses (TensorFlow puts the odd pixel at the end).
inline void depthwiseRow(const float* in, int ih, int iw, int c, const float* w, const float* b,
                         int oy, int stride, bool relu, float* orow) {
  const int pad = stride == 1 ? 1 : 0;
  const int ow = stride == 1 ? iw : iw / 2;
  const int y0 = oy * stride - pad;
  const float* rows[3];
  for (int k = 0; k < 3; ++k) {
    const int y = y0 + k;
    rows[k] = (y >= 0 && y < ih) ? in + (size_t)y * iw * c : nullptr;
  }
  for (int cb = 0; cb < c; cb += 8) {
    V wk[9];
    QM_UNROLL
    for (int k = 0; k < 9; ++k) wk[k] = V::load(w + k * c + cb);
    const V bias = V::load(b + cb);
    for (int ox = 0; ox < ow; ++ox) {
      const int x0 = ox * stride - pad;
      V acc = bias;
      if (x0 >= 0 && x0 + 2 < iw) {
        QM_UNROLL
        for (int ky = 0; ky < 3; ++ky) {
          if (!rows[ky]) continue;
          const float* p = rows[ky] + (size_t)x0 * c + cb;
          acc = madd(V::load(p), wk[ky * 3], acc);
          acc = madd(V::load(p + c), wk[ky * 3 + 1], acc);
          acc = madd(V::load(p + 2 * c), wk[ky * 3 + 2], acc);
        }
      } else {
        for (int ky = 0; ky < 3; ++ky) {
          if (!rows[ky]) continue;
          for (int kx = 0; kx < 3; ++kx) {
            const int x = x0 + kx;
            if (x >= 0 && x < iw) acc = madd(V::load(rows[ky] + (size_t)x * c + cb), wk[ky * 3 + kx], acc);
          }
        }
      }
      if (relu) acc = max0(acc);
      V::store(orow + (size_t)ox * c + cb, acc);
    }
  }
}

void depthwise(const float* in, int ih, int iw, int c, const float* w, const float* b,
               float* out, int stride, bool relu) {
  const int oh = stride == 1 ? ih : ih / 2;
  const int ow = stride == 1 ? iw : iw / 2;
  for (int oy = 0; oy < oh; ++oy)
    depthwiseRow(in, ih, iw, c, w, b, oy, stride, relu, out + (size_t)oy * ow * c);
}

// Depthwise then 1x1 convolution, a few rows at a time through `scratch`, so
// the depthwise result never leaves the cache.
void depthwisePointwise(const float* in, int ih, int iw, int cin, const float* dw,
                        const float* db, int stride, const float* pw, const float* pb,
                        float* out, int cout, const float* res, int resC, bool relu,
                        bool reluFirst, float* scratch) {
  const int oh = stride == 1 ? ih : ih / 2;
  const int ow = stride == 1 ? iw : iw / 2;
  for (int oy = 0; oy < oh; ++oy) {
    depthwiseRow(in, ih, iw, cin, dw, db, oy, stride, false, scratch);
    const size_t first = (size_t)oy * ow;
    pointwise(scratch, ow, cin, pw, pb, out + first * cout, cout, res ? res + first * resC : nullptr,
              resC, relu, reluFirst);
  }
}

// ---- input convolution ------------------------------------------------------

void conv3x3s2(const float* in, int ih, int iw, const float* w, const float* b, float* out,
               int cout, bool relu) {
  const int oh = ih / 2, ow = iw / 2;
  for (int oy = 0; oy < oh; ++oy) {
    for (int ox = 0; ox < ow; ++ox) {
      float* o = out + ((size_t)oy * ow + ox) * cout;
      for (int cb = 0; cb < cout; cb += 32) {
        const int blocks = (cout - cb) / 8 < 4 ? (cout - cb) / 8 : 4;
        V acc[4];
        QM_UNROLL
        for (int j = 0; j < 4; ++j) acc[j] = j < blocks ? V::load(b + cb + 8 * j) : V::set1(0.0f);
        for (int ky = 0; ky < 3; ++ky) {
          const int y = oy * 2 + ky;
          if (y >= ih) continue;
          for (int kx = 0; kx < 3; ++kx) {
            const int x = ox * 2 + kx;
            if (x >= iw) continue;
            const float* p = in + ((size_t)y * iw + x) * 3;
            QM_UNROLL
            for (int ci = 0; ci < 3; ++ci) {
              const V a = V::set1(p[ci]);
              const float* wk = w + (size_t)cb * 27 + ((ky * 3 + kx) * 3 + ci) * 8;
              QM_UNROLL
              for (int j = 0; j < 4; ++j)
                if (j < blocks) acc[j] = madd(a, V::load(wk + j * 216), acc[j]);
            }
          }
        }
        QM_UNROLL
        for (int j = 0; j < 4; ++j) {
          if (j >= blocks) break;
          V v = relu ? max0(acc[j]) : acc[j];
          V::store(o + cb + 8 * j, v);
        }
      }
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
