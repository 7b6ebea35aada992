#pragma once
// What the Commodore cores do alike around their machines: the title from the file name,
// moving the sound chip's samples out, the tape's fast-forward frames, typing into the
// KERNAL's keyboard buffer and setting up a BASIC program placed in RAM.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile {
class AudioAccumulator;
class BlipBuffer;
}  // namespace vantile

namespace vantile::cbm {

class Datassette;
struct Program;

// The game's title: its file name without the extension.
std::string titleFromName(const std::string& name);

// Empties the sound chip's buffer through `scratch`, into `audio` (one sample on both
// channels) when `keep`, else dropped (the frames run ahead on a tape).
void drainSound(BlipBuffer& blip, std::vector<float>& scratch, AudioAccumulator& audio, bool keep);

// Frames a core runs ahead, unseen and unheard, while a tape plays.
struct FastForward {
    // Frames per call when set (tests), else host time and 400 frames.
    std::optional<int64_t> fastForwardFrames;
    std::function<std::chrono::nanoseconds()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    // Whether one more frame runs ahead: the tape's motor is on, PLAY down and pulses are
    // left, and the frame limit (or else 400 frames and 14 ms since `began`) is not reached.
    bool runAhead(const Datassette* tape, int64_t extra, std::chrono::nanoseconds began) const;
};

// Writes at most ten characters of `text` into the keyboard buffer at `buffer`, their
// count at `count`.
void typeKeys(std::span<uint8_t> ram, size_t buffer, size_t count, const std::string& text);

// Points BASIC's variables, arrays and their end ($2D, $2F, $31) at `end`.
void setBASICEnd(std::span<uint8_t> ram, uint32_t end);

// Rewrites the line links of the BASIC program from `from`: lines start below `lineLimit`,
// the end of a line is looked for below `scanLimit`.
void relinkBASIC(std::span<uint8_t> ram, uint32_t from, uint32_t lineLimit, uint32_t scanLimit);

// Copies the program to its own address (what fits below 64 KiB). One that sits at
// BASIC's start (the pointer at $2B) gets BASIC's end pointers and gives the end (for
// relinking and RUN); any other gives none (it starts by SYS).
std::optional<uint32_t> placeProgram(std::span<uint8_t> ram, const Program& program);

}  // namespace vantile::cbm
