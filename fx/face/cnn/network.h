// Runs the generated graph (graph.h) with the kernels of one instruction set.
// Working memory is kept across calls and grows only when the input grows;
// the tensors' places are planned once for each of the last few input sizes,
// so that a caller taking turns between a few sizes (a picture and cut-outs
// of its faces) neither plans nor allocates again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/face/cnn/kernels.h"

namespace fx::cnn {

class Network {
public:
    // Sizes the buffers for an input of width x height (multiples of 32).
    void prepare(int width, int height);
    // 3 floats a pixel (R, G, B in -1..1), rows from the top; fill before run().
    float* input() { return tensor(inputTensor()); }
    void run(const Kernels& kernels);

    int gridWidth() const { return width_ / 4; }
    int gridHeight() const { return height_ / 4; }
    // Per stride-4 cell: the face logit (stride scoreStride()) and 16 regressors.
    const float* scores() const;
    const float* boxes() const;
    static int scoreStride();
    static int boxStride();

private:
    // Where each tensor lives in the arena for one input size.
    struct Plan {
        int width = 0, height = 0;
        std::vector<std::size_t> offsets;
        std::size_t scratchAt = 0;  // the depthwise rows, after the tensors
        std::size_t floats = 0;     // arena floats the plan needs
        std::uint64_t lastUse = 0;  // the least recently used makes way for a new size
    };
    static constexpr int kKeptPlans = 8;
    static void makePlan(int width, int height, Plan& plan);

    static int inputTensor();
    float* tensor(int index) const { return base_ + plans_[plan_].offsets[size_t(index)]; }
    // Output rows [y0, y1) of one layer (pooling and upsampling: all rows).
    void runLayer(const Kernels& kernels, int layer, int y0, int y1);

    int width_ = 0, height_ = 0;
    std::vector<float> arena_;
    float* base_ = nullptr;
    Plan plans_[kKeptPlans];
    int plan_ = 0;  // the plan of the current size
    std::uint64_t uses_ = 0;
    float* scratch_ = nullptr;  // a fused layer's depthwise rows, in the arena
};

// The weights widened to floats once per process, the 1x1 and input
// convolutions in blocks of `lanes` (8 or 16) output channels.
const float* networkWeights(int lanes);

}  // namespace fx::cnn
