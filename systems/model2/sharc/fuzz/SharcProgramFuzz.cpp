// Random 48-bit programs uploaded through the host path and run for a bounded number
// of cycles against the stand-in bus: each run ends in a result or a caught fatal
// error, never a crash. The same program also runs on a second DSP through the plain
// path (no loop runner, no words done in place): both must end in the same state.
// With VANTILE_FUZZ_SEEDS set, the geometry loop (filling its own tables first) is
// written there as a seed, so that mutations start from counted loops of moves.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace sharc_test;

namespace {

struct Run {
    ADSP21062* dsp;
    StandInBus bus;
    std::string failure;
};

ADSP21062* make_dsp(bool reference)
{
    auto* d = new ADSP21062(Model2MachineConfig{}, "copro_adsp", nullptr, 32000000);
    d->deviceStart();
    d->setReference(reference);
    return d;
}

// The run and its bus are kept from input to input (a fresh bus buffer is a new mapping
// under the sanitizers) and emptied here.
void run_program(Run& r, const std::map<uint32_t, uint64_t>& image)
{
    r.failure.clear();
    r.bus.input.clear();
    r.bus.output.clear();
    std::memset(r.bus.buffer.data(), 0, r.bus.buffer.size() * sizeof(uint32_t));
    r.bus.dsp = r.dsp;
    r.bus.table = {1, 2, 3, 4};
    for (uint32_t k = 0; k < 8; ++k) r.bus.input.push_back(k * 0x01010101u);
    r.dsp->setExternal(&r.bus, StandInBus::read, StandInBus::write);
    try {
        r.dsp->deviceStart();
        r.dsp->deviceReset();
        r.bus.flags();
        upload_image(*r.dsp, image);
        for (int slice = 0; slice < 8; ++slice) {
            r.dsp->execute_set_input(slice % 3, slice & 1);
            r.dsp->run(512 - 37 * slice);
            if (r.bus.output.size() > 4096) r.bus.output.clear();
        }
    } catch (const vantile::model2::m2_fatal& e) {
        // A refusal: the device stops, as the flat functions expect.
        r.failure = e.what();
    }
}

bool same(Run& a, Run& b)
{
    const auto& x = a.dsp->core();
    const auto& y = b.dsp->core();
    return a.failure == b.failure && a.bus.output == b.bus.output && !std::memcmp(x.r, y.r, sizeof x.r) &&
           !std::memcmp(x.i, y.i, sizeof x.i) && x.pc == y.pc && x.daddr == y.daddr && x.astat == y.astat &&
           x.stky == y.stky && x.curlcntr == y.curlcntr && x.lstkp == y.lstkp && x.pcstkp == y.pcstkp &&
           x.astat_drc == y.astat_drc && x.astat_old == y.astat_old && x.astat_old_old == y.astat_old_old &&
           x.icount == y.icount && !std::memcmp(a.dsp->block(0), b.dsp->block(0), 0x8000 * 4) &&
           !std::memcmp(a.dsp->block(1), b.dsp->block(1), 0x8000 * 4);
}

// The program image as the fuzz input lays it out: six bytes a word from 0x20000.
std::vector<uint8_t> as_input(const std::map<uint32_t, uint64_t>& image)
{
    std::vector<uint8_t> bytes;
    for (uint32_t a = 0x20000; a <= image.rbegin()->first; ++a) {
        auto it = image.find(a);
        const uint64_t w = it == image.end() ? 0 : it->second;
        for (int b = 5; b >= 0; --b) bytes.push_back(uint8_t(w >> (8 * b)));
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> seeds()
{
    using namespace enc;
    std::map<uint32_t, uint64_t> image = geometry_program();
    // Tables of normal floats filled by the program itself, ahead of the loop.
    std::vector<uint64_t> fill = {
        ureg_imm(0x40, 0x20400), ureg_imm(0x30, 63), ureg_imm(0x20, 1), ureg_imm(0x48, 0x28000),
        ureg_imm(0x38, 63),      ureg_imm(0x28, 1),  do_lce(64, 2),      imm_to_mem(false, 0, 0, fbits(0.75f)),
        imm_to_mem(true, 0, 0, fbits(0.96875f)),
    };
    std::map<uint32_t, uint64_t> filled;
    for (size_t k = 0; k < fill.size(); ++k) filled[0x20005 + uint32_t(k)] = fill[k];
    const uint32_t shift = uint32_t(fill.size());
    for (const auto& [a, w] : image) filled[a + shift] = w;
    // The program's own jumps are absolute: move their targets with it.
    for (auto& [a, w] : filled)
        if (a >= 0x20005 + shift && (w >> 39) == 0b000001100) w = (w & ~0xFFFFFFull) | ((w & 0xFFFFFF) + shift);
    return {as_input(image), as_input(filled)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ADSP21062* fast = make_dsp(false);
    static ADSP21062* plain = make_dsp(true);
    // The program, six bytes to a word, from 0x20000 on (vectors below 0x20005 stay as
    // the bytes give).
    std::map<uint32_t, uint64_t> image;
    size_t words = size / 6;
    if (words > 0x600) words = 0x600;
    for (size_t k = 0; k < words; ++k) {
        uint64_t w = 0;
        for (int b = 0; b < 6; ++b) w = w << 8 | data[6 * k + b];
        image[0x20000 + uint32_t(k)] = w;
    }
    static Run a{fast, {}, {}}, b{plain, {}, {}};
    run_program(a, image);
    run_program(b, image);
    if (!same(a, b)) __builtin_trap();
    return 0;
}
