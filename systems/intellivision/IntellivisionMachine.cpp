/*
 * Runs the console a frame at a time on one clock, time, counted in processor cycles. runFrame
 * steps the processor, whose bus accesses arrive at read and write, while a short event list
 * copies rows of cards from system RAM to the STIC and charges the cycles the processor loses.
 * When the budget is spent the STIC draws the frame and the sound is closed at the same cycle
 * count. save and load must keep to one order of fields.
 */
#include "systems/intellivision/IntellivisionMachine.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include <algorithm>

namespace vantile::intv {

namespace {
// The result has 2,048 bytes whatever the dump's size: a short one is padded with 0xFF, a long one
// cut.
std::vector<uint8_t> sizedGROM(const std::vector<uint8_t>& grom) {
    std::vector<uint8_t> bytes(2048, 0xFF);
    std::copy_n(grom.begin(), std::min(grom.size(), bytes.size()), bytes.begin());
    return bytes;
}
}  // namespace

IntellivisionMachine::IntellivisionMachine(const std::vector<uint8_t>& execBytes, const std::vector<uint8_t>& grom,
                                           IntellivisionCartridge cart)
    : cartridge(std::move(cart)), stic(sizedGROM(grom)) {
    const size_t words = std::min<size_t>(execBytes.size(), 8192) / 2;
    // Bytes pair up high first, 0x12 0x34 becoming 0x1234. An odd last byte is dropped, and words
    // past a short dump stay 0.
    for (size_t i = 0; i < words; ++i) exec[i] = static_cast<uint16_t>(execBytes[2 * i] << 8 | execBytes[2 * i + 1]);
    psg.extendedEnvelope = true;  // the console's chip scales the envelope volume
    // The most one frame queues: two opening events and eleven more rows.
    events.reserve(13);
    powerOn();
}

void IntellivisionMachine::powerOn() {
    ram8.fill(0);
    ram16.fill(0);
    stic.clear();
    psg.reset();
    // Follows the chip's reset so that the buttons held now are on its ports whatever the reset
    // did to them.
    passControllers();
    cpu.reset(0x1000);
    time = 0;
    displaying = false;
    events.clear();
    nextEvent = 0;
    interruptTaken = false;
}

void IntellivisionMachine::setControllers(std::array<uint8_t, 2> bytes) {
    controllers_ = bytes;
    passControllers();
}

void IntellivisionMachine::passControllers() {
    // The ports are crossed: controller 0 is on port B, controller 1 on port A.
    psg.portBInput = controllers_[0];
    psg.portAInput = controllers_[1];
}

uint16_t IntellivisionMachine::read(uint16_t address) {
    // Tested first, so a mapped cartridge word hides whatever the console has at that address.
    if (cartridge.mapped[address]) return cartridge.words[address];
    if (address < 0x40) {
        if (gated()) return address;
        // Reading this register is what selects colour stack mode; writing it selects the other
        // mode, in STIC::write.
        if (address == 0x21) stic.colorStackMode = true;
        return stic.peek(address);
    }
    if (address >= 0x100 && address <= 0x1EF) return ram8[address - 0x100];
    if (address >= 0x1F0 && address <= 0x1FF) {
        // The addresses do not follow register order: 0x1F3 reaches register 11.
        psg.selectRegister(soundRegisters[address - 0x1F0]);
        return psg.readSelected(time);
    }
    if (address >= 0x200 && address <= 0x35F) return ram16[address - 0x200];
    if (address >= 0x1000 && address <= 0x1FFF) return exec[address - 0x1000];
    if (address >= 0x3000 && address <= 0x37FF) return static_cast<uint16_t>(0xFF00 | stic.grom[address - 0x3000]);
    // The 512 bytes of graphics RAM repeat four times over this range.
    if (address >= 0x3800 && address <= 0x3FFF) return gated() ? address : stic.gram[address & 0x1FF];
    if (address >= 0xD000 && address <= 0xD7FF && cartridge.hasRAM) return cartridgeRAM[address - 0xD000];
    return address;  // what is left on the multiplexed bus
}

void IntellivisionMachine::write(uint16_t address, uint16_t value) {
    if (address < 0x40) {
        // The display decision has been made by blankEnd, so a later enable is dropped even when
        // nothing is displayed; otherwise render would draw cards that were not fetched this
        // frame. The other registers close only while displaying.
        if (time >= blankEnd && (address == 0x20 || displaying)) return;
        stic.write(address, value);
    } else if (address >= 0x100 && address <= 0x1EF) {
        ram8[address - 0x100] = static_cast<uint8_t>(value);
    } else if (address >= 0x1F0 && address <= 0x1FF) {
        psg.selectRegister(soundRegisters[address - 0x1F0]);
        psg.writeSelected(static_cast<uint8_t>(value), time);
    } else if (address >= 0x200 && address <= 0x35F) {
        ram16[address - 0x200] = value;
    } else if (address >= 0x3800 && address <= 0x3FFF) {
        if (!gated()) stic.gram[address & 0x1FF] = static_cast<uint8_t>(value);
    } else if (address >= 0xD000 && address <= 0xD7FF && cartridge.hasRAM) {
        cartridgeRAM[address - 0xD000] = static_cast<uint8_t>(value);
    }
}

std::optional<uint16_t> IntellivisionMachine::peek(uint16_t address) const {
    if (cartridge.mapped[address]) return cartridge.words[address];
    if (address < 0x40) return stic.peek(address);
    if (address >= 0x100 && address <= 0x1EF) return ram8[address - 0x100];
    if (address >= 0x1F0 && address <= 0x1FF) return psg.peek(soundRegisters[address - 0x1F0]);
    if (address >= 0x200 && address <= 0x35F) return ram16[address - 0x200];
    if (address >= 0x1000 && address <= 0x1FFF) return exec[address - 0x1000];
    if (address >= 0x3000 && address <= 0x37FF) return stic.grom[address - 0x3000];
    // Answers for the first copy of graphics RAM alone; the repeats that read serves from 0x3A00
    // up give none here.
    if (address >= 0x3800 && address <= 0x39FF) return stic.gram[address & 0x1FF];
    if (address >= 0xD000 && address <= 0xD7FF && cartridge.hasRAM) return cartridgeRAM[address - 0xD000];
    return std::nullopt;
}

void IntellivisionMachine::runFrame() {
    displaying = false;
    events.clear();
    nextEvent = 0;
    interruptTaken = false;
    bool decided = false;
    while (time < frameCycles) {
        // Made once, on the first pass at or after blankEnd, when register 0x20 no longer takes
        // writes.
        if (!decided && time >= blankEnd) {
            decided = true;
            displaying = stic.displayEnabled;
            if (displaying) {
                // The vertical delay moves every fetch by 114 cycles a step. With no delay the
                // rows are fetched at 3933, 4845 and so on every 912 cycles to 13965; a delay of 7
                // puts the last at 14763, still inside the frame.
                const int64_t d = stic.registers[0x31] & 7;
                events.push_back({3891 + 114 * d, 42, -1});
                events.push_back({3933 + 114 * d, d == 0 ? 220 : 110, 0});
                for (int64_t k = 1; k < 12; ++k) events.push_back({4845 + 114 * d + 912 * (k - 1), 110, k});
            }
        }
        if (nextEvent < events.size() && time >= events[nextEvent].time) {
            const Event e = events[nextEvent++];
            // A row of -1 only stalls. Row 2 copies words 40 to 59; changes the program makes to
            // them afterwards show in the next frame.
            if (e.row >= 0)
                std::copy_n(ram16.begin() + e.row * 20, 20, stic.backtab.begin() + e.row * 20);
            time += e.stall;  // the processor waits while the STIC has the bus
            continue;
        }
        // Offered once a frame and only during the blank. If the processor cannot take it yet, it
        // is tried again after each step, and it lapses at blankEnd.
        if (!interruptTaken && time < blankEnd && cpu.interruptsEnabled && cpu.interruptible) {
            interruptTaken = true;
            time += cpu.interrupt(interruptVector);
            continue;
        }
        time += cpu.step();
    }
    stic.render();
    psg.endFrame(frameCycles);
    audio.endFrame(frameCycles);
    // A frame that stops at 14,940 starts the next one at 6.
    time -= frameCycles;  // the last instruction's overshoot carries over
}

// The same for every picture: no coverage hooks per pixel in the fuzz build.
namespace {
// Every pixel of every frame: unchecked by the sanitizers but for the two pictures as a
// whole (the palette is indexed by masked colours).
VANTILE_NO_COVERAGE VANTILE_UNCHECKED void colourPicture(const uint8_t* from, size_t n, uint32_t* into) {
    const uint32_t* colours = STIC::palette.data();
    // The mask drops the foreground mark, leaving the colour index.
    for (size_t i = 0; i < n; ++i) into[i] = colours[from[i] & 15];
}
}  // namespace

void IntellivisionMachine::copyPicture(uint32_t* into) const {
    const size_t n = stic.pixels.size();
    checkRange(stic.pixels.data(), n);
    // The loop itself is unchecked, so the caller's buffer is tested here for one 32-bit word per
    // pixel.
    checkRange(into, n * sizeof(uint32_t));
    colourPicture(stic.pixels.data(), n, into);
}

// The event list and its flags are left out because runFrame rebuilds them, so a state belongs
// between frames.
void IntellivisionMachine::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(ram8));
    w.array(std::span<const uint16_t>(ram16));
    w.array(std::span<const uint8_t>(cartridgeRAM));
    w.array(std::span<const uint16_t>(cpu.r));
    for (bool flag : {cpu.sign, cpu.zero, cpu.overflow, cpu.carry, cpu.interruptsEnabled, cpu.doubleByte, cpu.halted,
                      cpu.interruptible})
        w.boolean(flag);
    w.integer(time);
    stic.save(w);
    psg.save(w);
    audio.save(w);
}

