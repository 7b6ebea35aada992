#pragma once
// The headless runner behind vantile-run: builds a core (through the core factory,
// or the stub core), runs a number of frames with scripted input, and writes the
// last picture as PNG, the sound as WAV and the battery RAM as the app's save file. A
// tool for tests and benchmarks.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::headless {

// From frame `frame` on (counted from 0, applied before that frame runs), `port`
// holds `mask`.
struct InputEvent {
    int64_t frame = 0;
    int port = 0;
    uint32_t mask = 0;
};

inline constexpr int maxPorts = 32;

// "frame:port:mask" entries separated by commas, spaces or new lines; numbers in
// decimal or 0x hex; '#' starts a comment up to the end of the line. Throws
// std::invalid_argument with a sentence naming the bad entry. Sorted by frame.
std::vector<InputEvent> parseInputScript(const std::string& text);

struct Options {
    std::optional<BuiltInSystem> stub;    // --stub SYSTEM
    std::optional<BuiltInSystem> system;  // --system SYSTEM with --rom PATH
    std::string romPath;
    std::string biosDirectory;            // --bios DIR (read by the firmware library)
    int64_t frames = 60;                  // --frames N
    std::vector<InputEvent> input;        // --input SCRIPT or --input @FILE
    std::string pngPath;                  // --png PATH
    std::string wavPath;                  // --wav PATH
    std::string savePath;                 // --save PATH: the battery RAM at the end, as the app stores it
    int stubWidth = 320;                  // --size WxH (stub)
    int stubHeight = 240;
    double stubFrameRate = 60.0;          // --fps F (stub)
    bool help = false;
};

// Throws std::invalid_argument with a sentence for a bad command line.
Options parseArguments(const std::vector<std::string>& args);
std::string usage();

// A system by raw value ("nes") or by game folder name ("famicom").
std::optional<BuiltInSystem> systemNamed(const std::string& name);

struct Figures {
    int64_t frames = 0;
    double emulatedSeconds = 0;
    double wallSeconds = 0;
    int64_t audioFrames = 0;
    double speed() const { return wallSeconds > 0 ? emulatedSeconds / wallSeconds : 0; }
    std::string line() const;
};

std::unique_ptr<EmulatorCore> makeCore(const Options& options);

// A factory's refusal as the runner shows it: firmware sentences that send the player to
// the app's Settings name the runner's --bios option in its place.
std::string describe(const EmulatorError& error);

// Runs the frames and writes the files; throws std::runtime_error when a file
// cannot be written, or a battery save is asked of a game without battery memory.
Figures run(EmulatorCore& core, const Options& options);

// A 16-bit stereo WAV header for `frames` frames at `rate`.
std::vector<uint8_t> wavHeader(int rate, int64_t frames);

}  // namespace vantile::headless
