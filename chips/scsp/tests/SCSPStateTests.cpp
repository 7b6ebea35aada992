// The SCSP's state section: its size, round trips, a mid-note reload, relative timers
// and the scalars a load refuses.

#include "chips/scsp/tests/SCSPTestHost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vantile;
using namespace vantile::chips;
using namespace vantile::chips::test;

namespace {

std::vector<uint8_t> save(const SCSPSound& chip) {
    StateWriter w;
    chip.saveState(w);
    return w.data;
}

// Succeeds only if the reader stays valid and the section is used up exactly, so a loader that
// reads too little fails here as well as one that reads too much.
bool load(SCSPSound& chip, const std::vector<uint8_t>& bytes) {
    StateReader r(bytes);
    chip.loadState(r);
    return r.ok() && r.remaining() == 0;
}

// Slots playing sampled sound, noise and the DSP, with timers and CD audio queued.
void busy(SCSPSound& chip, FakeHost& host) {
    chip.registerWrite16(0x400, 0x000F);
    // The product is cut to 16 bits and so wraps, which gives a varied wave over the 8 KB from
    // 0x1000 to 0x2FFF.
    for (int i = 0; i < 4096; ++i) chip.ramWrite16(0x1000 + 2 * i, static_cast<uint16_t>(i * 977));
    for (int n = 0; n < 8; ++n) {
        slotWrite(chip, n, 1, 0x1000);
        slotWrite(chip, n, 3, 3000);
        slotWrite(chip, n, 4, 0x0A14);
        slotWrite(chip, n, 5, 0x0128);
        // Slot 3 alone gets a nonzero word 7, and slot 5 alone the noise source bit 0x80 in word 0
        // below.
        slotWrite(chip, n, 7, n == 3 ? 0x8042 : 0);
        slotWrite(chip, n, 8, static_cast<uint16_t>(0x0100 * n));
        slotWrite(chip, n, 9, static_cast<uint16_t>(0x5000 | (2 << 8) | (3 << 5) | (1 << 3) | 2));
        slotWrite(chip, n, 10, static_cast<uint16_t>((n << 3) | 5));
        slotWrite(chip, n, 11, 0xE0A0);
        // Word 0 goes last because its 0x1800 bits key the slot on, and by then its address,
        // envelope and pitch words must be in place.
        slotWrite(chip, n, 0, static_cast<uint16_t>(0x1820 | (n == 5 ? 0x80 : 0)));
    }
    chip.registerWrite16(0x800, 0x0080);
    chip.registerWrite16(0x802, static_cast<uint16_t>(0x8000 | (0x20 << 6)));
    chip.registerWrite16(0x804, 0x1000);
    chip.registerWrite16(0x80E, 0x6000);
    chip.registerWrite16(0x80C, 0x4000);
    // This write starts the DSP, so the program words above have to come before it.
    chip.registerWrite16(0xBF0, 0);
    chip.registerWrite16(0x418, 0x0310);
    chip.registerWrite16(0x41A, 0x0480);
    std::vector<uint8_t> sector(2352);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7);
    // Three sectors are 7,056 bytes, or 1,764 stereo frames of 16-bit audio. The 300 samples
    // rendered next cannot use them up, so a save made afterwards still has CD audio queued.
    for (int k = 0; k < 3; ++k) chip.pushCDAudio(sector.data());
    render(chip, host, 300);
}