void IntellivisionMachine::load(StateReader& r) {
    const auto small = r.array<uint8_t>();
    const auto big = r.array<uint16_t>();
    const auto cartRAM = r.array<uint8_t>();
    const auto regs = r.array<uint16_t>();
    if (!r.ok() || small.size() != ram8.size() || big.size() != ram16.size() || cartRAM.size() != cartridgeRAM.size() ||
        regs.size() != cpu.r.size()) {
        r.fail();
        return;
    }
    std::array<bool, 8> flags{};
    // Same order as the list in save.
    for (bool& f : flags) f = r.boolean();
    const int64_t t = r.integer();
    // A frame's overshoot is at most one stall; anything else would skip frames for
    // ever or run one for hours.
    if (!r.ok() || t < 0 || t > frameCycles + longestStall) {
        r.fail();
        return;
    }
    // The machine changes from here on, while the three chip blocks below can still fail.
    std::copy(small.begin(), small.end(), ram8.begin());
    std::copy(big.begin(), big.end(), ram16.begin());
    std::copy(cartRAM.begin(), cartRAM.end(), cartridgeRAM.begin());
    std::copy(regs.begin(), regs.end(), cpu.r.begin());
    cpu.sign = flags[0];
    cpu.zero = flags[1];
    cpu.overflow = flags[2];
    cpu.carry = flags[3];
    cpu.interruptsEnabled = flags[4];
    cpu.doubleByte = flags[5];
    cpu.halted = flags[6];
    cpu.interruptible = flags[7];
    time = t;
    stic.load(r);
    psg.load(r);
    audio.load(r);
    // The buttons held now replace whatever the sound chip's block brought back.
    passControllers();
}

}  // namespace vantile::intv
