/*
 * Runs a flash cartridge's command protocol as a state machine stepped by writes, over image bytes
 * the caller owns and passes in. chips() picks the device IDs, and size() and the erase layout
 * follow from those. Writes walk through unlock steps until one programs a byte, erases a block or
 * turns on identification, which then overlays the first bytes that read() returns.
 */
#include "systems/ngp/FlashChip.hpp"

#include <algorithm>

namespace vantile::ngp {

std::array<FlashChip, 2> FlashChip::chips(size_t romSize) {
    std::array<FlashChip, 2> c{};
    c[0].present = true;
    // A 0x90000-byte image is past 0x80000 but within 0x100000, so it gets 0x2C and a size() of
    // 0x100000.
    c[0].deviceID = romSize <= 0x80000 ? 0xAB : romSize <= 0x100000 ? 0x2C : 0x2F;
    c[1].present = romSize > 0x200000;
    c[1].deviceID = 0x2F;
    return c;
}

uint8_t FlashChip::read(uint32_t offset, const uint8_t* data) const {
    if (!present) return 0;
    if (state == State::idRead) {
        switch (offset % 0x4000) {
        case 0: return 0x98;
        case 1: return deviceID;
        case 2: return 0x02;
        case 3: return 0x80;
        default: break;
        }
    }
    return data[offset % window];
}

bool FlashChip::write(uint32_t offset, uint8_t value, uint8_t* data) {
    if (!present) return false;
    // A write that breaks a sequence is consumed: it cancels the pending command and is not looked
    // at again as a possible first step.
    auto toRead = [this] {
        state = State::read;
        command = 0;
        return false;
    };
    switch (state) {
    case State::read:
        if (value == 0xAA && offset == 0x5555) {
            state = State::prog1;
            command = 0;
            return false;
        }
        return toRead();
    case State::prog1:
        if (value == 0x55 && offset == 0x2AAA) {
            state = State::prog2;
            return false;
        }
        return toRead();
    case State::prog2:
        // Tested before the 0x5555 check because the erase confirmation is addressed to the block
        // itself. It needs the earlier 0x80, so a full erase is AA, 55, 80, AA, 55, 30.
        if (value == 0x30) {
            if (command != 0x80) return toRead();
            state = State::autoBlockErase;
            auto [start, length] = block(offset % window);
            std::fill(data + start, data + start + length, uint8_t(0xFF));
            return true;
        }
        if (offset != 0x5555) return toRead();
        switch (value) {
        case 0x80: state = State::command; command = 0x80; return false;
        case 0x90: state = State::idRead; return false;
        case 0x9A:
            if (command == 0x9A) state = State::blockProtect;
            else {
                state = State::command;
                command = 0x9A;
            }
            return false;
        case 0xA0: state = State::autoProgram; return false;
        default: return toRead();
        }
    case State::command:
        if (value == 0xAA && offset == 0x5555) {
            // Unlike the same step from read or idRead, command is kept, since the second unlock
            // pass has to know which command it completes.
            state = State::prog1;
            return false;
        }
        return toRead();
    case State::idRead:
        if (value == 0xAA && offset == 0x5555) {
            state = State::prog1;
            command = 0;
            return false;
        }
        return toRead();
    case State::autoProgram: {
        uint8_t& b = data[offset % window];
        // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30. Setting them
        // again takes an erase.
        uint8_t now = b & value;
        bool changed = now != b;
        b = now;
        state = State::read;
        command = 0;
        return changed;
    }
    default: return toRead();
    }
}

// Blocks are 64 KiB except the last 64 KiB, which splits into 32, 8, 8 and 16 KiB. In a 2 MiB chip
// 0x1FA100 has bit 15 set and bit 14 clear, giving start 0x1FA000 and length 0x2000.
std::pair<uint32_t, uint32_t> FlashChip::block(uint32_t offset) const {
    uint32_t s = size();
    if (offset < s - 0x10000) return {offset & ~0xFFFFu, 0x10000};
    uint32_t o = offset % s;
    uint32_t length = !(o & 0x8000) ? 0x8000 : (o & 0x4000) ? 0x4000 : 0x2000;
    return {o & ~(length - 1), length};
}

// Numbers the same layout from 0. A 0x80000 chip has b = 8: blocks 0 to 6 are 64 KiB, 7 to 10 the
// four small ones, and 11 gives nullopt.
std::optional<std::pair<uint32_t, uint32_t>> FlashChip::blockNumber(int n) const {
    uint32_t s = size();
    int b = static_cast<int>(s / 0x10000);
    if (n < 0) return std::nullopt;
    if (n < b - 1) return std::pair<uint32_t, uint32_t>{uint32_t(n) * 0x10000, 0x10000};
    if (n == b - 1) return std::pair<uint32_t, uint32_t>{s - 0x10000, 0x8000};
    if (n == b) return std::pair<uint32_t, uint32_t>{s - 0x8000, 0x2000};
    if (n == b + 1) return std::pair<uint32_t, uint32_t>{s - 0x6000, 0x2000};
    if (n == b + 2) return std::pair<uint32_t, uint32_t>{s - 0x4000, 0x4000};
    return std::nullopt;
}

}  // namespace vantile::ngp
