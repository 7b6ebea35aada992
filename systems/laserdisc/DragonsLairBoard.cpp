/*
 * Ties a Z80, its memory, the sound chip and the disc player to one clock, the CPU's count of
 * T-states. A field is run by letting the CPU go up to the nearest thing due, whether a player
 * event, a disc read or an interrupt, handling that and going on. During the run the CPU reaches
 * the devices through read() and write(), which decode the address. At the end of a field the
 * audio is brought up to its full length before the field's start moves on. Saving and loading go
 * through the same fields in the same order.
 */
#include "systems/laserdisc/DragonsLairBoard.hpp"

#include "cpu/z80/Z80Execute.hpp"
#include "systems/laserdisc/Switches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantile::z80 {
// Generates the CPU core's code for this board here, where the execution templates are included.
template class BasicZ80<laserdisc::DragonsLairBoard>;
}

namespace vantile::laserdisc {

DragonsLairBoard::DragonsLairBoard(const std::vector<uint8_t>& image, int64_t lastFrame, uint8_t dsw1, uint8_t dsw2)
    : player(lastFrame, 4.0),
      ayAudio(4000000.0, 44100, 137562, 4.0, 0.94),
      ay(16, ayAudio),
      rom(romSize, 0),
      dsw1(dsw1),
      dsw2(dsw2) {
    // A short image leaves the rest of the ROM at 0, and bytes past romSize are ignored.
    std::copy_n(image.begin(), std::min<size_t>(image.size(), romSize), rom.begin());
    leds.fill(0x0F);
    // Must come before powerOn(), which resets the CPU.
    processor_ = std::make_unique<DragonsLairProcessor>(*this);
    powerOn();
}

DragonsLairBoard::~DragonsLairBoard() = default;

void DragonsLairBoard::powerOn() {
    ram.fill(0);
    leds.fill(0x0F);
    lastMisc = latch = 0;
    ay.reset();
    ay.portAInput = dsw1;
    ay.portBInput = dsw2;
    cpu().reset();
    // Times are taken from the CPU's counter after its reset and not assumed to be 0, so that the
    // field, the interrupt and the player share one starting point.
    fieldStart = cpu().tStates;
    fieldFraction = 0;
    nextIRQ = cpu().tStates + interruptPeriod;
    cpu().irqLine = false;
    player.reset(cpu().tStates);
}

uint8_t DragonsLairBoard::read(uint16_t address) {
    if (address < romSize) return rom[address];
    // The 2 KiB of RAM repeats through the whole range, so 0xA801 reads the same byte as 0x0001 of
    // the RAM.
    if (address < 0xC000) return ram[address & 0x7FF];
    if (address >= 0xE000) return 0;
    // Only address bits 3 to 5 choose the device, so the ports repeat every 64 bytes: 0xE020 and
    // 0xE060 both give 4, the player status.
    switch ((address >> 3) & 7) {
    case 0: return ay.readSelected(frameClock());
    case 1: return static_cast<uint8_t>(~joystick);
    case 2:
        // Inputs read inverted in the low six bits. The two strobes have opposite senses: an
        // active status strobe sets bit 6, an active command strobe clears bit 7.
        return static_cast<uint8_t>((~system & 0x3F) | (player.statusStrobe ? 0x40 : 0) |
                                    (player.commandStrobe ? 0 : 0x80));
    case 4: return player.status;
    default: return 0;
    }
}

void DragonsLairBoard::write(uint16_t address, uint8_t value) {
    if (address < romSize || (address >= 0xC000 && address < 0xE000)) return;
    if (address < 0xC000) {
        ram[address & 0x7FF] = value;
        return;
    }
    switch ((address >> 3) & 7) {
    case 0: ay.writeSelected(value, frameClock()); break;
    case 1:
        // The falling edge of bit 5 hands the latched byte to the player.
        if ((lastMisc & 0x20) && !(value & 0x20)) player.write(latch, cpu().tStates);
        // Stored after the comparison, so writing 0x20 and then 0x00 sends the byte once, and a
        // second 0x00 sends nothing.
        lastMisc = value;
        break;
    case 2: ay.selectRegister(value); break;
    case 4: latch = value; break;
    case 6:
    case 7: {
        // Port group 6 holds digits 8 to 15 and group 7 digits 0 to 7: 0xE033 is digit 11, 0xE03A
        // is digit 2.
        const int index = ((address >> 3) & 7) == 6 ? 8 + (address & 7) : (address & 7);
        if (switches().ledLog) std::fprintf(stderr, "[led] %d %02X\n", index, value);
        leds[static_cast<size_t>(index)] = value & 0x0F;
        break;
    }
    default: break;
    }
}

void DragonsLairBoard::runField() {
    // The CPU runs whole cycles, so the fraction is carried to the next field. With 100.4 cycles a
    // field the lengths would be 100, 100, 101, and no time is lost in the long run.
    fieldFraction += cyclesPerField;
    fieldLength = static_cast<int64_t>(fieldFraction);
    fieldFraction -= static_cast<double>(fieldLength);
    const uint64_t end = fieldStart + static_cast<uint64_t>(fieldLength);
    runWithin(end, true);
    if (switches().pcLog && fieldCount % 30 == 0)
        std::fprintf(stderr, "[board] field %d pc %04X sp %04X status %02X strobes %d%d mode %d track %d\n",
                     static_cast<int>(fieldCount), cpu().pc, cpu().sp, player.status, player.statusStrobe,
                     player.commandStrobe, static_cast<int>(player.mode), static_cast<int>(player.track));
    ++fieldCount;
    ay.catchUp(fieldLength);
    ayAudio.endFrame(fieldLength);
    ay.endFrame(fieldLength);
    // Moved to the planned end, not to where the CPU stopped, so an instruction that ran over is
    // taken from the next field.
    fieldStart = end;
}

// Runs only the first part of a field, at most its full length, and leaves the field's start, its
// count and the audio frame untouched.
void DragonsLairBoard::runFieldStart(uint64_t cycles) {
    // The field's length as runField will take it, its fraction left as it is.
    const auto length = static_cast<uint64_t>(fieldFraction + cyclesPerField);
    runWithin(fieldStart + std::min(cycles, length), false);
}

void DragonsLairBoard::runWithin(uint64_t stop, bool wholeField) {
    const uint64_t hooks[2] = {fieldStart + fetchPoint, fieldStart + vbiPoint};
    int fired = 0;
    // The two disc reads happen in a fixed order, the track fetch and then the VBI read; fired
    // counts how many of them this call has done.
    auto fire = [&] {
        if (fired == 0) player.fetchTrack(cpu().tStates);
        else player.readVBI(cpu().tStates);
        ++fired;
    };
    while (cpu().tStates < stop) {
        uint64_t target = fired < 2 ? std::min(hooks[fired], stop) : stop;
        // The CPU must not run past the nearest due time, or a device would change state too late
        // for the code that polls it.
        target = std::min({target, player.nextEventCycles(), nextIRQ});
        // The last instruction may have overshot the target already; then nothing is run and the
        // due work is handled at once.
        if (cpu().tStates < target) cpu().run(target);
        player.runEvents(cpu().tStates);
        while (fired < 2 && hooks[fired] <= cpu().tStates) fire();
        if (cpu().tStates >= nextIRQ) {
            cpu().irqLine = true;
            // Counted from the planned time, not from the CPU's present one, so that overshoot
            // does not add up and slow the interrupts.
            nextIRQ += interruptPeriod;
        }
    }
    // A CPU that started past the field's end (a loaded state's) still has both reads.
    if (wholeField)
        while (fired < 2) fire();
}

void DragonsLairBoard::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.array(std::span<const uint8_t>(leds));
    w.u8(lastMisc);
    w.u8(latch);
    w.u8(joystick);
    w.u8(system);
    w.u64(fieldStart);
    w.f64(fieldFraction);
    w.u64(nextIRQ);
    w.boolean(cpu().irqLine);
    player.save(w);
    ay.save(w);
    ayAudio.save(w);
}

