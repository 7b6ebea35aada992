// The ROM tape trap: when the processor reaches the 48K ROM's block
// loader at 0x0556, the next standard block goes into memory in one step and the
// processor and the tape are left as the ROM routine would leave them.
#include "systems/zxspectrum/SpectrumDiagnostics.hpp"
#include "systems/zxspectrum/SpectrumMachine.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace vantile::zx {

namespace {

// True when the number of set bits is even, zero included, as the Z80's parity flag has it.
bool evenParity(uint8_t v) { return (std::popcount(v) & 1) == 0; }

}  // namespace

// A false result comes before the first poke or register change, so the ROM routine can still run
// from its entry.
bool SpectrumMachine::tapeTrap() {
    auto& c = cpu();
    const uint8_t a = c.a;
    const bool carry = (c.f & 0x01) != 0;
    const uint16_t de = c.de();
    const uint16_t ix = c.ix;
    const uint16_t sp = c.sp;
    // A declined block leaves the tape as it was, loops and calls included.
    auto loops = tape.loops;
    auto calls = tape.calls;
    auto data = tape.takeBlockForROM();
    if (!data || data->empty()) return false;
    const uint8_t flag = (*data)[0];
    const int64_t size = static_cast<int64_t>(data->size());
    // A matching block must hold the flag byte, DE bytes and the parity byte: a header asked for
    // with DE = 17 has to be 19 long. A block with another flag is taken at any length, since the
    // routine rejects it on its first byte.
    if (flag == a && size != de + 2) {
        if (diagnostics::traceTraps())
            std::printf("trap declined: flag %x length %lld wanted %u at %x caller %x\n", a,
                        static_cast<long long>(size), de, ix, sp);
        tape.loops = std::move(loops);
        tape.calls = std::move(calls);
        return false;
    }
    if (diagnostics::traceTraps())
        std::printf("trap: flag expected %x got %x length %lld wanted %u at %x %s caller %x\n", a, flag,
                    static_cast<long long>(size), de, ix, carry ? "load" : "verify", sp);
    // The pokes below may land in screen memory, so the positions already passed are drawn first
    // with the old contents.
    video.renderTo(frameT);
    poke(static_cast<uint16_t>(sp - 2), 0x3F);
    poke(static_cast<uint16_t>(sp - 1), 0x05);

    uint16_t newDE = de;
    uint16_t newIX = ix;
    if (flag != a) {
        const uint8_t v = flag ^ a;
        c.a = v;
        // Carry stays clear, which means failure. Expecting 0x00 and getting 0xFF gives v = 0xFF
        // and flags 0xA8 | 0x04 = 0xAC.
        c.f = static_cast<uint8_t>((v & 0xA8) | (evenParity(v) ? 0x04 : 0));
        c.h = flag;
        c.l = flag;
    } else {
        uint8_t x = flag;
        uint8_t last = a;
        bool failed = false;
        int64_t position = 1;
        for (int64_t i = 0; i < de; ++i) {
            // Set before the byte is handled, so that a failed verify leaves DE counting the byte
            // that differed and IX pointing at it.
            newDE = static_cast<uint16_t>(de - i);
            if (position >= size) {
                failed = true;
                break;
            }
            const uint8_t byte = (*data)[static_cast<size_t>(position)];
            if (carry) {
                poke(newIX, byte);
            } else if (peek(newIX) != byte) {
                failed = true;
                break;
            }
            x ^= byte;
            last = byte;
            newIX = static_cast<uint16_t>(newIX + 1);
            ++position;
        }
        if (!failed) {
            newDE = 0;
            if (position < size) {
                const uint8_t parity = (*data)[static_cast<size_t>(position)];
                last = parity;
                if (parity != x) {
                    x ^= parity;
                    failed = true;
                }
            } else {
                failed = true;
            }
        }
        // A = 0 and F = 0x93 are what comparing a zero parity result with 1 leaves; the carry in
        // it reports success.
        if (!failed) {
            c.a = 0;
            c.f = 0x93;
            c.h = 0;
            c.l = x;
        } else {
            c.h = x;
            c.l = last;
            // A is kept at 1 or above so that the comparison with 1 gives no carry, the sign of
            // failure. With x = 0, A becomes 1 and F 0x42; with x = 0x80, F is 0x16.
            c.a = x >= 2 ? x : 1;
            const uint8_t result = static_cast<uint8_t>(c.a - 1);
            uint8_t f = 0x02;  // subtract
            if (result & 0x80) f |= 0x80;
            if (c.a == 1) f |= 0x40;
            if ((c.a & 0x0F) == 0) f |= 0x10;
            if (c.a == 0x80) f |= 0x04;
            c.f = f;
        }
        // Asked before positionAfterROMRead, which changes the level these answers depend on.
        const auto [start, afterFlag] = tape.levelsForROMBlock();
        static constexpr uint8_t levelC[2][2] = {{0x01, 0x7E}, {0x5E, 0x21}};
        static constexpr uint8_t levelF[2][2] = {{0x44, 0x6C}, {0x4C, 0x64}};
        const uint8_t cv = levelC[start][afterFlag];
        c.c = cv;
        c.a2 = cv;
        c.f2 = static_cast<uint8_t>(levelF[start][afterFlag] | (carry ? 1 : 0));
    }
    c.b = 0xB0;
    c.setDE(newDE);
    c.ix = newIX;
    c.iff1 = false;
    c.iff2 = false;
    // Read back from memory, not set to 0x053F, because the block may have been loaded over these
    // two bytes.
    c.pc = static_cast<uint16_t>(peek(static_cast<uint16_t>(sp - 2)) | peek(static_cast<uint16_t>(sp - 1)) << 8);

    const int64_t now = frameT + framesBase;
    tape.positionAfterROMRead(now);
    tape.lastLoaderT = std::max(tape.lastLoaderT, now);
    tape.loaderSeenThisFrame = true;
    // Comes after positionAfterROMRead, which sets lastReadT 200 T-states earlier and clears
    // loaderSeenThisFrame.
    if (tape.playing) tape.lastReadT = now;
    return true;
}

}  // namespace vantile::zx
