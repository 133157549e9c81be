#include "qivora-render/loop_seam.h"

#include <algorithm>
#include <cmath>

namespace qrender {

namespace {
constexpr double kSeamSeconds = 0.5;
constexpr std::size_t kSeamMemory = std::size_t{512} << 20;  // bytes for the held frames, both ends
}  // namespace

long loopSeamLength(long frames, double fps, std::size_t frameBytes) {
    long length = std::lround(kSeamSeconds * fps);
    if (frames > 0) length = std::min(length, frames / 4);
    if (frameBytes > 0) length = std::min(length, static_cast<long>(kSeamMemory / (2 * frameBytes)));
    return std::max(0L, length);
}

LoopSeam::LoopSeam(std::size_t frameBytes, long length) : frameBytes_(frameBytes), length_(std::max(0L, length)) {}

bool LoopSeam::push(const std::uint8_t* rgba, const Emit& emit) {
    const std::size_t n = static_cast<std::size_t>(length_);
    if (n == 0) return emit(rgba);
    if (head_.size() < n) {
        head_.emplace_back(rgba, rgba + frameBytes_);
        return true;
    }
    if (tail_.size() < n) {
        tail_.emplace_back(rgba, rgba + frameBytes_);
        return true;
    }
    // The ring is full: its oldest frame is no longer among the last ones.
    std::vector<std::uint8_t>& oldest = tail_[tailStart_];
    if (!emit(oldest.data())) return false;
    oldest.assign(rgba, rgba + frameBytes_);
    tailStart_ = (tailStart_ + 1) % n;
    return true;
}

bool LoopSeam::flush(const Emit& emit) {
    const std::size_t n = static_cast<std::size_t>(length_);
    if (n == 0) return true;  // every frame went straight through
    if (head_.size() < n || tail_.size() < n) {
        for (const auto& f : head_)
            if (!emit(f.data())) return false;
        for (const auto& f : tail_)
            if (!emit(f.data())) return false;
        return true;
    }
    mixed_.resize(frameBytes_);
    for (std::size_t j = 0; j < n; ++j) {
        // Premultiplied colour mixes linearly, so this holds for --alpha too.
        const std::uint8_t* late = tail_[(tailStart_ + j) % n].data();
        const std::uint8_t* early = head_[j].data();
        const unsigned w = static_cast<unsigned>(256 * (j + 1) / n);  // of 256: all `early` at the end
        for (std::size_t i = 0; i < frameBytes_; ++i)
            mixed_[i] = static_cast<std::uint8_t>((late[i] * (256 - w) + early[i] * w + 128) >> 8);
        if (!emit(mixed_.data())) return false;
    }
    return true;
}

}  // namespace qrender
