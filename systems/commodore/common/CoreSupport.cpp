/*
 * Holds the shared steps around a Commodore machine: moving sound out, deciding on frames to run
 * ahead, and preparing BASIC's memory. The memory functions work on the caller's RAM and don't
 * check its size. For a BASIC program, placeProgram comes first, and the end it returns serves the
 * later relinking and RUN.
 */
#include "systems/commodore/common/CoreSupport.hpp"

#include <algorithm>

#include "emukit/BlipBuffer.hpp"
#include "emukit/Checksums.hpp"
#include "systems/commodore/common/Datassette.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"

namespace vantile::cbm {

CommodoreCore::CommodoreCore(const std::vector<uint8_t>& file, const std::string& name)
    : crc_(Checksums::crc32(file)) {
    // Only the last extension goes: "a.b.prg" becomes "a.b".
    auto dot = name.find_last_of('.');
    title_ = dot == std::string::npos ? name : name.substr(0, dot);
}

void CommodoreCore::drainSound(BlipBuffer& blip, bool keep) {
    while (blip.samplesAvailable() > 0) {
        int64_t n = blip.read(scratch_.data(), static_cast<int64_t>(scratch_.size()));
        // Without this, a read that delivers nothing would loop forever.
        if (n <= 0) break;
        if (!keep) continue;
        for (int64_t i = 0; i < n; ++i) {
            // Clamped to whole bounds first, the conversion's truncation gives the same sample.
            double v = std::clamp(static_cast<double>(scratch_[static_cast<size_t>(i)]) * 32767.0, -32768.0, 32767.0);
            auto s = static_cast<int16_t>(v);
            audio_.push(s, s);
        }
    }
}

bool FastForward::runAhead(const Datassette* tape, int64_t extra, std::chrono::nanoseconds began) const {
    if (!tape || !tape->motor || !tape->playing || tape->position >= static_cast<int64_t>(tape->pulses.size()))
        return false;
    // A set limit bypasses the clock, so the number of frames doesn't depend on the host's speed.
    if (fastForwardFrames) return extra < *fastForwardFrames;
    return extra < 400 && (clock() - began).count() < 14000000;
}

void typeKeys(std::span<uint8_t> ram, size_t buffer, size_t count, const std::string& text) {
    // Writing starts at the first slot and the count is set, not added to, so characters still
    // waiting are replaced.
    size_t n = std::min<size_t>(text.size(), 10);
    for (size_t i = 0; i < n; ++i) ram[buffer + i] = static_cast<uint8_t>(text[i]);
    ram[count] = static_cast<uint8_t>(n);
}

void setBASICEnd(std::span<uint8_t> ram, uint32_t end) {
    for (size_t p : {0x2D, 0x2F, 0x31}) {
        // Low byte first: an end of $0810 is stored as 10 08.
        ram[p] = end & 0xFF;
        ram[p + 1] = (end >> 8) & 0xFF;
    }
}

void relinkBASIC(std::span<uint8_t> ram, uint32_t from, uint32_t lineLimit, uint32_t scanLimit) {
    uint32_t line = from;
    for (int i = 0; i < 10000; ++i) {
        // A zero high byte in the link marks the program's end. Otherwise the old link is ignored
        // and the line's real end is searched for.
        if (line + 4 >= lineLimit || ram[line + 1] == 0) return;
        // The text starts after two link bytes and two line number bytes, which may be zero
        // themselves. For a line at $0801 whose closing zero is at $0809, the link becomes $080A.
        uint32_t zero = line + 4;
        while (zero < scanLimit && ram[zero] != 0) ++zero;
        uint32_t next = zero + 1;
        ram[line] = next & 0xFF;
        ram[line + 1] = (next >> 8) & 0xFF;
        line = next;
    }
}

std::optional<uint32_t> placeProgram(std::span<uint8_t> ram, const Program& program) {
    uint32_t address = program.address;
    size_t n = std::min<size_t>(program.bytes.size(), 0x10000 - address);
    std::copy_n(program.bytes.begin(), n, ram.begin() + address);
    if (address != static_cast<uint32_t>(ram[0x2B] | ram[0x2C] << 8)) return std::nullopt;
    uint32_t end = address + static_cast<uint32_t>(program.bytes.size());
    setBASICEnd(ram, end);
    return end;
}

}  // namespace vantile::cbm