// Renders n samples, which moves the chip on, and folds them into one number. The xor before each
// multiply makes the order of the samples count.
uint64_t hashSamples(SCSPSound& chip, FakeHost& host, int n) {
    uint64_t h = 14695981039346656037ull;
    for (auto [l, r] : render(chip, host, n)) {
        // Compares bit patterns and not float values, so even 0.0 against -0.0 changes the hash.
        uint64_t bits = (static_cast<uint64_t>(std::bit_cast<uint32_t>(l)) << 32) | std::bit_cast<uint32_t>(r);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

}  // namespace

TEST(SCSPState, SectionSizeWithAndWithoutMidi) {
    FakeHost host;
    SCSPSound chip(host);
    EXPECT_EQ(static_cast<int64_t>(save(chip).size()), 707438 + SoundCPU::stateSize);
    FakeHost midiHost;
    midiHost.midi = true;
    SCSPSound withMidi(midiHost);
    EXPECT_EQ(static_cast<int64_t>(save(withMidi).size()), 707438 + SoundCPU::stateSize + 113);
    // A fresh chip's section loads into another byte for byte.
    SCSPSound other(host);
    ASSERT_TRUE(load(other, save(chip)));
    EXPECT_EQ(save(other), save(chip));
}

TEST(SCSPState, MidNoteReloadPlaysOnIdentically) {
    for (bool midi : {false, true}) {
        FakeHost host;
        host.midi = midi;
        SCSPSound chip(host);
        busy(chip, host);
        chip.midiInput(0x90);
        chip.registerWrite16(0x406, 0x42);
        // Loading does not touch the halted flag, so it is set by hand here and again on the
        // second chip; otherwise the two would not run alike.
        chip.halted = true;
        auto saved = save(chip);
        uint64_t first = hashSamples(chip, host, 2000);

        SCSPSound other(host);
        other.halted = true;
        other.cpuCycles = 12345;  // a different absolute count on the loading side
        ASSERT_TRUE(load(other, saved));
        EXPECT_EQ(save(other), saved);
        EXPECT_EQ(hashSamples(other, host, 2000), first) << "midi " << midi;
        // Loads into the chip that has already played 2,000 samples past the save, so the load has
        // to wind back everything that moved since.
        ASSERT_TRUE(load(chip, saved));
        EXPECT_EQ(hashSamples(chip, host, 2000), first);
    }
}

TEST(SCSPState, TimersAreRelativeStatesClampAndHaltedStays) {
    FakeHost host;
    SCSPSound chip(host);
    render(chip, host, 10);
    chip.timerExpiry[1] = chip.cpuCycles + 1000;
    // The next expiry is a separate field and is kept in step with the timer by hand.
    chip.nextTimerExpiry = chip.timerExpiry[1];
    chip.slots[4].eg.state = SCSPSound::EGState::decay1;
    auto saved = save(chip);
    // eg.state of slot 4 lives 36 + 2 + 12 + 4 bytes into its record
    size_t slots = 524288 + SoundCPU::stateSize + 1 + 8 + 8 + 4 + 176400 + 24;
    // A slot record is 133 bytes, so slot 4 starts 532 bytes into the slots and its state byte is
    // at 532 + 54 = 586.
    size_t stateAt = slots + 4 * 133 + 54;
    // Checks the offset before patching: decay1 is stored as 1, so another value means the layout
    // has moved.
    ASSERT_EQ(saved[stateAt], 1);
    // No envelope state has the value 7. Unlike the scalars in the next test this does not refuse
    // the section: the load succeeds and the slot comes back in release.
    saved[stateAt] = 7;

    SCSPSound other(host);
    // 500 samples against the 10 of the saving chip, so the timer check below works with two
    // different cycle counts.
    render(other, host, 500);
    other.halted = true;
    ASSERT_TRUE(load(other, saved));
    EXPECT_EQ(other.timerExpiry[1], other.cpuCycles + 1000);
    EXPECT_EQ(other.nextTimerExpiry, other.cpuCycles + 1000);
    EXPECT_EQ(other.slots[4].eg.state, SCSPSound::EGState::release);
    EXPECT_TRUE(other.halted);
}

TEST(SCSPState, OutOfRangeScalarsAreRefusedAndTheChipKept) {
    FakeHost host;
    // The last field patched, midiOutLeft, is in the section only when MIDI is connected.
    host.midi = true;
    SCSPSound chip(host);
    busy(chip, host);
    const auto good = save(chip);

    // Field offsets in the section.
    const size_t cpuEnd = 524288 + SoundCPU::stateSize;
    const size_t fraction = cpuEnd + 1 + 8;
    const size_t cdPositions = fraction + 8 + 4 + 176400;
    const size_t slots = cdPositions + 24;
    const size_t plfoTable = slots + 36 + 2 + 12 + 4 + 8 + 20 + 1 + 8;
    const size_t bufPtr = slots + 32 * 133 + 52 + 260;
    const size_t levels = bufPtr + 8 + 16 + 28;
    const size_t mslc = levels + 40;
    // lastStep takes the final 8 bytes of a section without MIDI; the 113 bytes after it are the
    // MIDI part.
    const size_t lastStep = mslc + 8 + 8 + 6 + 12 + 2 + 8 + 132 + 68 + 1028 + 516 + 132 + 4 + 68 + 8 + 36 + 1;
    const size_t midiOutLeft = lastStep + 8 + 36 + 8 + 8 + 1 + 36 + 8 + 8;
    // The offsets form one chain, so reaching the exact end shows that their sizes add up. A field
    // added or resized stops the test here, before a patch can hit the wrong bytes.
    ASSERT_EQ(midiOutLeft + 8, good.size());

    // Low byte first, as the section stores it: 64 becomes 40 00 00 00 00 00 00 00 in hex, and -1
    // becomes eight FF bytes.
    auto i64 = [](int64_t v) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        return b;
    };
    auto f64 = [&](double v) { return i64(std::bit_cast<int64_t>(v)); };
    struct Patch {
        size_t at;
        std::vector<uint8_t> bytes;
        const char* what;
    };
    // Several rows sit just past a limit. The CD buffer's 176,400 bytes hold 88,200 words, so
    // position 88200 is one past the last, and the count is tried at one above the capacity.
    const Patch patches[] = {
        {bufPtr, i64(64), "bufPtr 64"},
        {524288 + 80, i64(-1000000000), "sound-CPU cycles far behind the chip's"},
        {mslc, i64(32), "latchedMSLC 32"},
        {cdPositions, i64(88200), "cdRead 88200"},
        {cdPositions + 8, i64(-1), "cdWrite -1"},
        {cdPositions + 16, i64(88201), "cdCount 88201"},
        {plfoTable, i64(4), "LFO table 4"},
        {plfoTable + 8, i64(8), "LFO scale 8"},
        {lastStep, i64(129), "lastStep 129"},
        {levels + 16, i64(8), "interrupt level 8"},
        {levels + 40 + 8, i64(-1), "sound-CPU level -1"},
        {midiOutLeft, f64(std::nan("")), "midiOutLeft NaN"},
        {fraction, f64(1e300), "sampleFraction 1e300"},
        {fraction, f64(-0.5), "sampleFraction negative"},
        {fraction, f64(1.0), "sampleFraction 1"},
    };
    for (const Patch& p : patches) {
        // Starts from the good section each round, so exactly one field is bad at a time.
        auto blob = good;
        std::copy(p.bytes.begin(), p.bytes.end(), blob.begin() + static_cast<long>(p.at));
        EXPECT_FALSE(load(chip, blob)) << p.what;
        EXPECT_EQ(save(chip), good) << p.what << ": the chip must stay as it was";
    }
    // Truncated sections are refused too.
    for (size_t n : {size_t(100), good.size() / 2, good.size() - 1}) {
        // The first two lengths end inside the leading 524,288 bytes (half is 353,824), while the
        // last cuts only the final byte of midiOutLeft.
        std::vector<uint8_t> blob(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(load(chip, blob));
        EXPECT_EQ(save(chip), good);
    }
    // In-range edges load.
    auto blob = good;
    // 63 is the highest bufPtr accepted, next to the 64 refused above.
    auto v = i64(63);
    std::copy(v.begin(), v.end(), blob.begin() + static_cast<long>(bufPtr));
    EXPECT_TRUE(load(chip, blob));
}
