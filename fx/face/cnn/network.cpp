#include "fx/face/cnn/network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fx/face/cnn/graph.h"
#include "fx/process_statics.h"

namespace fx::cnn {
namespace {

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exp = (h >> 10) & 0x1Fu;
    uint32_t man = h & 0x3FFu;
    uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000u | (man << 13);
    } else if (exp != 0) {
        bits = sign | ((exp + 112) << 23) | (man << 13);
    } else if (man == 0) {
        bits = sign;
    } else {  // subnormal half: normalise
        exp = 113;
        while (!(man & 0x400u)) {
            man <<= 1;
            --exp;
        }
        bits = sign | (exp << 23) | ((man & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

size_t tensorFloats(int index, int width, int height) {
    const TensorDesc& t = kTensors[index];
    const int c = index == kInputTensor ? t.channels : paddedChannels(t.channels);
    return size_t(width / t.scale) * size_t(height / t.scale) * size_t(c);
}

// The 8-channel blocks of one matrix, [cout/8][inner][8], as 16-channel blocks
// [cout/16][inner][16]: each block pair interleaved where it stands. An odd
// last block stays as it is; every block keeps its offset. With pairInputs a
// lone block (a 1x1 convolution to 8 channels) becomes [inner/2][8][2]: two
// inputs side by side per output.
void widenBlocks(std::vector<float>& w, size_t offset, int inner, int cout, bool pairInputs) {
    std::vector<float> pair(size_t(inner) * 16);
    if (cout == 8 && pairInputs) {
        float* p = w.data() + offset;
        for (int k = 0; k < inner; ++k)
            for (int co = 0; co < 8; ++co) pair[size_t(k / 2) * 16 + co * 2 + k % 2] = p[size_t(k) * 8 + co];
        std::copy(pair.begin(), pair.begin() + inner * 8, p);
        return;
    }
    for (int blk = 0; blk + 1 < cout / 8; blk += 2) {
        float* p = w.data() + offset + size_t(blk) * inner * 8;
        for (int k = 0; k < inner; ++k)
            for (int l = 0; l < 16; ++l)
                pair[size_t(k) * 16 + l] = p[size_t(l / 8) * inner * 8 + size_t(k) * 8 + l % 8];
        std::copy(pair.begin(), pair.end(), p);
    }
}

std::vector<float> unpackWeights(int lanes) {
    std::vector<float> w(kWeightCount);
    for (uint32_t i = 0; i < kWeightCount; ++i) w[i] = halfToFloat(kWeightData[i]);
    if (lanes == 16) {
        for (int i = 0; i < kLayerCount; ++i) {
            const LayerDesc& l = kLayers[i];
            const int cin = paddedChannels(l.inChannels), cout = paddedChannels(l.outChannels);
            if (l.kind == LayerKind::Conv3x3S2) widenBlocks(w, l.weights, 27, cout, false);
            if (l.kind == LayerKind::Pointwise) widenBlocks(w, l.weights, cin, cout, true);
            if (l.kind == LayerKind::DepthwisePointwise) widenBlocks(w, l.pointWeights, cin, cout, true);
        }
    }
    return w;
}

}  // namespace

// The weight tables are kept while workers may detect: a worker may still be
// reading them while the exit handlers of a host that quit with instances
// alive run.
const float* networkWeights(int lanes) {
    if (lanes == 16)
        return fx::keptObject<const std::vector<float>>([] { return new std::vector<float>(unpackWeights(16)); })
            .data();
    return fx::keptObject<const std::vector<float>>([] { return new std::vector<float>(unpackWeights(8)); }).data();
}

int Network::inputTensor() { return kInputTensor; }
int Network::scoreStride() { return paddedChannels(kTensors[kScoreTensor].channels); }
int Network::boxStride() { return paddedChannels(kTensors[kBoxTensor].channels); }
const float* Network::scores() const { return tensor(kScoreTensor); }
const float* Network::boxes() const { return tensor(kBoxTensor); }

void Network::makePlan(int width, int height, Plan& plan) {
    plan.width = width;
    plan.height = height;
    // Tensors share slots once their last reader has run; the two outputs are
    // read after the pass and never give their slot up.
    std::vector<int> lastUse(kTensorCount, -1);
    for (int i = 0; i < kLayerCount; ++i) {
        lastUse[kLayers[i].input] = i;
        if (kLayers[i].residual >= 0) lastUse[kLayers[i].residual] = i;
    }
    lastUse[kScoreTensor] = lastUse[kBoxTensor] = kLayerCount;
    struct Slot {
        size_t size;
        int freeAfter;  // layer after which the slot may be reused
    };
    std::vector<Slot> slots;
    std::vector<int> slotOf(kTensorCount, -1);
    auto assign = [&](int t, int layer) {
        const size_t need = tensorFloats(t, width, height);
        int best = -1;
        for (int s = 0; s < int(slots.size()); ++s) {
            if (slots[s].freeAfter >= layer) continue;
            if (best < 0 || (slots[s].size >= need) > (slots[best].size >= need) ||
                ((slots[s].size >= need) == (slots[best].size >= need) &&
                 (slots[s].size >= need ? slots[s].size < slots[best].size : slots[s].size > slots[best].size)))
                best = s;
        }
        if (best < 0) {
            best = int(slots.size());
            slots.push_back({0, 0});
        }
        slots[best].size = std::max(slots[best].size, need);
        slots[best].freeAfter = lastUse[t];
        slotOf[t] = best;
    };
    assign(kInputTensor, -1);
    for (int i = 0; i < kLayerCount; ++i) assign(kLayers[i].output, i);
    std::vector<size_t> slotOffset(slots.size());
    size_t total = 0;
    for (size_t s = 0; s < slots.size(); ++s) {
        slotOffset[s] = total;
        total += (slots[s].size + 15) / 16 * 16;  // keep every slot 64-byte aligned
    }
    // The fused layers' depthwise rows follow the tensors, aligned like them.
    size_t scratch = 0;
    for (int i = 0; i < kLayerCount; ++i)
        if (kLayers[i].kind == LayerKind::DepthwisePointwise) {
            const int ow = width / kTensors[kLayers[i].output].scale;
            scratch = std::max(
                scratch, size_t(depthwiseChunkRows(ow)) * size_t(ow) * size_t(paddedChannels(kLayers[i].inChannels)));
        }
    plan.scratchAt = total;
    plan.floats = total + scratch;
    plan.offsets.assign(kTensorCount, 0);
    for (int t = 0; t < kTensorCount; ++t)
        if (slotOf[t] >= 0) plan.offsets[size_t(t)] = slotOffset[size_t(slotOf[t])];
}

void Network::prepare(int width, int height) {
    if (width == width_ && height == height_) return;
    int found = -1, unused = 0;
    for (int p = 0; p < kKeptPlans; ++p) {
        if (plans_[p].width == width && plans_[p].height == height) found = p;
        if (plans_[p].lastUse < plans_[unused].lastUse) unused = p;
    }
    if (found < 0) {
        found = unused;
        makePlan(width, height, plans_[found]);
    }
    plans_[found].lastUse = ++uses_;
    plan_ = found;
    width_ = width;
    height_ = height;
    const Plan& plan = plans_[found];
    if (arena_.size() < plan.floats + 16) arena_.assign(plan.floats + 16, 0.0f);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(arena_.data());
    base_ = arena_.data() + ((64 - addr % 64) % 64) / sizeof(float);
    scratch_ = base_ + plan.scratchAt;
}

void Network::run(const Kernels& k) {
    for (int i = 0; i < kLayerCount; ++i) runLayer(k, i, 0, height_ / kTensors[kLayers[i].output].scale);
}

void Network::runLayer(const Kernels& k, int layer, int y0, int y1) {
    const float* w = networkWeights(k.weightLanes);
    const LayerDesc& l = kLayers[layer];
    const TensorDesc& in = kTensors[l.input];
    const int ih = height_ / in.scale, iw = width_ / in.scale;
    const int ow = width_ / kTensors[l.output].scale;
    const int cin = paddedChannels(l.inChannels), cout = paddedChannels(l.outChannels);
    const float* x = tensor(l.input);
    float* y = tensor(l.output);
    const float* res = l.residual >= 0 ? tensor(l.residual) : nullptr;
    const int resC = l.residual >= 0 ? paddedChannels(kTensors[l.residual].channels) : 0;
    switch (l.kind) {
    case LayerKind::Conv3x3S2:
        k.conv3x3s2(x, ih, iw, w + l.weights, w + l.bias, y, cout, l.relu, y0, y1);
        break;
    case LayerKind::Depthwise3x3:
        k.depthwise(x, ih, iw, cin, w + l.weights, w + l.bias, y, l.stride, l.relu, y0, y1);
        break;
    case LayerKind::Pointwise: {
        const size_t first = size_t(y0) * ow;
        k.pointwise(x + first * cin, (y1 - y0) * ow, cin, w + l.weights, w + l.bias, y + first * cout, cout,
                    res ? res + first * resC : nullptr, resC, l.relu, l.reluFirst);
        break;
    }
    case LayerKind::DepthwisePointwise:
        k.depthwisePointwise(x, ih, iw, cin, w + l.weights, w + l.bias, l.stride, w + l.pointWeights, w + l.pointBias,
                             y, cout, res, resC, l.relu, l.reluFirst, scratch_, y0, y1);
        break;
    case LayerKind::MaxPool2x2:
        k.maxpool2x2(x, ih, iw, cin, y);
        break;
    case LayerKind::Upsample2x:
        k.upsample2x(x, ih, iw, cin, y);
        break;
    }
}

}  // namespace fx::cnn
