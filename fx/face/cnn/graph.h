// The detector network as data: a list of tensors and fused layers written by
// tools/blazeface/convert.py, with the weights in the kernels' packed layout.
#pragma once

#include <cstdint>

namespace fx::cnn {

// Activations are NHWC floats with the channel count rounded up to a multiple
// of 8 (the extra channels stay zero), so every kernel works on whole vectors.
constexpr int kLanes = 8;
inline int paddedChannels(int c) { return (c + kLanes - 1) / kLanes * kLanes; }

enum class LayerKind : uint8_t {
    Conv3x3S2,           // network input (3 channels) -> conv, stride 2
    Depthwise3x3,        // stride 1 or 2, 'same' padding as TensorFlow pads it
    Pointwise,           // 1x1 convolution with fused bias, residual add and ReLU
    DepthwisePointwise,  // Depthwise3x3 (no activation) straight into Pointwise
    MaxPool2x2,
    Upsample2x,  // bilinear, half-pixel centres
};

struct TensorDesc {
    uint8_t scale;      // picture size / tensor size (1, 2, 4, ... 32)
    uint16_t channels;  // real channels; storage uses paddedChannels()
};

struct LayerDesc {
    LayerKind kind;
    uint8_t stride;
    uint8_t relu;       // ReLU after the bias (and the residual, unless reluFirst)
    uint8_t reluFirst;  // ReLU before adding the residual (feature pyramid joins)
    int16_t input;      // tensor indices; residual -1 when there is none
    int16_t residual;
    int16_t output;
    uint16_t inChannels;
    uint16_t outChannels;
    uint32_t weights;  // offsets into the weight array (fp16 bits), packed per kind
    uint32_t bias;
    uint32_t pointWeights;  // the 1x1 step of DepthwisePointwise
    uint32_t pointBias;
};

// Generated data.
extern const uint16_t kWeightData[];
extern const uint32_t kWeightCount;
extern const TensorDesc kTensors[];
extern const int kTensorCount;
extern const LayerDesc kLayers[];
extern const int kLayerCount;
extern const int kInputTensor;
extern const int kScoreTensor;  // one logit per stride-4 cell
extern const int kBoxTensor;    // 16 regressors per stride-4 cell

}  // namespace fx::cnn
