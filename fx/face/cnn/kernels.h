// The network's layer kernels, one table per instruction set. Channel counts
// are padded (multiples of 8); tensors are NHWC floats. Convolutions compute
// the output rows [y0, y1). Weight layouts are given for 8-channel blocks; a
// table with weightLanes 16 reads the 1x1 and input convolution weights in
// 16-channel blocks instead (networkWeights(16)).
#pragma once

namespace fx::cnn {

struct Kernels {
    // 3x3 stride-2 convolution of the 3-channel input, 'same' padding (TensorFlow
    // pads the bottom and right only for even sizes). Weights [cout/8][9][3][8].
    void (*conv3x3s2)(const float* in, int ih, int iw, const float* w, const float* b, float* out, int cout, bool relu,
                      int y0, int y1);
    // 3x3 depthwise convolution, stride 1 or 2. Weights [9][c].
    void (*depthwise)(const float* in, int ih, int iw, int c, const float* w, const float* b, float* out, int stride,
                      bool relu, int y0, int y1);
    // 1x1 convolution over `pixels` rows: out = relu?(in * W + b (+ res)). The
    // residual has resC channels (<= cout), the rest of the row adds nothing.
    // Weights [cout/8][cin][8].
    void (*pointwise)(const float* in, int pixels, int cin, const float* w, const float* b, float* out, int cout,
                      const float* res, int resC, bool relu, bool reluFirst);
    // depthwise (no activation) feeding pointwise; scratch holds
    // depthwiseChunkRows(width) output rows of the depthwise step (x cin floats).
    void (*depthwisePointwise)(const float* in, int ih, int iw, int cin, const float* dw, const float* db, int stride,
                               const float* pw, const float* pb, float* out, int cout, const float* res, int resC,
                               bool relu, bool reluFirst, float* scratch, int y0, int y1);
    void (*maxpool2x2)(const float* in, int ih, int iw, int c, float* out);
    // 2x bilinear upsampling with half-pixel centres, edges clamped.
    void (*upsample2x)(const float* in, int ih, int iw, int c, float* out);
    int weightLanes;
};

// Rows of depthwise output a fused layer gathers before its 1x1 step, so that
// narrow layers still fill whole tiles.
// Internal linkage: the AVX builds include this too and must not lend the
// others their copy.
static inline int depthwiseChunkRows(int width) { return width >= 96 ? 1 : (96 + width - 1) / width; }

const Kernels& kernelsSse2();
const Kernels& kernelsAvx2();
const Kernels& kernelsAvx512();

}  // namespace fx::cnn
