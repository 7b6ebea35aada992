/*
 * Runs the console from the processor's bus accesses. Each read or write does its access, advances
 * time by one cycle through clock, then spends in hold any time that Maria or WSYNC takes from the
 * processor. clock calls lineEvent, which starts Maria's DMA, ends lines and raises frameDone to
 * stop runFrame. The RIOT and the sound lag behind, so code that touches them settles them first.
 */
#include "systems/atari/a7800/Atari7800Machine.hpp"

#include "cpu/mos6502/CPU6502Execute.hpp"

namespace vantile::atari7800 {

Atari7800Machine::Atari7800Machine(const std::vector<uint8_t>& rom) : cart(rom) {
    // Exists only for cartridges that declare one; its presence also decides whether its data is
    // part of a save state.
    if (cart.hasPokey) pokey = std::make_unique<atari::Pokey>();
    cpu = std::make_unique<CPU>(*this, mos6502::CPU6502Variant::nmos6502);
    maria.readByte = [this](uint16_t a) { return dmaRead(a); };
    powerOn();
}

Atari7800Machine::~Atari7800Machine() = default;

void Atari7800Machine::powerOn() {
    ramA.fill(0);
    ramB.fill(0);
    riotRAM.fill(0);
    maria.reset();
    riot.reset();
    // cycles is not cleared here, so the marker moves up to it; otherwise the next settle would
    // run the fresh RIOT through all the time before power-on.
    riotCycles = cycles;
    audio.reset();
    audioOwed = 0;
    cart.reset();
    if (pokey) pokey->reset();
    pokeyLevel = 0;
    stall = 0;
    waitForLine = false;
    line = lineCycle = 0;
    dmaDone = false;
    // Pads and switches keep their state, so the port bytes are rebuilt from them.
    updateInputs();
    cpu->a = cpu->x = cpu->y = cpu->s = 0;
    cpu->pc = 0;
    cpu->p = 0x24;
    // Comes last because a 6502 takes its start address from the reset vector, which lies in the
    // cartridge.
    cpu->reset();
}

void Atari7800Machine::pokeyChanged() {
    // Brings the sound up to now first, so that the step lands at the present moment and not where
    // the sound last stopped.
    settleAudio();
    uint32_t o = pokey->outRaw;
    // Adds four 4-bit channel levels, at most 60, which gives about 0.749 and stays inside the 0
    // to 1 that load accepts.
    float level = static_cast<float>((o & 15) + ((o >> 4) & 15) + ((o >> 8) & 15) + ((o >> 12) & 15)) * 0.012487793f;
    // Only the difference is passed on: a sum going from 10 to 25 adds 15 * 0.012487793, about
    // 0.187.
    audio.addExternalDelta(level - pokeyLevel);
    pokeyLevel = level;
}

void Atari7800Machine::lineEvent() {
    // Runs once per line, at the first cycle that reaches unit 28; dmaDone blocks a second start
    // until the line ends.
    if (!dmaDone && lineCycle >= 28) {
        dmaDone = true;
        auto r = maria.startDMA(static_cast<int>(line), lines, screen.data() + line * 320);
        dmaCycles[line] = static_cast<int16_t>(r.cycles ? *r.cycles : 0);
        if (r.cycles) {
            // Converts to processor cycles, rounding up: 100 units cost 25 cycles, 101 cost 26.
            // From 426 units on, which is 454 - 28, the DMA fills the rest of the line and the
            // processor waits for its end.
            if (*r.cycles < 426) stall += (*r.cycles + 3) / 4;
            else waitForLine = true;
        }
        if (r.interrupt) {
            // The 6502's NMI reacts to an edge, so the line is raised and dropped again, ready for
            // the next interrupt.
            cpu->setNMILine(true);
            cpu->setNMILine(false);
        }
    }
    if (lineCycle >= lineClocks) {
        // Keeps the remainder, as 454 is not a multiple of 4: 452 + 4 = 456 starts the next line
        // at 2. Zeroing it would make lines too long.
        lineCycle -= lineClocks;
        int64_t ended = line;
        dmaDone = false;
        // Releases the loop in hold, whether WSYNC or a full line of DMA started the wait.
        waitForLine = false;
        if (++line == lines) {
            line = 0;
            frameDone = true;
        } else if (ended == 257) {
            maria.vblank = 0x80;
        } else if (ended == 15) {
            maria.vblank = 0;
        }
    }
}

// A 2600 joystick has one button, on INPT4/5 whatever the port's mode, and nothing on
// the two-button lines; an empty port has neither.
uint8_t Atari7800Machine::tiaRead(int address) const {
    int r = address & 15;
    auto held = [&](int pad, uint32_t bit) {
        return cart.controllers[pad] != Cartridge7800::k2600Joystick && (padState(pad) & bit) != 0;
    };
    switch (r) {
    case 0x8: return held(0, 32) ? 0x80 : 0;
    case 0x9: return held(0, 16) ? 0x80 : 0;
    case 0xA: return held(1, 32) ? 0x80 : 0;
    case 0xB: return held(1, 16) ? 0x80 : 0;
    case 0xC:
    case 0xD: {
        int pad = r - 0xC;
        int bit = pad ? 0x10 : 0x04;
        // With the port's RIOT bit set as an output and driven low, the pad is in two-button mode,
        // and this one-button input reads as released.
        bool twoButton = !(riot.outB & bit) && (riot.ddrB & bit) && cart.controllers[pad] != Cartridge7800::k2600Joystick;
        // Either button (16 or 32) pulls the input low, so 0x80 means released.
        bool neither = !(padState(pad) & 48);
        return (neither || twoButton) ? 0x80 : 0;
    }
    case 0xE:
    case 0xF: return 0xFF;
    default: return 0;
    }
}

uint8_t Atari7800Machine::read(uint16_t a) {
    uint8_t v;
    if (a >= 0x4000) {
        v = (pokey && a < 0x8000 && cart.pokeyBase == 0x4000) ? pokey->read(a) : cart.read(a);
    } else if (a < 0x400) {
        // Bits 8 and 9 are ignored, so the TIA and Maria registers repeat in each 256-byte page
        // below 0x400.
        int bits = a & 0xE0;
        if (bits == 0) v = tiaRead(a);
        else if (bits == 0x20) v = (a & 31) == 0x08 ? maria.vblank : 0;
        else if (a < 0x200 && (a & 0xC0)) v = ramB[a];
        else if ((a >= 0x280 && a < 0x300) || a >= 0x340) {
            // The timer must catch up before its value is read.
            settleRIOT();
            v = riot.read(a & 31);
        }
        else v = 0;
    } else if ((a >= 0x480 && a < 0x500) || (a >= 0x580 && a < 0x600)) {
        // Both address blocks reach the same 128 bytes: 0x480 and 0x580 are index 0.
        v = riotRAM[a & 127];
    } else if (pokey && (a & 0xFFF0) == cart.pokeyBase) {
        v = pokey->read(a);
    } else if (a >= 0x1800 && a < 0x2000) {
        v = ramA[a - 0x1800];
    } else if (a >= 0x2000 && a < 0x2800) {
        v = ramB[a - 0x2000];
    } else {
        v = 0;
    }
    // The value is taken before time moves on, so DMA that starts in this cycle cannot change it.
    // The processor is then held inside this access.
    clock();
    hold();
    return v;
}

void Atari7800Machine::write(uint16_t a, uint8_t value) {
    if (a >= 0x4000) {
        if (pokey && a < 0x8000 && cart.pokeyBase == 0x4000) pokey->write(a, value);
        else cart.write(a, value);
    } else if (a < 0x400) {
        int bits = a & 0xE0;
        if (bits == 0) {
            // The sound so far must be produced with the old register values before one changes.
            settleAudio();
            switch (a & 31) {
            case 0x15: audio.channel0.control = value & 15; break;
            case 0x16: audio.channel1.control = value & 15; break;
            case 0x17: audio.channel0.frequency = value & 31; break;
            case 0x18: audio.channel1.frequency = value & 31; break;
            case 0x19: audio.setVolume(0, value); break;
            case 0x1A: audio.setVolume(1, value); break;
            default: break;
            }
        } else if (bits == 0x20) {
            // A true result asks for the rest of the line to be waited out, which hold does below.
            if (maria.write(a & 31, value)) waitForLine = true;
        } else if (a < 0x200 && (a & 0xC0)) {
            ramB[a] = value;
        } else if ((a >= 0x280 && a < 0x300) || a >= 0x340) {
            settleRIOT();
            riot.write(a & 31, value);
        }
    } else if ((a >= 0x480 && a < 0x500) || (a >= 0x580 && a < 0x600)) {
        riotRAM[a & 127] = value;
    } else if (pokey && (a & 0xFFF0) == cart.pokeyBase) {
        pokey->write(a, value);
    } else if (a >= 0x1800 && a < 0x2000) {
        ramA[a - 0x1800] = value;
    } else if (a >= 0x2000 && a < 0x2800) {
        ramB[a - 0x2000] = value;
    }
    clock();
    hold();
}

uint8_t Atari7800Machine::dmaRead(uint16_t a) const {
    // Maria sees the cartridge here even when a POKEY answers the processor at 0x4000. None of
    // these reads costs time or reaches a register.
    if (a >= 0x4000) return cart.read(a);
    if (a >= 0x2000 && a < 0x2800) return ramB[a - 0x2000];
    if (a >= 0x1800 && a < 0x2000) return ramA[a - 0x1800];
    if (a < 0x200 && (a & 0xC0)) return ramB[a];
    return 0;
}

std::optional<uint8_t> Atari7800Machine::peek(uint32_t a) const {
    if (a >= 0x2000 && a < 0x2800) return ramB[a - 0x2000];
    if (a >= 0x1800 && a < 0x2000) return ramA[a - 0x1800];
    if (a < 0x200 && (a & 0xC0)) return ramB[a];
    // The test of bit 7 leaves 0x480-0x4FF and 0x580-0x5FF.
    if (a >= 0x480 && a < 0x600 && (a & 0x80)) return riotRAM[a & 127];
    return std::nullopt;
}

void Atari7800Machine::updateInputs() {
    // Port bits are active low. Pad 0 uses the high half and pad 1 the low half: pad 0 holding
    // bits 0 and 3 clears bits 4 and 7 and gives 0x6F.
    uint8_t pa = 0xFF;
    static constexpr int bits0[4] = {4, 5, 6, 7}, bits1[4] = {0, 1, 2, 3};
    for (int d = 0; d < 4; ++d) {
        if (padState(0) & (1u << d)) pa &= static_cast<uint8_t>(~(1 << bits0[d]));
        if (padState(1) & (1u << d)) pa &= static_cast<uint8_t>(~(1 << bits1[d]));
    }
    riot.portAInput = pa;
    uint8_t pb = 0xFF;
    if (console & 2) pb &= static_cast<uint8_t>(~0x01);
    if (console & 4) pb &= static_cast<uint8_t>(~0x02);
    if (console & 1) pb &= static_cast<uint8_t>(~0x08);
    if (!leftDifficultyA) pb &= static_cast<uint8_t>(~0x40);
    if (!rightDifficultyA) pb &= static_cast<uint8_t>(~0x80);
    riot.portBInput = pb;
}

void Atari7800Machine::runFrame() {
    // The flag is tested between instructions, so the last one may run into the next frame; that
    // time stays in line and lineCycle.
    frameDone = false;
    while (!frameDone) cpu->step();
    // Settled before endFrame so that the sound covers the whole frame.
    settleRIOT();
    settleAudio();
    audio.endFrame();
}

void Atari7800Machine::save(StateWriter& w) const {
    // The lag counters are not saved, so the lagging parts are brought up to date first. The order
    // of fields below must match load.
    auto* self = const_cast<Atari7800Machine*>(this);
    self->settleRIOT();
    self->settleAudio();
    cpu->saveState(w);
    w.raw(ramA.data(), 2048);
    w.raw(ramB.data(), 2048);
    w.raw(riotRAM.data(), 128);
    maria.save(w);
    riot.saveState(w);
    audio.saveState(w);
    cart.save(w);
    if (pokey) pokey->save(w);
    w.f32(pokeyLevel);
    w.integer(line);
    w.integer(lineCycle);
    w.boolean(dmaDone);
    w.integer(stall);
    w.boolean(waitForLine);
}

void Atari7800Machine::load(StateReader& r) {
    // Clears the time owed by the old state, which would otherwise be charged to the restored RIOT
    // and sound.
    settleRIOT();
    settleAudio();
    cpu->loadState(r);
    r.raw(ramA.data(), 2048);
    r.raw(ramB.data(), 2048);
    r.raw(riotRAM.data(), 128);
    // A failure here or later leaves the parts already read overwritten, so the caller must
    // restore a backup, as Atari7800Core::loadState does.
    if (r.failed()) return;
    maria.load(r);
    if (r.failed()) return;
    riot.loadState(r);
    if (r.failed()) return;
    audio.loadState(r);
    if (r.failed()) return;
    cart.load(r);
    if (r.failed()) return;
    if (pokey) pokey->load(r);
    // The remaining fields go into locals and are stored only once they have passed the checks.
    float pl = r.f32Within(0.0f, 1.0f);
    int64_t ln = r.integer(), lc = r.integer();
    bool dd = r.boolean();
    int64_t st = r.integer();
    bool wl = r.boolean();
    // line indexes screen and dmaCycles in lineEvent, so a value outside the frame would reach
    // past both.
    if (ln < 0 || ln >= lines || lc < 0 || lc >= lineClocks || st < 0 || st > 114)
        r.fail();
    if (r.failed()) return;
    pokeyLevel = pl;
    line = ln;
    lineCycle = lc;
    dmaDone = dd;
    stall = st;
    waitForLine = wl;
}

}  // namespace vantile::atari7800
