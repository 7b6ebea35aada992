// The joypad lines, and STOP mode with the Color model's speed switch, which the
// joypad and the switch's halt wake from.
#include "systems/gameboy/GBMachine.hpp"

#include <algorithm>
#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {

void GBMachine::setKeys(uint8_t pressed) {
    if (pressed == keys) return;
    keys = pressed;
    updateJoyp();
}

void GBMachine::writeJOYP(uint8_t value) {
    const uint8_t lines = value & 0x30;
    if (joypDelay > 0) joypLines = joypPending;  // a change still pending completes first
    joypDelay = 0;
    const uint8_t released = static_cast<uint8_t>(lines & ~joypLines);
    // The held line is the monochrome console's key matrix; the Super Game Boy has none
    // (its interface chip answers the select lines as written, SameSuite's
    // command_mlt_req_1_incrementing reads the pad number right after releasing one).
    const int delay = isCGB || sgb ? 0 : (released & 0x10) ? 48 : (released & 0x20) ? 24 : 0;  // units
    io[0x00] = static_cast<uint8_t>((io[0x00] & 0xCF) | lines);
    if (delay) {
        joypLines &= lines;
        joypPending = lines;
        joypDelay = delay;
    } else {
        joypLines = lines;
    }
    updateJoyp();
}

uint8_t GBMachine::updateJoyp() {
    const uint8_t select = joypLines;
    uint8_t k = keys;
    if (sgb && sgb->currentPlayer >= 1) k = sgb->otherKeys[static_cast<size_t>(sgb->currentPlayer - 1)];
    // The cross cannot press both opposite directions.
    if ((k & 0x03) == 0x03) k &= static_cast<uint8_t>(~0x02);
    if ((k & 0x0C) == 0x0C) k &= static_cast<uint8_t>(~0x08);
    uint8_t pressed = 0;
    if (!(select & 0x10)) pressed |= k & 0x0F;
    if (!(select & 0x20)) pressed |= k >> 4;
    uint8_t old = io[0x00] & 0x0F;
    uint8_t low = static_cast<uint8_t>(~pressed & 0x0F);
    // With neither group selected a multiplayer adapter answers the current pad's number.
    if (sgb && select == 0x30 && sgb->playerCount >= 2) low = static_cast<uint8_t>(15 - sgb->currentPlayer);
    if (old & ~low) requestInterrupt(4);
    io[0x00] = static_cast<uint8_t>(0xC0 | (io[0x00] & 0x30) | low);
    return io[0x00];
}

void GBMachine::stopInstruction() {
    sync();
    // The processor already drives the next address; where a read has an effect (video
    // RAM, cartridge RAM, the top page) it happens, its byte unused.
    if (const uint16_t pc = cpu.pc; (pc >= 0x8000 && pc < 0xC000) || pc >= 0xF000) (void)read(pc);
    const bool held = (io[0x00] & 0x0F) != 0x0F;
    const bool switching = cgbMode && (io[0x4D] & 1) && !held;
    const bool pending = pendingInterrupts() != 0;
    auto consumeSecondByte = [&] {
        cycleRead(cpu.pc);
        cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
        sync();
    };
    if (!switching && held) {
        // A held button: with an interrupt waiting STOP is a one-byte no-op, else a HALT.
        if (pending) return;
        consumeSecondByte();
        cpu.halted = cpu.justHalted = true;
        allowHdmaOnWake = mode != 0;
        return;
    }
    // STOP mode proper: the divider restarts from 0, and with interrupts disabled it
    // starts counting again one M-cycle later than after a DIV write.
    writeDIV();
    if (!cpu.ime) dividerDelay = 4;
    cpu.stopped = true;
    allowHdmaOnWake = mode != 0;
    if (!switching) {
        stopDisplayBlocks(true);
        if (!pending) consumeSecondByte();
        return;
    }
    if (!pending) consumeSecondByte();
    if (doubleSpeed) {
        // Back to single speed at once; with the display on and the switch falling
        // between its dots, the machine waits 2 cycles for them to line up.
        doubleSpeed = false;
        updateDividerWatch();
        if ((io[0x40] & 0x80) && (displayAlignment() & 7)) speedSwitchFreeze = 2;
    } else {
        // Double speed takes effect 6 cycles later.
        speedSwitchCountdown = 6;
        speedSwitchFreeze = 1;
    }
    io[0x4D] = 0;
    cpu.stopped = false;
    if (pending) return;
    // The processor then waits, halted, until an interrupt or for 0x20008 cycles, and for
    // the first 5 cycles everything but the divider stands still.
    speedSwitchFreeze = 5;
    speedSwitchHaltCountdown = 0x20008;
    cpu.halted = cpu.justHalted = true;
    allowHdmaOnWake = mode != 0;
}

void GBMachine::advanceSwitching(int cycles) {
    if (speedSwitchCountdown) {
        if (cycles > speedSwitchCountdown) {
            const int first = speedSwitchCountdown;
            speedSwitchCountdown = 0;
            advance(first);
            cycles -= first;
            doubleSpeed = !doubleSpeed;
            updateDividerWatch();
        } else if (cycles == speedSwitchCountdown) {
            speedSwitchCountdown = 0;
            doubleSpeed = !doubleSpeed;
            updateDividerWatch();
        } else {
            speedSwitchCountdown -= cycles;
        }
    }
    if (speedSwitchFreeze && cycles > 0) {
        const int frozen = std::min(speedSwitchFreeze, cycles);
        speedSwitchFreeze -= frozen;
        cycles -= frozen;
        // The divider and timer keep counting through the freeze.
        const uint32_t old = divCounter;
        const uint32_t now = old + static_cast<uint32_t>(frozen - (dividerDelay ? holdDivider(frozen) : 0));
        if ((now >> watchedDividerShift) != (old >> watchedDividerShift) || (timaReloadDelay | timaReloadCycle) != 0)
            runTimer(old, now);
        else
            divCounter = static_cast<uint16_t>(now);
        if (speedSwitchHaltCountdown) endSpeedSwitchHalt(frozen);
    }
    if (cycles > 0) advanceRunning(cycles, cycles - (dividerDelay ? holdDivider(cycles) : 0));
}

void GBMachine::endSpeedSwitchHalt(int cycles) {
    speedSwitchHaltCountdown -= cycles;
    if (speedSwitchHaltCountdown <= 0) {
        speedSwitchHaltCountdown = 0;
        cpu.halted = false;
    }
}

void GBMachine::stoppedSlice() {
    // The divider stands still while stopped; time still passes (4 cycles).
    const int units = doubleSpeed ? 4 : 8;
    frameUnits += units;
    totalUnits += units;
    stoppedDisplay(units);
    if ((io[0x00] & 0x0F) != 0x0F || (keys && (io[0x00] & 0x30) != 0x30)) {
        cpu.stopped = false;
        stopDisplayBlocks(false);
        if (hdmaHBlank && hdmaStepsLeft > 0 && mode == 0 && allowHdmaOnWake) hdmaDue |= hdmaBlockDue;
        advance(8);
    }
}

}  // namespace vantile::gb
