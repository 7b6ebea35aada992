#include "systems/atari/a2600/Atari2600Machine.hpp"

#include <cstdio>
#include <cstdlib>

#include "cpu/mos6502/CPU6502Execute.hpp"

// The single step the tests and the traced run use is compiled in Atari2600Step.cpp: the
// run loop here inlines the interpreter once, and a second copy doubled the file's time.
extern template void vantile::mos6502::BasicCPU6502<vantile::atari2600::Atari2600Machine>::step();

namespace vantile::atari2600 {

Atari2600Machine::Atari2600Machine(const std::vector<uint8_t>& rom, CartType type, double audioClock,
                                   const uint32_t* palette)
    : audio(audioClock, 59964), tia(palette, 320, audio, paddles), cart(type, rom) {
    if (const char* v = std::getenv("ATARI2600_TRACE_CPU")) {
        char* end = nullptr;
        long long n = std::strtoll(v, &end, 10);
        if (end != v && !*end) traceLeft = n;
    }
    cpu = std::make_unique<CPU>(*this, mos6502::CPU6502Variant::nmos6502);
    cart.tracePC = [this] { return cpu->pc; };
    if (cart.dpc) cart.dpc->cycleCounter = [this] { return cycles(); };
    riot.portBInput = 0x3F;
    powerOn();
}

Atari2600Machine::~Atari2600Machine() = default;

void Atari2600Machine::holdForSync() {
    catchUp();
    while (tia.rdyLow) {
        // The hold ends with the next clock at the start of a line.
        int64_t k = tia.hctr == 0 ? 1 : 229 - tia.hctr;
        int64_t n = (k + 2) / 3;
        cycleBias += static_cast<uint64_t>(n);
        owed += 3 * n;
        catchUp();
    }
}

void Atari2600Machine::runFrame() {
    latchFire();
    catchUp();
    tia.frameReady = false;
    while (!tia.frameReady) {
        if (traceLeft <= 0) {
            cpu->stepUntil([this] { return tia.frameReady; });
            break;
        }
        // Traced instructions one at a time.
        catchUp();
        std::fprintf(stderr, "%04X A=%02X X=%02X Y=%02X S=%02X P=%02X cyc=%llu line=%d h=%d\n", cpu->pc, cpu->a,
                     cpu->x, cpu->y, cpu->s, cpu->p, static_cast<unsigned long long>(cycles()),
                     static_cast<int>(tia.linesThisFrame), static_cast<int>(tia.hctr));
        --traceLeft;
        cpu->step();
    }
    settle();
    audio.endFrame();
}

void Atari2600Machine::powerOn() {
    owed = 0;
    budget = 1;
    riotCycles = cycles();
    tia.reset();
    riot.reset();
    cart.reset();
    dataBus = 0;
    cpu->a = cpu->x = cpu->y = cpu->s = 0;
    cpu->pc = 0;
    cpu->p = 0x24;
    cpu->reset();
}

void Atari2600Machine::saveState(StateWriter& w) {
    settle();
    w.u8(dataBus);
    w.u64(cycles());
    cpu->saveState(w);
    tia.saveState(w);
    audio.saveState(w);
    paddles.saveState(w);
    riot.saveState(w);
    cart.saveState(w);
}

void Atari2600Machine::loadState(StateReader& r) {
    settle();
    uint8_t db = r.u8();
    uint64_t cyc = static_cast<uint64_t>(r.integer());
    const uint64_t before = cycles();
    cpu->loadState(r);
    if (r.failed()) return;
    // The count stays as it was when a later record is refused.
    auto keepCount = [&] { cycleBias = before - cpu->cycles(); };
    tia.loadState(r);
    if (r.failed()) return keepCount();
    audio.loadState(r);
    if (r.failed()) return keepCount();
    paddles.loadState(r);
    if (r.failed()) return keepCount();
    riot.loadState(r);
    if (r.failed()) return keepCount();
    cart.loadState(r);
    if (r.failed()) return keepCount();
    dataBus = db;
    cycleBias = cyc - cpu->cycles();
    riotCycles = cyc;
    budget = 1;
}

}  // namespace vantile::atari2600
