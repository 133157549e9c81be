/*
 * Finds a steady beat in a file's sound: ffmpeg decodes the first audio track to mono floats on a
 * pipe, aubio's tracker reads them in steps of kHop samples, and the beat times it reports are
 * fitted to one tempo and one starting point. findBeats does the decoding and tracking and hands
 * its list to fitBeatGrid, which needs no audio. barPhase then reads a position in the bar from
 * the finished grid.
 */
#include "qivora-render/beat_finder.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "qivora-render/child_process.h"
#include "qivora-render/ffmpeg_program.h"

namespace qrender {

namespace {

constexpr unsigned kRate = 44100, kWindow = 1024, kHop = 512;

struct TempoFree {
    void operator()(aubio_tempo_t* t) const { del_aubio_tempo(t); }
};
struct VectorFree {
    void operator()(fvec_t* v) const { del_fvec(v); }
};

}  // namespace

double BeatGrid::barPhase(double seconds) const {
    // Beats per minute over 60 seconds and 4 beats gives bars per second. With 120 bpm and a first
    // beat at 0.5 s, 3.0 s is 1.25 bars, so the phase is 0.25.
    const double bars = (seconds - firstBeat) * bpm / 240.0;
    // floor rather than truncation keeps the phase in 0 to 1 before the first beat too: -0.25 bars
    // become 0.75.
    return bars - std::floor(bars);
}

bool fitBeatGrid(const std::vector<double>& beats, BeatGrid& grid) {
    if (beats.size() < 4) return false;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    // The median gap, which a few missed or extra beats hardly move, unlike the mean.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    const double typical = gaps[gaps.size() / 2];
    if (typical <= 0) return false;
    // Beat numbers from the typical gap (a missed beat skips a number), then
    // least squares: beat time = first + number * period.
    double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
    for (double t : beats) {
        // Beats at 0.7, 1.2, 2.2 and 2.7 s have a typical gap of 0.5 and get the numbers 0, 1, 3
        // and 4, leaving 2 for the missed one.
        const double k = std::round((t - beats[0]) / typical);
        n += 1;
        sk += k;
        st += t;
        skk += k * k;
        skt += k * t;
    }
    const double period = (n * skt - sk * st) / (n * skk - sk * sk);
    // Written as a negation so that NaN, from a zero divisor when all beats get the same number,
    // is refused as well.
    if (!(period > 0)) return false;
    const double first = (st - period * sk) / n;
    grid.bpm = 60.0 / period;
    // The grid's earliest beat at or after time 0.
    grid.firstBeat = first - period * std::floor(first / period);
    grid.beatsHeard = static_cast<long>(beats.size());
    return true;
}

bool findBeats(const std::string& file, BeatGrid& grid, std::string& error) {
    const std::string ffmpeg = findFfmpeg();
    if (ffmpeg.empty()) {
        error = ffmpegMissing("--bpm auto");
        return false;
    }
    ChildProcess decoder;
    if (!decoder.start(ffmpeg,
                       {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", ffmpegFileUrl(file), "-map", "0:a:0",
                        "-ac", "1", "-ar", std::to_string(kRate), "-f", "f32le", "pipe:1"},
                       ChildProcess::Pipe::FromChild, error))
        return false;
    std::unique_ptr<aubio_tempo_t, TempoFree> tempo(new_aubio_tempo("default", kWindow, kHop, kRate));
    std::unique_ptr<fvec_t, VectorFree> in(new_fvec(kHop)), out(new_fvec(1));
    if (!tempo || !in || !out) {
        error = "aubio's beat tracker did not start";
        return false;
    }
    std::vector<float> hop(kHop);
    std::vector<double> beats;
    for (;;) {
        // readFull waits for a whole hop, so a short count means the sound has ended.
        const std::size_t got = decoder.readFull(hop.data(), hop.size() * sizeof(float));
        if (got == 0) break;
        // Fills the rest of a short last hop with silence, since the buffer still holds samples of
        // the hop before.
        std::fill(hop.begin() + static_cast<long>(got / sizeof(float)), hop.end(), 0.0f);
        for (unsigned i = 0; i < kHop; ++i) in->data[i] = hop[i];
        aubio_tempo_do(tempo.get(), in.get(), out.get());
        if (out->data[0] != 0) beats.push_back(aubio_tempo_get_last_s(tempo.get()));
        if (got < hop.size() * sizeof(float)) break;
    }
    // Checked before the fit, so that a failed decode is reported as such and not as a missing
    // beat.
    if (decoder.finish() != 0) {
        error = "cannot read the sound of " + file + ": ffmpeg failed";
        return false;
    }
    if (!fitBeatGrid(beats, grid)) {
        error = "no steady beat in the sound of " + file + " (" + std::to_string(beats.size()) +
                " beats heard); give the tempo with --bpm N";
        return false;
    }
    return true;
}

}  // namespace qrender
