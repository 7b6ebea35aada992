// The CD block fed arbitrary register words over a disc whose root directory is the
// input's: bytes 0-3 the root's length, the next 4,096 bytes its two sectors, then
// triples of a register choice and a 16-bit value, with time moving between them.
// Every path must stay inside the buffers, and a saved record must load back whole.
#include "systems/saturn/cd/CDBlock.hpp"
#include "systems/saturn/fuzz/CDFuzzDisc.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>

using namespace vantile;
using namespace vantile::saturn;

namespace {

struct Host final : CDBlockHost {
    int64_t clock = 0;
    int64_t masterCycles() const override { return clock; }
    bool pal() const override { return false; }
    bool fastClock() const override { return false; }
    void pushCDAudio(const uint8_t*) override {}
};

constexpr uint32_t registers[] = {0x90008, 0x9000C, 0x90018, 0x9001C, 0x90020, 0x90024, 0x98000};

// A command as four register writes: clear HIRQ bit 0, CR1-CR4, wait, read CR4.
void command(std::vector<uint8_t>& out, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    auto put = [&](uint8_t reg, uint16_t v) { out.insert(out.end(), {reg, uint8_t(v), uint8_t(v >> 8)}); };
    put(0, 0xFFFE), put(2, c1), put(3, c2), put(4, c3), put(5 | 0x80, c4);
}

std::vector<uint8_t> seed() {
    const auto dir = fuzz::sampleDirectory();
    std::vector<uint8_t> s = {0x00, 0x10, 0x00, 0x00};
    s.insert(s.end(), dir.begin(), dir.end());
    command(s, 0x3000, 0, 0, 0);
    command(s, 0x1080, 166, 0x0080, 8);
    command(s, 0x5100, 0, 0, 0);
    command(s, 0x6300, 0, 0, 2);
    for (int i = 0; i < 8; ++i) s.insert(s.end(), {7, 0, 0});
    command(s, 0x0600, 0, 0, 0);
    command(s, 0x7300, 0, 0x00FF, 0xFFFF);
    command(s, 0x7400, 0, 0x0000, 2);
    command(s, 0x6400, 198, 0x0300, 5);
    command(s, 0x6603, 0xFFFF, 0x0300, 0xFFFF);
    command(s, 0x1000, 0x0200, 0, 0x0200);
    command(s, 0x0200, 0, 0, 0);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{seed()}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t rootLength = uint32_t(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    const size_t dirBytes = std::min<size_t>(size - 4, 4096);
    const std::vector<uint8_t> dir(data + 4, data + 4 + dirBytes);
    // One block powered on afresh with each input's disc, as one newly built with it: a
    // new block's buffers are fresh mappings under the sanitizers.
    static Host host;
    static CDBlock cd(host, nullptr);
    host.clock = 0;
    cd.powerOn(fuzz::writeFuzzDisc(dir, rootLength));
    cd.service(0);
    for (size_t i = 4 + dirBytes; i + 3 <= size; i += 3) {
        const uint8_t choice = data[i];
        const uint16_t v = uint16_t(data[i + 1] | data[i + 2] << 8);
        const uint32_t reg = registers[(choice & 0x7F) % 7];
        if ((choice & 0x7F) % 7 == 6) {
            if (v & 1) cd.dataLongWrite(v * 0x10001u);
            else cd.dataLongRead();
            cd.read16(reg);
        } else {
            cd.write16(reg, v);
        }
        if (choice & 0x80) {
            // Let the command run and a few sector times pass, then end the exchange.
            host.clock += cd.commandDelay() + (v >> 12) * cd.sectorPeriod();
            while (cd.nextEvent() <= host.clock) cd.service(cd.nextEvent());
            cd.read16(0x90024);
        }
    }
    // The record and the block it loads into kept from input to input: a block's buffers
    // are fresh mappings under the sanitizers.
    static StateWriter w;
    w.data.clear();
    cd.saveState(w);
    static Host otherHost;
    static CDBlock other(otherHost, nullptr);
    otherHost.clock = host.clock;
    StateReader r(w.data);
    if (!other.loadState(r)) __builtin_trap();  // the block's own record must load
    return 0;
}
