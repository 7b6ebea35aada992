#pragma once
// A .cas tape: the bytes the cassette routines write (leader 0x55, sync 0x3C, blocks of
// type, length, data, checksum). The blocks are found at any bit alignment, the tape
// is a 96 kHz wave with the gaps and leaders of a real recording, rendered block by
// block as far as it has played, and it plays while the motor line is on, in step with
// machine time.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::coco {

class CoCoCassette {
public:
    static constexpr int sampleRate = 96000;
    // Every block adds a second of silence and 128 leader bytes; a file of many tiny
    // blocks would render for hours, so a tape longer than this is refused.
    static constexpr double longestTape = 30 * 60.0;

    struct File {
        double start = 0;  // tape seconds of the name block's 0x55 0x3C
        uint8_t type = 0;  // 0 BASIC, 1 data, 2 machine code
        int64_t size = 0;
        uint16_t exec = 0, load = 0;
    };

    // None for an empty file or one whose rendering passes `longestTape`.
    static std::optional<CoCoCassette> fromCAS(const std::vector<uint8_t>& cas);

    // The next valid block from `pos` with its count of leader windows, or none (pos unchanged).
    static std::optional<std::pair<std::vector<uint8_t>, int>> nextBlock(const std::vector<uint8_t>& bytes, size_t& pos,
                                                                         size_t limit);

    void update(double time);
    void setMotor(bool on, double time);
    bool needsLeader(double p) const;
    double length() const { return static_cast<double>(extent_) / sampleRate; }

    void save(StateWriter& w) const;
    // Refuses positions outside the tape and times that are not finite.
    void load(StateReader& r);

    // The wave rendered so far: final up to its size, the tape's later blocks not yet.
    std::vector<int8_t> samples;
    std::vector<std::pair<double, double>> blockSpans;
    std::vector<File> files;
    bool motorOn = false;
    double position = 0, positionTime = 0;
    int8_t value = 0;
    bool stopped = false;
    std::optional<std::pair<double, double>> pad;

private:
    // Passes over the file: measuring its length only, laying out its files, block spans
    // and extent in samples, or rendering its wave.
    enum class Pass { measure, layout, render };
    // Where a pass stands: before the first second of silence, among the blocks, at the
    // bytes after the last block, or done; the tape's time and the file's position.
    struct Cursor {
        enum Stage { start, blocks, trailing, done } stage = start;
        size_t pos = 0;
        uint8_t prevType = 0;
        double t = 0;
    };

    CoCoCassette() = default;
    // `end`, when given, takes the tape's length in seconds.
    bool build(const std::vector<uint8_t>& cas, Pass pass, double* end = nullptr);
    // One step of a pass (the silence, a block or the bytes after); false once too long.
    bool advance(const std::vector<uint8_t>& cas, Cursor& c, Pass pass);
    double putData(const uint8_t* bytes, size_t count, double t, Pass pass);
    void putSilence(double t, double d, Pass pass);
    // The wave rendered at least through sample `i` (or to its end).
    void renderThrough(int64_t i);

    std::vector<uint8_t> cas_;  // the file, rendered from as the tape plays
    Cursor rendered_;
    int64_t extent_ = 0;  // the whole wave's samples
};

}  // namespace vantile::coco
