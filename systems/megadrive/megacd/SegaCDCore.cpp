// The Mega-CD's core: finding and checking the disc, choosing the console region and
// firmware, building a Mega Drive core around the sub board, and the board's share of
// that core: its battery (the backup RAM) and the developer switches.

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/UTF8.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/Diagnostics.hpp"
#include "systems/megadrive/megacd/SegaCD.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vantile::md {

namespace {

// Cuts a fixed-width field out of the raw sector. Trimming spaces and control bytes removes the
// field's padding, so callers can compare the text exactly: a 12-letter name in a 14-byte field
// still matches.
std::string sectorText(const uint8_t* raw, size_t offset, size_t length) {
    return UTF8::trimmedOfSpaceAndControls(
        UTF8::repaired(std::string(reinterpret_cast<const char*>(raw + offset), length)));
}

// Candidate file names for one region's firmware, and the phrase that completes "This disc needs
// ..." in the error shown when none of them is found.
struct Firmware {
    std::vector<std::string> names;
    const char* description;
};

Firmware firmwareFor(MegaDriveCore::Region region) {
    switch (region) {
    case MegaDriveCore::Region::japan:
        return {{"bios_CD_J.bin", "jp_mcd2_921222.bin", "jp_mcd1_9112.bin", "megacdj.bin"},
                "the Japanese Mega-CD's BIOS, bios_CD_J.bin"};
    case MegaDriveCore::Region::europe:
        return {{"bios_CD_E.bin", "eu_mcd2_9306.bin", "eu_mcd1_9210.bin", "megacd.bin"},
                "the European Mega-CD's BIOS, bios_CD_E.bin"};
    // Takes the American firmware and whatever other region value has no case of its own, so the
    // list is never empty.
    default:
        return {{"bios_CD_U.bin", "us_scd2_9306.bin", "us_scd1_9210.bin", "segacd.bin"},
                "the American Sega CD's BIOS, bios_CD_U.bin"};
    }
}

void writeFile(const std::string& dir, const std::string& name, const void* data, size_t size) {
    std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Formats the sixteen registers for a log line; regs holds D0 to D7 first and A0 to A7 from index
// 8. The longest piece is a space, eight digits and the terminator, 10 bytes of the 12 in s.
std::string registers(const uint32_t* regs) {
    std::string d, a;
    char s[12];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(s, sizeof s, i ? " %08X" : "%08X", regs[i]);
        d += s;
        std::snprintf(s, sizeof s, i ? " %08X" : "%08X", regs[8 + i]);
        a += s;
    }
    return "d " + d + "  a " + a;
}

}  // namespace

// ---- boot sector

BootCheck checkBootSector(const uint8_t* raw) {
    // The offsets count from the start of the raw sector, whose first 16 bytes are sync and
    // header, so the disc's own byte 0 is raw byte 0x10. The caller must therefore pass at least
    // 0x21C readable bytes.
    BootCheck c;
    std::string id = sectorText(raw, 0x10, 14);
    c.isMegaCD = id == "SEGADISCSYSTEM" || id == "SEGABOOTDISC";
    switch (raw[0x21B]) {
    case 0x64: c.region = MegaDriveCore::Region::europe; break;
    case 0x7A: c.region = MegaDriveCore::Region::usa; break;
    case 0xA1: c.region = MegaDriveCore::Region::japan; break;
    // Leaves region empty, which tells makeSegaCDCore to work it out from the name and the header
    // text instead.
    default: break;
    }
    c.header = sectorText(raw, 0x200, 16);
    // A '6' among the listed input devices stands for the six-button pad.
    c.sixButton = sectorText(raw, 0x1A0, 16).find('6') != std::string::npos;
    return c;
}

// Checks the disc before it asks for firmware, so a wrong file is reported as a wrong file even
// when no BIOS is installed. Failures here leave as EmulatorError with a sentence meant for the
// user.
std::unique_ptr<EmulatorCore> makeSegaCDCore(const std::string& name, const CoreContext& context) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    std::string path = cdimage::sheetBeside(*GameLocation::path);
    std::shared_ptr<cdimage::CDImage> disc;
    try {
        disc = cdimage::CDImage::open(path, 0);
    } catch (const cdimage::CDImageError& e) {
        // The image's own sentence names the file; the system is said after it.
        std::string text = e.description();
        while (!text.empty() && text.back() == '.') text.pop_back();
        // The final full stops are gone from text by now, so the two halves join into one sentence
        // with a comma.
        throw EmulatorError::unsupportedROM(text + ", so it is no " + displayName(BuiltInSystem::segacd) + " disc.");
    }
    // The header sits in the first sector of the first data track, which need not be the first
    // track. A disc with audio tracks only keeps 0 and is left to the header check.
    int64_t boot = 0;
    for (const auto& t : disc->tracks())
        if (!t.isAudio()) {
            boot = t.start;
            break;
        }
    // Starts as zeros, which match neither accepted identifier, so bytes that readSector doesn't
    // fill can't pass for a header.
    std::vector<uint8_t> raw(cdimage::CDImage::sectorBytes, 0);
    disc->readSector(boot, raw.data());
    BootCheck check = checkBootSector(raw.data());
    if (!check.isMegaCD)
        throw EmulatorError::unsupportedROM(std::filesystem::path(path).filename().string() +
                                            " is not a Mega-CD disc (its first sector has no SEGADISCSYSTEM header).");
    // The region byte in the security code wins; the file name and header text decide only when
    // that byte is none of the three known values.
    MegaDriveCore::Region region = check.region ? *check.region : MegaDriveCore::region(name, check.header);
    Firmware firmware = firmwareFor(region);
    auto bios = context.bios(firmware.names);
    // Missing firmware is the user's to supply, so it is reported as such.
    if (!bios)
        throw EmulatorError::missingBIOS(std::string("This disc needs ") + firmware.description +
                                         ". Choose the folder it is in in Settings ▸ BIOS.");
    return makeDiscCore(disc, *bios, name, region, check.sixButton);
}

