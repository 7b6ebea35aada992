// A DSP saved record from arbitrary bytes: a refused record leaves the processor as it
// was; an accepted one runs whatever program the rest of the input holds for a bounded
// number of clocks, after which the processor's own record must still pass the check.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"
#include "systems/namco22/tms320c25/tests/TMS320C25TestRig.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace vantile::namco22;
using namespace vantile::namco22::testing::enc;

namespace {

// Timer interrupts, a repeated MAC, CNF switches and a serial transmission.
const std::vector<uint16_t> kSeedProgram = {
    EINT, LRLK(1), 0x0300, ind(MAR, kNone, 1), RPTK(7), ind(MAC, kInc), 0x0800, CNFP, dir(SACH(1), 0x60),
    STXM, dir(SACL(0), 0x01), CNFD, ADDK(3), NORM(kDec), IDLE, BR, 0x0044,
};

std::vector<uint8_t> words(const std::vector<uint16_t>& w) {
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        testing::Rig r;
        r.cpu.PRD = r.cpu.TIM = 41;
        r.cpu.IMR = 0x3F;
        std::copy(kSeedProgram.begin(), kSeedProgram.end(), r.prog.begin() + 0x40);
        r.cpu.PC = 0x40;
        for (int i = 0; i < 30; ++i) r.cpu.run(37);
        auto seed = r.cpu.save_record();
        const auto code = words(kSeedProgram);
        seed.insert(seed.end(), code.begin(), code.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* rig = new testing::Rig;
    static const std::vector<uint8_t> fresh = rig->cpu.save_record();
    auto& r = *rig;
    std::fill(r.prog.begin(), r.prog.end(), 0);
    if (!r.cpu.restore_record(fresh)) std::abort();
    const auto before = r.cpu.save_record();
    const size_t recordSize = std::min(size, r.cpu.saved_size());
    if (!r.cpu.restore_record({data, recordSize})) {
        if (r.cpu.save_record() != before) std::abort();
        return 0;
    }
    // The rest fills program memory, repeated, from 0 up to the top RAM page.
    const size_t rest = (size - recordSize) / 2;
    if (rest) {
        // The input's words once, then doubled by copies: a loop of 0xFF00 words with
        // its compares traced was most of an input.
        const size_t once = std::min<size_t>(rest, 0xFF00);
        for (size_t i = 0; i < once; ++i) {
            const size_t at = recordSize + 2 * i;
            r.prog[i] = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        }
        for (size_t filled = once; filled < 0xFF00;) {
            const size_t n = std::min<size_t>(filled, 0xFF00 - filled);
            std::memcpy(&r.prog[filled], &r.prog[0], n * sizeof(r.prog[0]));
            filled += n;
        }
    }
    try {
        int32_t carry = 0;
        for (int i = 0; i < 40; ++i) {
            carry = r.cpu.run(50 + carry);
            if (carry > 0) std::abort();  // a positive remainder never leaves the loop
            if (!r.cpu.check_record(r.cpu.save_record()).empty()) std::abort();
        }
    } catch (const ns22_fatal&) {
        // An opcode outside the dispatch tables: the board keeps the message.
    }
    if (!r.cpu.check_record(r.cpu.save_record()).empty()) std::abort();
    return 0;
}
