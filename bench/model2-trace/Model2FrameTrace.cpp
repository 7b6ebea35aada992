// Frame-by-frame record of the Model 2 boards and their SHARC for comparing two builds:
// one line per frame. A faster DSP or board must print the same lines as the one it
// replaces.
// Usage: model2_frame_trace FRAMES RUN
//   RUN is "sharc:PATH:SLICE:SEED" (the SHARC alone on the geometry program, fed words
//   from SEED and run in slices of SLICE cycles, a frame being 1/60 s of DSP time; PATH
//   g runs the loops through generated code where the host has it, w through the
//   runner's own passes, r every word through the plain interpreter; an odd SEED mixes
//   zeros, infinities, NaNs, denormals and huge values into the input), printing the
//   CRCs of the frame's output words, both memory blocks and the register file, the
//   cycles run and the PC; or "board:2b", "board:2a-picture", "board:first-io",
//   "board:first-gun" (the synthetic sets the bench runs, with the picture), printing
//   the CRCs of the picture, work RAM, backup RAM and sound, the board's clock and the
//   SHARC's PC.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

using namespace vantile;
using namespace vantile::model2;

using vantile::frametrace::crc;

namespace {

// The registers a program can see, field by field (no padding, no scratch fields).
uint32_t registerCrc(sharc_core_state& c)
{
    uint32_t h = crc(c.r, sizeof c.r);
    h = crc(c.reg_alt, sizeof c.reg_alt, h);
    for (const uint32_t* a : {c.i, c.m, c.b, c.l, c.i_alt, c.m_alt, c.b_alt, c.l_alt}) h = crc(a, 16 * 4, h);
    const uint64_t wide[] = {c.mrf, c.mrb, c.px};
    h = crc(wide, sizeof wide, h);
    const uint32_t words[] = {c.pc, c.pcstkp, c.lstkp, c.lcntr, c.curlcntr, c.mode1, c.mode2, c.astat, c.stky,
                              c.irptl, c.imask, c.ustat1, c.ustat2, c.flag[0], c.flag[1], c.flag[2], c.flag[3],
                              c.status_stkp, c.laddr_addr, c.laddr_code, c.idle};
    h = crc(words, sizeof words, h);
    h = crc(c.pcstack, sizeof c.pcstack, h);
    h = crc(c.lcstack, sizeof c.lcstack, h);
    return crc(c.lastack, sizeof c.lastack, h);
}

// A block read word by word (block() would count as a write and drop the fetched words).
uint32_t blockCrc(ADSP21062& dsp, int n)
{
    std::vector<uint32_t> words(0x8000);
    for (uint32_t k = 0; k < 0x8000; ++k) words[k] = dsp.dmRead32(0x20000u + uint32_t(n) * 0x8000u + k);
    return crc(words.data(), words.size() * 4);
}

int runSharc(int frames, char path, int slice, uint32_t seed)
{
    using namespace sharc_test;
    constexpr int kCyclesPerFrame = 32000000 / 60;
    ADSP21062 dsp{Model2MachineConfig{}, "copro_adsp", nullptr, 32000000};
    StandInBus bus;
    bus.dsp = &dsp;
    dsp.deviceStart();
    dsp.setExternal(&bus, StandInBus::read, StandInBus::write);
    dsp.deviceReset();
    if (path == 'w') dsp.setGeneratedCode(false);
    if (path == 'r') dsp.setReference(true);
    upload_image(dsp, geometry_program());
    geometry_tables(dsp);
    bus.flags();
    const bool special = seed & 1;
    const uint32_t odd[] = {0, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000001u, 0x007FFFFFu, 0x7F7FFFFFu};
    uint32_t state = seed;
    uint64_t total = 0;
    for (int f = 1; f <= frames; ++f) {
        uint32_t out = 0;
        uint64_t words = 0;
        for (int done = 0; done < kCyclesPerFrame; done += slice) {
            if (bus.input.size() < 4) {
                for (int k = 0; k < 64; ++k) {
                    state = state * 1103515245u + 12345u;
                    uint32_t w = fbits(float(state >> 16) / 65536.0f - (state & 0x100 ? 0.5f : 0.0f));
                    if (special && (state >> 8) % 23 == 0) w = odd[(state >> 4) & 7];
                    bus.input.push_back(w);
                }
                bus.flags();
            }
            total += dsp.run(std::min(slice, kCyclesPerFrame - done));
            if (bus.output.size() >= 16) {
                out = crc(bus.output.data(), bus.output.size() * 4, out);
                words += bus.output.size();
                bus.output.clear();
                bus.flags();
            }
        }
        std::printf("%d out %08X words %llu block0 %08X block1 %08X regs %08X cycles %llu pc %05X\n", f, out,
                    static_cast<unsigned long long>(words), blockCrc(dsp, 0), blockCrc(dsp, 1),
                    registerCrc(dsp.core()), static_cast<unsigned long long>(total), dsp.pc());
    }
    return 0;
}

int runBoard(int frames, const std::string& which)
{
    model2_test::SyntheticSet set;
    CoreContext context{};
    std::string name;
    if (which == "2b") {
        set = model2_test::set2B(true);
        name = "synth2b.zip";
    } else if (which == "2a-picture") {
        model2_test::Rig rig;
        model2_test::pictureScene(rig);
        set = model2_test::set2APicture(model2_test::pictureBlocks(rig));
        name = "synth2a.zip";
#ifdef VANTILE_MODEL2_IO_PROGRAMS
    } else if (which == "first-io" || which == "first-gun") {
        const bool gun = which == "first-gun";
        set = model2_test::setFirst(gun, true, {0x05, 0x00, 0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF});
        name = set.set.name + ".zip";
        context = model2_test::firmwareContext(model2_test::ioFirmwareZip(gun));
#endif
    } else {
        std::fprintf(stderr, "unknown board run %s\n", which.c_str());
        return 2;
    }
    auto core = makeModel2Core(set.zip(), name, context, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    for (int f = 1; f <= frames; ++f) {
        core->setInput(0, (f / 7) & 1 ? 1u << 10 : 0);
        core->runFrame();
        uint32_t sound = 0;
        while (const int n = core->readAudio(audio.data(), 4096)) sound = crc(audio.data(), size_t(n) * 4, sound);
        auto& b = core->board();
        const uint32_t picture = crc(core->framebuffer(), size_t(core->videoWidth()) * size_t(core->videoHeight()) * 4);
        std::printf("%d picture %dx%d %08X work %08X backup %08X sound %08X now %lld sharc %05X%s\n", f, core->videoWidth(),
                    core->videoHeight(), picture, crc(b.workRAM.bytes.data(), b.workRAM.bytes.size()),
                    crc(b.backupRAM.bytes.data(), b.backupRAM.bytes.size()), sound, static_cast<long long>(b.now),
                    b.sharc ? b.sharc->pc() : 0u, core->hasFinished() ? " finished" : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: model2_frame_trace FRAMES RUN\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string run = argv[2];
    char path = 0;
    int slice = 0;
    unsigned seed = 0;
    if (std::sscanf(run.c_str(), "sharc:%c:%d:%u", &path, &slice, &seed) == 3 && slice > 0 &&
        (path == 'g' || path == 'w' || path == 'r'))
        return runSharc(frames, path, slice, seed);
    if (run.rfind("board:", 0) == 0) return runBoard(frames, run.substr(6));
    std::fprintf(stderr, "unknown run %s\n", run.c_str());
    return 2;
}