// Each track's start goes in as eight bytes, lowest first, so the result doesn't depend on the
// host's byte order. The file's name and path play no part, so renaming a disc image keeps its
// identity. Changing this layout would change the identity of existing discs.
uint32_t discIdentity(const std::vector<uint8_t>& bios, const cdimage::CDImage& disc) {
    std::vector<uint8_t> starts;
    for (const auto& t : disc.tracks())
        for (int i = 0; i < 8; ++i) starts.push_back(static_cast<uint8_t>(static_cast<uint64_t>(t.start) >> (8 * i)));
    return Checksums::crc32(bios) ^ Checksums::crc32(starts);
}

// ---- the disc core

std::unique_ptr<MegaDriveCore> makeDiscCore(std::shared_ptr<cdimage::CDImage> disc, const std::vector<uint8_t>& bios,
                                            const std::string& name, MegaDriveCore::Region region, bool sixButton) {
    const bool isPal = region == MegaDriveCore::Region::europe;
    // Must come before disc is moved into the board below, since the moved-from pointer is empty.
    const uint32_t identity = discIdentity(bios, *disc);
    auto machine = std::make_unique<MegaDriveMachine>(std::vector<uint8_t>(4096, 0xFF), isPal,
                                                      region != MegaDriveCore::Region::japan, sixButton);
    // The clock rate is the console's master clock for PAL or NTSC, and the board's time
    // conversion rests on it: with 53693175, that many master cycles become 12500000 sub-CPU
    // cycles, one second of each.
    auto board = std::make_unique<SegaCD>(bios, std::move(disc), isPal ? 53203424 : 53693175);
    // The callbacks keep this plain pointer because ownership of the machine moves on to the core.
    // The machine owns the board in turn, and moving the unique_ptr doesn't move the machine
    // itself.
    MegaDriveMachine* m = machine.get();
    board->audioOut = [m](int64_t t, float l, float r) { m->addSoundStep(t, l, r); };
    board->consoleTime = [m] { return m->frameStartMaster; };
    // Takes its reference while board still owns the object; attachSegaCD below hands over
    // ownership, but the object stays at the same address.
    auto extension = std::make_unique<SegaCDExtension>(*board);
    machine->attachSegaCD(std::move(board));
    // Comes after the callbacks are set and the board is attached, so whatever power-on sets going
    // finds them in place.
    machine->powerOn();
    return std::make_unique<MegaDriveCore>(BuiltInSystem::segacd, std::filesystem::path(name).stem().string(), identity,
                                           isPal, std::move(machine), std::move(extension));
}

// The cast of a null extension, or of one of another type, gives null, which covers cores without
// this board.
SegaCD* segaCDOf(MegaDriveCore& core) {
    auto* extension = dynamic_cast<SegaCDExtension*>(core.extension());
    return extension ? &extension->board() : nullptr;
}

std::vector<uint8_t> SegaCDExtension::battery() const { return segaCD_.backupRAM; }

void SegaCDExtension::setBattery(const std::vector<uint8_t>& data) {
    // Empty data passes this test too, since all_of is true for an empty range. Both a missing and
    // a blank battery thus end as formatted backup RAM.
    if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) {
        SegaCD::formatBackupRAM(segaCD_.backupRAM);
        return;
    }
    // Takes at most 8192 bytes. Shorter data replaces only the beginning: 100 bytes change the
    // first 100 and leave the rest as it was.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8192), segaCD_.backupRAM.begin());
}

// ---- developer switches

