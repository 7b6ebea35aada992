#pragma once
// The 2600 console: the 6507, TIA, RIOT and cartridge on the processor's 13 address
// lines, with the paddles on the TIA's pot inputs. The machine owns every chip.
// Every processor bus access is one cycle: three TIA colour clocks and one RIOT timer
// step run before it, and reads wait while WSYNC holds the processor. The TIA's clocks
// are owed and run in one go when the processor reads the TIA or writes a register that
// acts at once, before a frame could be cut for length, and at the end of the frame.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "systems/atari/a2600/Cartridge.hpp"
#include "systems/atari/a2600/Paddles.hpp"
#include "systems/atari/a2600/TIA.hpp"
#include "systems/atari/common/RIOT.hpp"
#include "systems/atari/common/TIAAudio.hpp"

namespace vantile::atari2600 {

class Atari2600Machine final : public mos6502::CPU6502Bus {
public:
    using CPU = mos6502::BasicCPU6502<Atari2600Machine>;

    // A powered-on console with `rom` on board `type`. `palette` (128 colours) stays the
    // caller's and must outlive the machine.
    Atari2600Machine(const std::vector<uint8_t>& rom, CartType type, double audioClock, const uint32_t* palette);
    ~Atari2600Machine() override;
    Atari2600Machine(const Atari2600Machine&) = delete;
    Atari2600Machine& operator=(const Atari2600Machine&) = delete;

    // Inlined into the processor's direct-call path: one call per bus cycle is a large
    // share of the machine's time.
    // Plain cartridge bytes and RIOT RAM are read inline; everything else goes out of line
    // so the common path saves no registers.
    VANTILE_HOT uint8_t read(uint16_t address) override {
        owed += 3;
        if (owed >= budget) [[unlikely]]
            return slowRead(address);
        uint8_t v;
        if (address & 0x1000) {
            const uint8_t* p = cart.fast[(address >> 7) & 31];
            if (!p) [[unlikely]]
                return slowRead(address);
            v = p[address & 0x7F];
        } else if ((address & 0x280) == 0x80 && !cart.watchesLowAccesses) {
            v = riot.ram[address & 0x7F];
        } else {
            return slowRead(address);
        }
        dataBus = v;
        return v;
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) override {
        owed += 3;
        dataBus = value;
        if (owed >= budget || (address & 0x1280) != 0x80 || cart.watchesLowAccesses) [[unlikely]] {
            slowWrite(address, value);
            return;
        }
        riot.ram[address & 0x7F] = value;
    }

    void runFrame();
    void powerOn();
    // The controller lines: directions (or the paddles' buttons) on RIOT port A and the
    // fire buttons on the TIA's two inputs.
    void setControllers(uint8_t portA, std::array<bool, 2> fire) {
        riot.portAInput = portA;
        riot.checkPA7();
        tia.fire = fire;
        latchFire();
    }
    // The console switches on RIOT port B.
    void setSwitches(uint8_t portB) { riot.portBInput = portB; }
    // Saved states: the machine's part, after the core's header. Both first bring every
    // chip up to the processor; a refused load may leave the machine half written.
    void saveState(StateWriter& w);
    void loadState(StateReader& r);
    // Runs the TIA clocks and RIOT cycles owed so far.
    void settle() {
        catchUp();
        settleRIOT();
        tia.settleAudio();
    }
    // Runs the TIA clocks owed so far.
    void catchUp() {
        if (owed) tia.run(owed);
        owed = 0;
        setBudget();
    }

    // The chips, in wiring order: the TIA sounds through `audio` and reads `paddles`.
    atari::TIAAudio audio;
    Paddles paddles;
    TIA tia;
    atari::RIOT riot;
    Cartridge cart;
    std::unique_ptr<CPU> cpu;
    uint8_t dataBus = 0;
    // Processor cycles since power-on: the processor's own count plus the cycles WSYNC
    // held it.
    uint64_t cycles() const { return cpu->cycles() + cycleBias; }
    uint64_t cycleBias = 0;
    int64_t traceLeft = 0;

private:
    // A pressed button clears an enabled latch, again at the start of each frame.
    void latchFire() {
        if (!tia.inputLatchEnabled) return;
        for (int i = 0; i < 2; ++i)
            if (tia.fire[i]) tia.inputLatch[i] = false;
    }
    // The rest of a read or write whose cycle is already counted in `owed` and `cycles`.
    [[gnu::noinline]] uint8_t slowRead(uint16_t address) {
        if (owed >= budget) catchUp();
        if (tia.rdyLow) holdForSync();
        uint8_t v = decodeRead(address & 0x1FFF);
        dataBus = v;
        return v;
    }
    [[gnu::noinline]] void slowWrite(uint16_t address, uint8_t value) {
        // Most are TIA writes that only enter the write queue: taken here with no calls.
        if (owed < budget && !(address & 0x1080) && !cart.watchesLowAccesses) {
            const int r = address & 0x3F;
            if (TIA::deferrable(r) && tia.defer(tia.clocks + static_cast<uint64_t>(owed), r, value)) return;
        }
        slowerWrite(address, value);
    }
    [[gnu::noinline]] void slowerWrite(uint16_t address, uint8_t value) {
        if (owed >= budget) catchUp();
        decodeWrite(address & 0x1FFF, value);
    }
    // The RIOT timer is brought up to the current cycle when the processor reads or
    // writes its registers.
    void settleRIOT() {
        const uint64_t now = cycles();
        riot.advance(static_cast<int64_t>(now - riotCycles));
        riotCycles = now;
    }
    uint64_t riotCycles = 0;
    void holdForSync();
    int64_t owed = 0, budget = 1;
    // While WSYNC holds the processor the budget is zero, so the next read takes the
    // slow path and waits.
    void setBudget() { budget = tia.rdyLow ? 0 : tia.clocksUntilFrameCut(); }
    uint8_t decodeRead(int a) {
        if (a & 0x1000) return cart.read(a, dataBus);
        uint8_t v;
        if (!(a & 0x80)) {
            catchUp();
            v = tia.read(a & 0x0F, dataBus);
        }
        else if (!(a & 0x200)) v = riot.ram[a & 0x7F];
        else {
            settleRIOT();
            v = riot.read(a & 0x1F);
        }
        if (cart.watchesLowAccesses) cart.lowAccess(a, v, false);
        return v;
    }
    void decodeWrite(int a, uint8_t value) {
        if (a & 0x1000) {
            cart.write(a, value);
            return;
        }
        if (!(a & 0x80)) {
            // Writes that only enter the TIA's write queue wait for the picture to reach them.
            int r = a & 0x3F;
            if (!TIA::deferrable(r) || !tia.defer(tia.clocks + static_cast<uint64_t>(owed), r, value)) {
                catchUp();
                tia.write(r, value);
                setBudget();
            }
        }
        else if (!(a & 0x200)) riot.ram[a & 0x7F] = value;
        else {
            settleRIOT();
            riot.write(a & 0x1F, value);
        }
        if (cart.watchesLowAccesses) cart.lowAccess(a, value, true);
    }
};

}  // namespace vantile::atari2600
