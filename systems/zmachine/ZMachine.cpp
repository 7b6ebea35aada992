// story memory, header and instruction decoding.
#include "systems/zmachine/ZMachine.hpp"

#include "emukit/SpareBuffers.hpp"

#include <cstdio>
#include <cstring>

namespace vantile::zmachine {

namespace {
// Turns a story file into a runnable machine and returns it to its opening state on demand. The
// constructor validates the bytes, caches header words and copies the story into a larger working
// memory. start() must follow before any instruction runs: it clears the run state, rewrites the
// header fields describing the interpreter and sets pc. restart() recopies the story and ends in
// start().
constexpr size_t extraMemory = 65536;
}

ZMachine::ZMachine(std::vector<uint8_t> storyBytes) : story(std::move(storyBytes)) {
    // The size test comes first because the header reads below reach byte 0x2B unchecked.
    if (story.size() < 64 || story[0] == 0 || story[0] > 8) throw ZError{};
    version = story[0];
    // Kept storage where there is some (a fresh block past 128 KiB is a new mapping under
    // the sanitizers, whose pages all fault in).
    SpareBuffers<uint8_t>::zeroed(memory, story.size() + extraMemory);
    std::memcpy(memory.data(), story.data(), story.size());
    auto word = [&](size_t at) { return static_cast<int64_t>(story[at] << 8 | story[at + 1]); };
    highBase = word(0x04);
    dictionary = word(0x08);
    objectTable = word(0x0A);
    globals = word(0x0C);
    staticBase = word(0x0E);
    abbreviations = word(0x18);
    routineOffset = word(0x28);
    stringOffset = word(0x2A);
    const int64_t scale = version <= 3 ? 2 : version <= 5 ? 4 : 8;
    const int64_t claimed = word(0x1A) * scale;
    // In version 5 a header word of 0x4000 claims 65,536 bytes, so a padded 65,600-byte file gets
    // 65,536. A claim of zero or past the file's end falls back to the real size.
    fileLength = claimed != 0 && static_cast<int64_t>(story.size()) >= claimed ? claimed : static_cast<int64_t>(story.size());
    // writeByte tests addresses against staticBase alone, so this bound keeps its writes inside
    // memory.
    if (static_cast<int64_t>(story.size()) < staticBase || staticBase < 64) throw ZError{};
    setUpAlphabets();
    setUpUnicodeTable();
    random.state = ZRandom::systemSeed();
    random.countingTo = 0;
}

ZMachine::~ZMachine() { SpareBuffers<uint8_t>::shared().give(std::move(memory)); }

void ZMachine::start() {
    stack.clear();
    frames.clear();
    // pop() and local variable access use frames.back() untested, so a base frame has to exist.
    frames.push_back(ZFrame{});
    memoryStreams.clear();
    screenStream = true;
    lineRequest.reset();
    charRequest.reset();
    state = ZState::running();
    resetHeader();
    pc = readWord(0x06);
    // Here the header word is a packed routine address, so that routine is called, with -1
    // discarding its result.
    if (version == 6) {
        pc = 0;
        call(routineAddress(readWord(0x06)), nullptr, 0, -1);
    }
}

void ZMachine::restart() {
    // The transcript and fixed-pitch bits outlive a restart, so they are read before the copy
    // overwrites them.
    const uint8_t kept = readByte(0x11) & 0x03;
    // Whole blocks: the fill's byte loop is most of a restart under the sanitizers.
    std::memcpy(memory.data(), story.data(), story.size());
    std::memset(memory.data() + story.size(), 0, memory.size() - story.size());
    setWordRaw(0x10, kept);
    random.state = ZRandom::systemSeed();
    random.countingTo = 0;
    if (host) host->zRestarted();
    start();
}

// Not held to writeByte's staticBase limit. Each half is checked separately: at the last byte of
// memory just the high half lands.
void ZMachine::setWordRaw(int64_t address, uint16_t value) {
    if (inMemory(address)) memory[static_cast<size_t>(address)] = static_cast<uint8_t>(value >> 8);
    if (inMemory(address + 1)) memory[static_cast<size_t>(address + 1)] = static_cast<uint8_t>(value);
}

void ZMachine::resetHeader() {
    uint8_t* m = memory.data();
    if (version <= 3) {
        m[0x01] = static_cast<uint8_t>((m[0x01] & ~0x50) | 0x20);
    } else if (version == 4) {
        m[0x01] = static_cast<uint8_t>((m[0x01] & 0x40) | 0x04 | 0x08 | 0x10 | 0x80);
    } else {
        m[0x01] = static_cast<uint8_t>((m[0x01] & 0x40) | 0x01 | 0x04 | 0x08 | 0x10 | 0x80);
    }
    if (version >= 5) {
        uint16_t flags2 = static_cast<uint16_t>(m[0x10] << 8 | m[0x11]);
        // Withdraws the story's requests for pictures, mouse, sound and menus; undo and colour
        // requests stay as they were.
        flags2 &= static_cast<uint16_t>(~(0x08 | 0x20 | 0x80 | 0x100));
        setWordRaw(0x10, flags2);
    }
    if (version >= 4) {
        m[0x1E] = static_cast<uint8_t>(interpreterNumber);
        m[0x1F] = interpreterVersion;
        // One byte each, hence the cap: 300 columns would otherwise wrap to 44.
        m[0x20] = static_cast<uint8_t>(std::min(screenRows, 255));
        m[0x21] = static_cast<uint8_t>(std::min(screenColumns, 255));
    }
    if (version >= 5) {
        setWordRaw(0x22, static_cast<uint16_t>(screenColumns));
        setWordRaw(0x24, static_cast<uint16_t>(screenRows));
        // A font cell of 1 by 1 units makes the sizes above equal in units and characters.
        m[0x26] = 1;
        m[0x27] = 1;
        m[0x2C] = 2;
        m[0x2D] = 9;
    }
    m[0x32] = 1;
    m[0x33] = 1;
}

int64_t ZMachine::stringAddress(uint16_t packed) const {
    switch (version) {
    case 1: case 2: case 3: return 2 * static_cast<int64_t>(packed);
    case 4: case 5: return 4 * static_cast<int64_t>(packed);
    // With packed 0x1000 and stringOffset 0x200 this gives 16,384 + 4,096 = 20,480.
    case 6: case 7: return 4 * static_cast<int64_t>(packed) + 8 * stringOffset;
    default: return 8 * static_cast<int64_t>(packed);
    }
}

}  // namespace vantile::zmachine
