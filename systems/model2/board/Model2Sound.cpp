#include "systems/model2/board/Model2Sound.hpp"

#include <algorithm>

namespace vantile::model2 {

namespace {

// A big-endian word of a ROM; 0xFFFF where it doesn't reach.
uint16_t romWord(const std::vector<uint8_t>& rom, int64_t offset) {
    if (offset < 0 || offset + 1 >= static_cast<int64_t>(rom.size())) return 0xFFFF;
    return static_cast<uint16_t>(rom[static_cast<size_t>(offset)] << 8 | rom[static_cast<size_t>(offset + 1)]);
}

}  // namespace

Model2Sound::Model2Sound(std::vector<uint8_t> program, std::vector<uint8_t> samples, Model2UART& uart)
    : program_(std::move(program)), samples_(std::move(samples)), uart_(uart), scsp_(*this) {
    uart_.deliver = [this](uint8_t byte) { scsp_.midiInput(byte); };
    // The program ROM's window never moves: the 68000's fetches read it directly.
    scsp_.setHostROMWindow(0x600000, program_.data(), std::min<size_t>(program_.size(), 0x80000));
    reset();
}

Model2Sound::~Model2Sound() { uart_.deliver = nullptr; }

void Model2Sound::reset() {
    scsp_.reset();
    bank4_ = 0x200000;
    bank5_ = 0x600000;
    const size_t n = std::min<size_t>(16, program_.size());
    for (size_t i = 0; i < n; ++i) scsp_.ramWrite8(static_cast<int64_t>(i), program_[i]);
    scsp_.setReset(false);
}

void Model2Sound::runLine(int64_t frame, int64_t line) {
    frame_ = frame;
    line_ = line;
    scsp_.runLine(line);
}

std::optional<uint16_t> Model2Sound::soundBusRead16(uint32_t a) {
    if (a >= 0x600000 && a <= 0x67FFFF) return romWord(program_, a - 0x600000);
    if (a >= 0x800000 && a <= 0x9FFFFF) return romWord(samples_, a - 0x800000);
    if (a >= 0xA00000 && a <= 0xDFFFFF) return romWord(samples_, a - 0xA00000 + bank4_);
    if (a >= 0xE00000 && a <= 0xFFFFFF) return romWord(samples_, a - 0xE00000 + bank5_);
    return std::nullopt;
}

bool Model2Sound::soundBusWrite16(uint32_t a, uint16_t value, uint16_t) {
    if (a == 0x400000 || a == 0x400001) {
        // Only a sample ROM past 8 MiB has banks to choose.
        if (samples_.size() > 0x800000) {
            const bool low = value & 0x20;
            bank4_ = low ? 0x200000 : 0x800000;
            bank5_ = low ? 0x600000 : 0xA00000;
        }
        return true;
    }
    return a >= 0x600000 && a <= 0xFFFFFF;  // ROM writes are dropped
}

}  // namespace vantile::model2
