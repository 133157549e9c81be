// --bpm auto: the tempo and the beats of a video's sound, found by aubio's beat
// tracker, as a steady grid that the host's beat call can follow frame by frame.
#pragma once

#include <string>
#include <vector>

namespace qrender {

struct BeatGrid {
    double bpm = 0;        // beats a minute
    double firstBeat = 0;  // seconds: the earliest beat of the grid
    long beatsHeard = 0;   // beats the tracker reported

    // The host's bar phase at `seconds`: four beats a bar, 0 on the first beat.
    double barPhase(double seconds) const;
};

// The steady grid nearest to beat times (seconds, rising): the typical gap
// between beats sets each beat's number, and a straight line through the
// numbered beats gives tempo and phase. False when fewer than four beats.
bool fitBeatGrid(const std::vector<double>& beats, BeatGrid& grid);

// Decodes the first audio track of `file` with ffmpeg and runs aubio's beat
// tracker over it. False with `error` set.
bool findBeats(const std::string& file, BeatGrid& grid, std::string& error);

}  // namespace qrender