// Must read in exactly the order save() writes. The CPU comes first because its clock is needed
// below to check the field and interrupt times.
void DragonsLairBoard::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), ram.size());
    // Read in place (an array of its own would be an allocation per load).
    if (r.u32() == leds.size()) {
        if (const uint8_t* l = r.view(static_cast<int64_t>(leds.size()))) std::copy_n(l, leds.size(), leds.begin());
    } else {
        r.fail();
    }
    lastMisc = r.u8();
    latch = r.u8();
    joystick = r.u8();
    system = r.u8();
    fieldStart = r.u64();
    // The carried fraction is always below 1 after runField(), so the upper limit is the largest
    // double under 1.
    fieldFraction = r.f64Within(0.0, std::nextafter(1.0, 0.0));
    nextIRQ = r.u64();
    cpu().irqLine = r.boolean();
    // Between fields the CPU stands at the field's start or an instruction past it and
    // the next interrupt lies at most one period ahead; anything else would make the
    // next field run for hours.
    const uint64_t now = cpu().tStates, oneField = static_cast<uint64_t>(std::ceil(cyclesPerField));
    if (fieldStart > now || now - fieldStart > oneField ||
        nextIRQ + oneField < now || nextIRQ > now + interruptPeriod)
        r.fail();
    player.load(r, now);
    ay.load(r);
    ayAudio.load(r);
}

}  // namespace vantile::laserdisc
