// Frame-by-frame record of the Super NES core for comparing two builds: one line per
// frame with the picture's CRC, the sound's CRC, work RAM's and sound RAM's CRCs and the
// master clock. A faster core must print the same lines as the one it replaces.
// Usage: snes_frame_trace NAME FRAMES [ROM]   NAME is "rom" (needs ROM), "sa1", "sa1-irq", "gsu",
// "gsu-irq" or "cx4".
// With SNES_TRACE_QUIET set it only runs the frames, for counting instructions under
// callgrind.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/snes/SNESAPU.hpp"
#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

using vantile::frametrace::crc;
using vantile::frametrace::readFile;

namespace {

// A LoROM image whose header names the chip and whose reset code jumps to WRAM; the same
// cartridges as bench/SNESCoprocessorBench.cpp.
std::vector<uint8_t> cartridge(uint8_t chipset, uint8_t subtype, uint8_t ramCode, uint8_t mapByte = 0x20) {
    std::vector<uint8_t> image(0x20000, 0);
    const size_t h = 0x7FC0;
    for (size_t i = 0; i < 21; ++i) image[h + i] = ' ';
    image[h - 1] = subtype;
    image[h + 0x15] = mapByte;
    image[h + 0x16] = chipset;
    image[h + 0x17] = 0x08;
    image[h + 0x18] = ramCode;
    image[h + 0x19] = 0x01;
    image[h + 0x1C] = 0xCB;
    image[h + 0x1D] = 0xED;
    image[h + 0x1E] = 0x34;
    image[h + 0x1F] = 0x12;
    image[h + 0x3D] = 0x80;
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    return image;
}

void idleInWRAM(SNESCore& core) {
    core.console().wram[0x100] = 0x80;  // BRA *
    core.console().wram[0x101] = 0xFE;
    core.runFrame();
}

std::unique_ptr<SNESCore> coprocessorCore(const std::string& name) {
    if (name == "gsu") {
        auto image = cartridge(0x15, 0, 5);
        const uint8_t program[] = {0xA0, 0x0F, 0x4E, 0x4C, 0x05, 0xFD, 0x01};
        std::copy(std::begin(program), std::end(program), image.begin() + 0x100);
        auto core = std::make_unique<SNESCore>(image, "gsu");
        idleInWRAM(*core);
        auto& m = core->console();
        m.cpuWrite(0x00303A, 0x19, 0);
        m.cpuWrite(0x00301E, 0x00, 0);
        m.cpuWrite(0x00301F, 0x81, 0);
        return core;
    }
    if (name == "cx4") {
        auto image = cartridge(0xF3, 0x10, 0);
        image[0x10000] = 0x00;
        image[0x10001] = 0x08;
        auto core = std::make_unique<SNESCore>(image, "cx4");
        idleInWRAM(*core);
        auto& m = core->console();
        m.cpuWrite(0x007F49, 0x00, 0);
        m.cpuWrite(0x007F4A, 0x80, 0);
        m.cpuWrite(0x007F4B, 0x02, 0);
        m.cpuWrite(0x007F48, 0x00, 0);
        m.cpuWrite(0x007F4F, 0x00, 0);
        return core;
    }
    if (name == "sa1") {
        auto image = cartridge(0x35, 0, 3, 0x23);
        const uint8_t sa1Loop[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0x8D, 0x27, 0x22, 0xEE, 0x00,
                                   0x30, 0xAD, 0x00, 0x30, 0x8D, 0x51, 0x22, 0x8D, 0x53, 0x22,
                                   0x9C, 0x54, 0x22, 0xEE, 0x00, 0x60, 0x80, 0xEC};
        std::copy(std::begin(sa1Loop), std::end(sa1Loop), image.begin() + 0x40);
        auto core = std::make_unique<SNESCore>(image, "sa1");
        idleInWRAM(*core);
        auto& m = core->console();
        m.cpuWrite(0x002203, 0x40, 0);
        m.cpuWrite(0x002204, 0x80, 0);
        m.cpuWrite(0x002200, 0x00, 0);
        return core;
    }
    if (name == "gsu-irq") {
        // The Super FX plots 64 pixels and stops, raising the S-CPU's IRQ; the S-CPU idles
        // in work RAM with interrupts on, and its handler counts and starts it again.
        auto image = cartridge(0x15, 0, 5);
        const uint8_t program[] = {0xA0, 0x0F, 0x4E, 0xAC, 0x40, 0xFD, 0x08, 0x81,
                                   0x4C, 0x3C, 0x01, 0x00, 0x01};
        std::copy(std::begin(program), std::end(program), image.begin() + 0x100);
        image[0x7FFE] = 0x00;  // IRQ vector: the handler at $0200
        image[0x7FFF] = 0x02;
        auto core = std::make_unique<SNESCore>(image, "gsu");
        idleInWRAM(*core);
        auto& m = core->console();
        const uint8_t handler[] = {0x48, 0xAD, 0x31, 0x30, 0xA9, 0x00, 0x8D, 0x1E, 0x30, 0xA9,
                                   0x81, 0x8D, 0x1F, 0x30, 0xEE, 0x00, 0x03, 0x68, 0x40};
        std::copy(std::begin(handler), std::end(handler), m.wram.begin() + 0x200);
        m.wram[0x100] = 0x58;  // CLI, then BRA *
        m.wram[0x101] = 0x80;
        m.wram[0x102] = 0xFE;
        m.cpuWrite(0x00303A, 0x19, 0);
        m.cpuWrite(0x00301E, 0x00, 0);
        m.cpuWrite(0x00301F, 0x81, 0);
        return core;
    }
    if (name == "sa1-irq") {
        // The SA-1 counts in BW-RAM and raises the S-CPU's IRQ every 64 counts; the S-CPU
        // idles in work RAM with interrupts on and counts the IRQs in work RAM.
        auto image = cartridge(0x35, 0, 3, 0x23);
        const uint8_t sa1Loop[] = {0xA9, 0xFF, 0x8D, 0x27, 0x22, 0xEE, 0x00, 0x60, 0xAD, 0x00, 0x60,
                                   0x29, 0x3F, 0xD0, 0xF6, 0xA9, 0x80, 0x8D, 0x09, 0x22, 0x80, 0xEF};
        std::copy(std::begin(sa1Loop), std::end(sa1Loop), image.begin() + 0x40);
        image[0x7FFE] = 0x00;  // IRQ vector: the handler at $0200
        image[0x7FFF] = 0x02;
        auto core = std::make_unique<SNESCore>(image, "sa1");
        idleInWRAM(*core);
        auto& m = core->console();
        const uint8_t handler[] = {0x48, 0xA9, 0x80, 0x8D, 0x02, 0x22, 0xEE, 0x00, 0x03, 0x68, 0x40};
        std::copy(std::begin(handler), std::end(handler), m.wram.begin() + 0x200);
        m.wram[0x100] = 0x58;  // CLI, then BRA *
        m.wram[0x101] = 0x80;
        m.wram[0x102] = 0xFE;
        m.cpuWrite(0x002201, 0x80, 0);
        m.cpuWrite(0x002203, 0x40, 0);
        m.cpuWrite(0x002204, 0x80, 0);
        m.cpuWrite(0x002200, 0x00, 0);
        return core;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: snes_frame_trace rom|sa1|sa1-irq|gsu|gsu-irq|cx4 FRAMES [ROM]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    std::unique_ptr<SNESCore> core;
    if (name == "rom" && argc > 3) {
        std::vector<uint8_t> rom = readFile(argv[3]);
        core = std::make_unique<SNESCore>(rom, argv[3]);
    } else {
        core = coprocessorCore(name);
    }
    if (!core) return 2;
    const bool quiet = std::getenv("SNES_TRACE_QUIET") != nullptr;
    std::vector<int16_t> audio(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        // Buttons change every 37 frames on pad 1, every 53 on pad 2, so joypad reads vary.
        core->setInput(0, static_cast<uint32_t>((f / 37) * 0x9E37u) & 0xFFF);
        core->setInput(1, static_cast<uint32_t>((f / 53) * 0x7F4Bu) & 0xFFF);
        core->runFrame();
        const int got = core->readAudio(audio.data(), 8192);
        if (quiet) continue;
        auto& m = core->console();
        std::printf("%d %08x %08x %08x %08x %lld %lld\n", f,
                    crc(core->framebuffer(), static_cast<size_t>(core->videoWidth() * core->videoHeight() * 4)),
                    crc(audio.data(), static_cast<size_t>(got) * 4), crc(m.wram.data(), m.wram.size()),
                    crc(m.apu->smp.ram.data(), m.apu->smp.ram.size()), static_cast<long long>(m.clock),
                    static_cast<long long>(m.apu->spcCycles()));
    }
    return 0;
}