void SegaCDExtension::beforeFrame(MegaDriveMachine& m) {
    const auto& s = diagnostics::settings();
    // Arms the catch only while the hook is free, so a running trace isn't displaced, and caught_
    // keeps it from arming again after it has fired.
    if (s.catchAddress && !segaCD_.sub().traceHook && !caught_) {
        uint32_t target = *s.catchAddress;
        segaCD_.sub().traceHook = [this, target](SubCPU& cpu) {
            // The program counter is already one word past the opcode held in ird, so 2 is taken
            // off and the result is cut to the 24-bit bus.
            uint32_t pc = (cpu.pc - 2) & 0xFFFFFF;
            // Recorded before the comparison, so the target instruction itself is the last entry
            // printed.
            catchRing_[static_cast<size_t>(catchCount_++ % 64)] = {pc, cpu.ird, cpu.sr()};
            if (pc != target || caught_) return;
            caught_ = true;
            std::fprintf(stderr, "[catch] sub reached %06X; before it:\n", pc);
            // Prints the ring from oldest to newest. After 70 instructions n is 64 and i runs from
            // 6 to 69, which reads slots 6 to 63 and then 0 to 5.
            int64_t n = std::min<int64_t>(catchCount_, 64);
            for (int64_t i = catchCount_ - n; i < catchCount_; ++i) {
                const auto& e = catchRing_[static_cast<size_t>(i % 64)];
                std::fprintf(stderr, "  %06X %04X sr %04X\n", e[0], e[1], e[2]);
            }
            std::fprintf(stderr, "  %s\n", registers(cpu.regs).c_str());
            // The hook is removed once the catch has spoken (the next frame sees caught).
        };
    }
    // With a trace configured the hook may belong to the trace, so it is left alone.
    if (caught_ && segaCD_.sub().traceHook && !s.trace) segaCD_.sub().traceHook = nullptr;
    // Counted before the comparisons below, so the first frame is number 1 in the dump and trace
    // settings.
    ++traceFrames_;
    if (s.dumpFrame && *s.dumpFrame == traceFrames_) {
        writeFile(s.dumpDirectory, "prgram.bin", segaCD_.prgRAM.data(), segaCD_.prgRAM.size());
        writeFile(s.dumpDirectory, "wordram.bin", segaCD_.wordRAM.data(), segaCD_.wordRAM.size());
        writeFile(s.dumpDirectory, "mainram.bin", m.ram.data(), m.ram.size());
        writeFile(s.dumpDirectory, "vram.bin", m.vdp.vram.data(), m.vdp.vram.size());
        std::string t = "VDP registers:";
        char b[16];
        for (int i = 0; i < 24; ++i) {
            std::snprintf(b, sizeof b, " %02X", m.vdp.regs[i]);
            t += b;
        }
        t += "\nCRAM:";
        for (int i = 0; i < 64; ++i) {
            std::snprintf(b, sizeof b, i % 16 == 0 ? "\n  %03X" : " %03X", m.vdp.cram[i] & 0xFFF);
            t += b;
        }
        t += "\n";
        writeFile(s.dumpDirectory, "vdp.txt", t.data(), t.size());
    }
    for (int64_t f : s.dumpMainFrames)
        if (f == traceFrames_)
            writeFile(s.dumpDirectory, "mainram_" + std::to_string(f) + ".bin", m.ram.data(), m.ram.size());
    // Starts on exactly this frame, but the trace is bounded by its number of lines and may run on
    // into later frames. Installing it replaces a catch hook on the same processor.
    if (s.trace && s.trace->frame == traceFrames_) {
        int64_t count = s.trace->count;
        traced_ = 0;
        auto line = [this, count](const char* who, auto& cpu, auto& hook) {
            std::fprintf(stderr, "[%s] %06X %04X  %s  sr %04X\n", who, (cpu.pc - 2) & 0xFFFFFF, cpu.ird,
                         registers(cpu.regs).c_str(), cpu.sr());
            if (++traced_ >= count) hook = nullptr;
        };
        // The line counter is tested only after a line is printed, so a count of zero would still
        // give one line; no hook is installed for it.
        if (count <= 0) {
        } else if (s.trace->sub) {
            auto& cpu = segaCD_.sub();
            cpu.traceHook = [line, &cpu](SubCPU&) { line("sub", cpu, cpu.traceHook); };
        } else {
            auto& cpu = m.cpus->cpu;
            cpu.traceHook = [line, &cpu](MainCPU&) { line("main", cpu, cpu.traceHook); };
        }
    }
}

void SegaCDExtension::afterFrame(MegaDriveMachine& m) {
    const auto& s = diagnostics::settings();
    // Also keeps the remainder below from dividing by zero. Frames are counted only while the
    // switch is on: with pcEvery at 60 the lines come at 60, 120 and so on.
    if (s.pcEvery < 1) return;
    if (++debugFrames_ % s.pcEvery != 0) return;
    std::fprintf(stderr, "[pc] frame %lld  main %06X  sub %06X  %s\n", static_cast<long long>(debugFrames_),
                 (m.cpus->cpu.pc - 2) & 0xFFFFFF, (segaCD_.sub().pc - 2) & 0xFFFFFF,
                 segaCD_.debugState().c_str());
}

}  // namespace vantile::md
