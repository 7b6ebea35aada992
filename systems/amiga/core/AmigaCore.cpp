/*
 * Turns a game file or disc into a running Amiga and carries input, sound, disk swaps and save
 * data between host and machine. The constructor checks the media, picks a model and a Kickstart
 * ROM, then ends in startDisc for discs, startWHDLoad for LHA archives or its own floppy setup.
 * The later methods work through the machine_ set up there, so construction has to finish before
 * runFrame is called. runFrame advances the emulation and readAudio drains the sound it made.
 * Keyboard and pad state are stored apart and merged by rebuildJoystick, and the kind of media
 * also decides the save format.
 */
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/machine/EnvNumber.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/amiga/archives/LHA.hpp"
#include "systems/amiga/archives/WHDLoad.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/storage/GayleIDE.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>

namespace vantile::amiga {

namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, so bytes above 0x7F pass through unsigned
    // char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

uint32_t diskKey(const std::vector<uint8_t>& bytes) {
    // The key covers at most the first 4096 bytes, so disks that start alike share one; batteryRAM
    // tells them apart by their order. It is written into save data, so a different range or
    // checksum would stop old saves from finding their disks.
    return Checksums::crc32(std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), 4096)));
}

const std::map<uint16_t, uint8_t>& keyMap() {
    // Host key code on the left, Amiga raw key code on the right: host key 0 sends 0x20. Shift,
    // Control and Option are absent because modifiersChanged sends them. The table is built on the
    // first call and shared after that.
    static const std::map<uint16_t, uint8_t> map = {
        {50, 0x00}, {18, 0x01}, {19, 0x02}, {20, 0x03}, {21, 0x04}, {23, 0x05}, {22, 0x06}, {26, 0x07},
        {28, 0x08}, {25, 0x09}, {29, 0x0A}, {27, 0x0B}, {24, 0x0C}, {42, 0x0D}, {12, 0x10}, {13, 0x11},
        {14, 0x12}, {15, 0x13}, {17, 0x14}, {16, 0x15}, {32, 0x16}, {34, 0x17}, {31, 0x18}, {35, 0x19},
        {33, 0x1A}, {30, 0x1B}, {0, 0x20},  {1, 0x21},  {2, 0x22},  {3, 0x23},  {5, 0x24},  {4, 0x25},
        {38, 0x26}, {40, 0x27}, {37, 0x28}, {41, 0x29}, {39, 0x2A}, {6, 0x31},  {7, 0x32},  {8, 0x33},
        {9, 0x34},  {11, 0x35}, {45, 0x36}, {46, 0x37}, {43, 0x38}, {47, 0x39}, {44, 0x3A}, {49, 0x40},
        {51, 0x41}, {48, 0x42}, {36, 0x44}, {53, 0x45}, {117, 0x46}, {126, 0x4C}, {125, 0x4D}, {124, 0x4E},
        {123, 0x4F}, {122, 0x50}, {120, 0x51}, {99, 0x52}, {118, 0x53}, {96, 0x54}, {97, 0x55}, {98, 0x56},
        {100, 0x57}, {101, 0x58}, {109, 0x59}, {103, 0x66}, {111, 0x67}, {115, 0x5F}, {82, 0x0F}, {83, 0x1D},
        {84, 0x1E}, {85, 0x1F}, {86, 0x2D}, {87, 0x2E}, {88, 0x2F}, {89, 0x3D}, {91, 0x3E}, {92, 0x3F},
        {65, 0x3C}, {76, 0x43}, {78, 0x4A}, {75, 0x5C}, {67, 0x5D}, {69, 0x5E}, {71, 0x5A}, {81, 0x5B},
    };
    return map;
}

constexpr const char* a500Missing =
    "The Amiga 500 needs Commodore's Kickstart ROM: put amiga-os-130.rom (Kickstart 1.3) in Settings ▸ BIOS.";
constexpr const char* a600Missing =
    "WHDLoad games need Kickstart 3.1 from the A600: put amiga-os-310-a600.rom in Settings ▸ BIOS.";
constexpr const char* a1200Missing =
    "The Amiga 1200 needs its Kickstart ROM: put amiga-os-310-a1200.rom (Kickstart 3.1) in Settings ▸ BIOS.";

}  // namespace

const std::vector<std::vector<std::string>>& AmigaCore::kickstartNames() {
    // The outer order is the order of preference; an inner list holds alternative names for one
    // ROM. Entry 0 must stay Kickstart 1.3, since the CDTV takes that entry alone, and AMIGA_KICK
    // picks entries by position.
    static const std::vector<std::vector<std::string>> names = {
        {"amiga-os-130.rom", "kick34005.A500", "kick13.rom", "amiga/amiga-os-130.rom", "Kickstart 1.3 (A500).rom"},
        {"amiga-os-120.rom", "kick33180.A500", "kick12.rom", "amiga/amiga-os-120.rom"},
        {"amiga-os-204.rom", "kick37175.A500", "kick204.rom", "amiga/amiga-os-204.rom"},
        {"amiga-os-205.rom", "kick37350.A600", "amiga/amiga-os-205.rom"},
        {"amiga-os-310-a600.rom", "kick40063.A600", "amiga/amiga-os-310-a600.rom"},
        {"amiga-os-310.rom", "amiga/amiga-os-310.rom"},
    };
    return names;
}

const std::vector<std::vector<std::string>>& AmigaCore::a1200KickstartNames() {
    // Kickstart 3.0 is accepted as a second choice, although the message for a missing ROM asks
    // for 3.1.
    static const std::vector<std::vector<std::string>> names = {
        {"amiga-os-310-a1200.rom", "kick40068.A1200", "amiga/amiga-os-310-a1200.rom"},
        {"amiga-os-300-a1200.rom", "kick39106.A1200", "amiga/amiga-os-300-a1200.rom"},
    };
    return names;
}

const std::vector<std::vector<std::string>>& AmigaCore::hardDiskKickstartNames() {
    // Used for WHDLoad archives on the A600 model, so both entries are A600 ROMs. An archive
    // opened on the A1200 uses a1200KickstartNames instead.
    static const std::vector<std::vector<std::string>> names = {
        {"amiga-os-310-a600.rom", "kick40063.A600", "amiga/amiga-os-310-a600.rom"},
        {"amiga-os-205.rom", "kick37350.A600", "amiga/amiga-os-205.rom"},
    };
    return names;
}

std::unique_ptr<EmulatorCore> makeAmigaCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context) {
    return std::make_unique<AmigaCore>(rom, name, context);
}

AmigaCore::AmigaCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context)
    : system_(context.system) {
    const bool isCD32 = system_ == BuiltInSystem::amigacd32, isCDTV = system_ == BuiltInSystem::amigacdtv;
    std::string lowerName = lower(name);
    // An archive is known by its name or by its header: the LHA method field, such as "-lh5-",
    // starts at byte 2. The size test comes first so that short files are not read past their end.
    bool lha = (lowerName.size() >= 4 && lowerName.ends_with(".lha")) ||
               (file.size() >= 9 && file[2] == '-' && file[3] == 'l');

    // A disc that can't be opened, an archive with no game, a disk image that is none:
    // each is said before any firmware is asked for.
    std::shared_ptr<cdimage::CDImage> disc = isCD32 || isCDTV ? openDisc(name, system_) : nullptr;
    // The file's own fault, then the machine that can't play it.
    const std::string cantPlay = ", so the " + displayName(system_) + " can't play it.";
    // Trailing full stops are cut so that the ending joins on as one sentence: "Bad image."
    // becomes "Bad image, so the ... can't play it."
    auto refusal = [&](std::string text) {
        while (!text.empty() && text.back() == '.') text.pop_back();
        return EmulatorError::unsupportedROM(text + cantPlay);
    };
    std::vector<LHAEntry> archive;
    std::shared_ptr<AmigaDiskImage> own;
    if (lha) {
        try {
            archive = LHA::extract(file);
            // Called for its exception alone; the result is dropped. An archive without a slave is
            // thus refused before any ROM is looked for.
            WHDLoad::slave(archive);
        } catch (const LHAError& e) {
            std::string text = e.what();
            // The library's text follows "In <name>, " here, so its first letter is lowered to
            // read on in mid-sentence.
            if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
            throw refusal("In " + name + ", " + text);
        } catch (const WHDError&) {
            throw refusal(name + " holds no WHDLoad slave (a .slave file)");
        }
    } else if (!isCD32 && !isCDTV) {
        try {
            // A bad main disk ends construction, while a bad companion disk further down is merely
            // left out.
            own = std::make_shared<AmigaDiskImage>(AmigaDiskImage::load(file, name));
        } catch (const AmigaDiskImage::LoadError& e) {
            throw refusal(e.what());
        }
    }

    bool is1200 = system_ == BuiltInSystem::amiga1200;
    // The order of these tests matters: an archive opened on the A1200 stays an A1200, because
    // is1200 comes before lha. The ROM list and the missing-ROM message below repeat the same
    // order and must change together with it, or a model would get another model's ROM.
    AmigaModel model = isCD32   ? AmigaModel::cd32
                       : is1200 ? AmigaModel::a1200
                       : isCDTV ? AmigaModel::cdtv
                       : lha    ? AmigaModel::a600
                                : AmigaModel::a500;
    auto candidates = isCD32   ? cd32KickstartNames()
                      : is1200 ? a1200KickstartNames()
                      : isCDTV ? std::vector<std::vector<std::string>>{kickstartNames()[0]}
                      : lha    ? hardDiskKickstartNames()
                               : kickstartNames();
    // AMIGA_KICK narrows the search to one entry of the list by its index. An index outside the
    // list is ignored and the normal order stands.
    if (auto k = envNumber("AMIGA_KICK"); k && *k >= 0 && *k < long(candidates.size()))
        candidates = {candidates[size_t(*k)]};
    std::optional<std::vector<uint8_t>> kick;
    for (const auto& list : candidates) {
        auto answer = context.bios(list);
        // Only images of 256 KB or 512 KB count. One of another size is passed over and the search
        // moves on to the next list.
        if (answer && (answer->size() == 262144 || answer->size() == 524288)) {
            kick = std::move(answer);
            break;
        }
    }
    if (!kick)
        throw EmulatorError::missingBIOS(isCD32   ? cd32MissingText
                                         : is1200 ? a1200Missing
                                         : isCDTV ? cdtvMissingText
                                         : lha    ? a600Missing
                                                  : a500Missing);

    // CD32 discs named for the US market run NTSC.
    bool ntsc = lowerName.find("ntsc") != std::string::npos || (isCD32 && name.find("(USA)") != std::string::npos);
    // The title is the file name without folders and without its last extension:
    // "disks/My.Game.adf" gives "My.Game". A dot in first place does not count as an extension, so
    // ".adf" keeps its whole name.
    size_t slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    title_ = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);

    if (isCD32 || isCDTV) {
        startDisc(std::move(disc), context, *kick, ntsc, model);
        // A disc machine is complete at this point; the chip RAM default and the floppy set below
        // do not apply to it.
        return;
    }
    // Sizes are in KB: 2 MB of chip RAM for the A1200 and for WHDLoad games, 512 KB otherwise.
    // AMIGA_CHIP can override either.
    int chipDefault = is1200 || lha ? 2048 : 512;
    if (lha) {
        startWHDLoad(archive, name, context, *kick, chipDefault, ntsc, model);
        return;
    }

    // The disk set: the file's disk and the companions that load, in file-browser order.
    struct Entry {
        std::shared_ptr<AmigaDiskImage> disk;
        // Marks the opened file's disk so that it can be found again once sorting has moved it.
        bool own;
    };
    std::vector<Entry> set;
    // own is set here: discs and archives have returned already, and a failed load has thrown.
    set.push_back({std::move(own), true});
    for (const auto& companion : context.companionDisks) {
        try {
            set.push_back({std::make_shared<AmigaDiskImage>(AmigaDiskImage::load(companion.data, companion.name)), false});
        } catch (const AmigaDiskImage::LoadError&) {
        }
    }
    // A stable sort keeps equal names in their order of arrival, which puts the opened file ahead
    // of a companion with the same name. The order matters beyond display, as saves of disks with
    // equal keys are matched by position.
    std::stable_sort(set.begin(), set.end(),
                     [](const Entry& a, const Entry& b) { return fileNameLess(a.disk->name, b.disk->name); });
    for (size_t i = 0; i < set.size(); ++i) {
        // disks_ and diskKeys_ run in parallel, index for index. The key is taken once at load and
        // kept, so batteryRAM and setBatteryRAM compare the same value for the whole session.
        disks_.push_back(set[i].disk);
        diskKeys_.push_back(diskKey(set[i].disk->bytes));
        if (set[i].own) currentDisk_ = static_cast<int>(i);
    }

    int chipKB = int(envNumber("AMIGA_CHIP").value_or(chipDefault));
    int slowKB = int(envNumber("AMIGA_SLOW").value_or(0));
    int fastKB = int(envNumber("AMIGA_FAST").value_or(8192));
    machine_ = std::make_unique<AmigaMachine>(*kick, chipKB, slowKB, fastKB, ntsc, model);
    if (is1200) {
        // The chip set flag and the IDE interface are put in place before powerOn, as in
        // startWHDLoad.
        machine_->ecs = true;
        // the A1200's IDE interface, with no drive
        machine_->attachGayle(std::make_unique<GayleIDE>());
        machine_->powerOn();
    }
    // NTSC lines alternate 227 and 228 colour clocks.
    frameRate_ = double(machine_->cckHz) / (machine_->linesPerFrameBase * (ntsc ? 227.5 : 227.0));
    // The disk that was opened goes into DF0, wherever it landed in the sorted set.
    machine_->drives[0].image = disks_[size_t(currentDisk_)];
    machine_->drives[0].changed = true;
    // The other three drives are absent, so further disks of the set are reached by swapping them
    // through DF0 with selectDisk.
    for (int i = 1; i < 4; ++i) machine_->drives[size_t(i)].present = false;
}

// A WHDLoad game boots and loads from the built disk at eight frames per call until it
// takes the machine over (all DMA off after frame 120); the extra frames stay silent.
void AmigaCore::runFrame() {
    // hostFrames_ counts calls and frameNumber_ counts emulated frames. They part during a fast
    // start: after its first full call they stand at 1 and 8.
    ++hostFrames_;
    machine_->hostFrame = hostFrames_;
    // The frame limit ends the fast start for a game whose takeover is never seen. At eight frames
    // a call, 4000 frames are used up after 500 calls.
    if (hardDisk_ && !machine_->takeoverSeen && frameNumber_ < 4000 && !std::getenv("AMIGA_NO_FASTSTART")) {
        // The takeover flag is tested before each extra frame, so the speed-up stops within the
        // call in which the game takes over.
        for (int extra = 0; extra < 7 && !machine_->takeoverSeen; ++extra) {
            machine_->runFrame();
            ++frameNumber_;
        }
        // Clearing here leaves just the sound of the one normal frame below. Samples from earlier
        // calls that were not yet read are dropped too.
        machine_->audioSamples.clear();
    }
    machine_->runFrame();
    ++frameNumber_;
    diagnostics();
}

namespace {
AmigaCore::Switches readCoreSwitches() {
    // Presence is what counts, not the value: AMIGA_PC=0 also turns the trace on.
    return {std::getenv("AMIGA_PC") != nullptr, std::getenv("AMIGA_HOSTFRAMES") != nullptr};
}
}  // namespace

AmigaCore::Switches& AmigaCore::switches() {
    // The environment is read once, at first use, and the result is shared by every core in the
    // process. Returning a reference lets reloadSwitches overwrite it in place.
    static Switches s = readCoreSwitches();
    return s;
}

void AmigaCore::reloadSwitches() { switches() = readCoreSwitches(); }

// Developer dumps and the per-frame trace line, asked for through the environment.
void AmigaCore::diagnostics() {
    const bool tracePC = switches().tracePC;
    AmigaMachine& m = *machine_;
    // The frame number in a dump request is compared with host calls or emulated frames, depending
    // on AMIGA_HOSTFRAMES. The two differ for WHDLoad games after a fast start.
    const int64_t frame = switches().dumpsByHostFrame ? hostFrames_ : frameNumber_;
    auto frameIs = [frame](const std::string& text) {
        // strtoll would read an empty text as a complete 0, so it is refused first. The whole text
        // must be a number: "12x" matches no frame.
        if (text.empty()) return false;
        char* end = nullptr;
        long long n = std::strtoll(text.c_str(), &end, 10);
        return *end == 0 && n == frame;
    };
    auto writeFile = [](const std::string& path, const uint8_t* data, size_t size) {
        // A file that can't be opened is skipped silently, so a wrong path never stops the
        // emulation. A size of 0 still creates an empty file.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    };
    auto peek32 = [&m](uint32_t a) {
        // Memory is big-endian: bytes 00 F8 00 02 give 0x00F80002.
        return uint32_t(m.peek8(a)) << 24 | uint32_t(m.peek8(a + 1)) << 16 | uint32_t(m.peek8(a + 2)) << 8 | m.peek8(a + 3);
    };
    // D0 to D7 are at indexes 0 to 7 and A0 to A7 at 8 to 15, so r[15] is the stack pointer in
    // use.
    const uint32_t* r = m.cpu->regs();

    // frameNumber_ is used here whichever counter the other dumps follow. The log is written when
    // its end, pcLogTo, is the very next frame.
    if (const char* path = std::getenv("AMIGA_PCLOG_FILE"); path && !m.pcRing.empty() && m.pcLogTo == frameNumber_ + 1) {
        std::string text;
        char buf[16];
        for (size_t i = 0; i < m.pcLog.size(); ++i) {
            std::snprintf(buf, sizeof buf, i ? "\n%06X" : "%06X", m.pcLog[i]);
            text += buf;
        }
        writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    if (const char* v = std::getenv("AMIGA_DUMP")) {
        std::string s = v;
        // The text is split at the first colon, so the path may hold more of them:
        // "300:/tmp/chip.bin" writes chip RAM once frame 300 has run.
        size_t colon = s.find(':');
        if (colon != std::string::npos && frameIs(s.substr(0, colon))) {
            writeFile(s.substr(colon + 1), m.chip.data(), m.chipSize);
            std::string line = "palette:";
            char buf[16];
            for (int i = 0; i < 32; ++i) {
                std::snprintf(buf, sizeof buf, " %03X", m.palette[i] & 0xFFF);
                line += buf;
            }
            std::printf("%s\n", line.c_str());
            std::printf("bplcon0 %04X bplcon1 %04X bplcon2 %04X ddfstrt %02X ddfstop %02X diwstrt %04X diwstop %04X bpl1pt "
                        "%06X bpl2pt %06X mod %d %d cop1lc %06X cop2lc %06X fmode %04X bplcon3 %04X bplcon4 %04X diwhigh "
                        "%04X\n",
                        m.bplcon0, m.bplcon1, m.bplcon2, m.ddfstrt, m.ddfstop, m.diwstrt, m.diwstop, m.bplpt[0], m.bplpt[1],
                        m.bplmod1, m.bplmod2, m.cop1lc, m.cop2lc, m.fmode, m.bplcon3, m.bplcon4, m.diwhigh);
        }
    }
    if (const char* v = std::getenv("AMIGA_MEMFILE")) {
        // frame:address:length:path, the path taking the rest (it may hold ':').
        std::vector<std::string> parts;
        std::string s = v;
        size_t at = 0;
        // Takes three fields and leaves at on the path: "120:C00000:256:/tmp/a:b" gives 120,
        // C00000 and 256, with "/tmp/a:b" left over. Empty fields are skipped, and a text with too
        // few colons fails the size test below.
        while (parts.size() < 3) {
            size_t colon = s.find(':', at);
            if (colon == std::string::npos) break;
            if (colon > at) parts.push_back(s.substr(at, colon - at));
            at = colon + 1;
        }
        if (parts.size() == 3 && at < s.size() && frameIs(parts[0])) {
            char* end1 = nullptr;
            char* end2 = nullptr;
            // The address is read as hexadecimal, the length as decimal.
            unsigned long long address = std::strtoull(parts[1].c_str(), &end1, 16);
            long long length = std::strtoll(parts[2].c_str(), &end2, 10);
            // Developer input: a negative or huge length is refused rather than obeyed.
            if (!*end1 && !*end2 && length >= 0 && length <= (16ll << 20)) {
                std::vector<uint8_t> bytes(static_cast<size_t>(length));
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = m.peek8(static_cast<uint32_t>(address + i));
                writeFile(s.substr(at), bytes.data(), bytes.size());
            }
        }
    }
    if (const char* v = std::getenv("AMIGA_REGDUMP"); v && frameIs(v)) {
        std::string d = "D:", a = "A:";
        char buf[16];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(buf, sizeof buf, i ? " %08X" : "%08X", r[i]);
            d += buf;
            std::snprintf(buf, sizeof buf, i ? " %08X" : "%08X", r[8 + i]);
            a += buf;
        }
        std::printf("%s\n%s\n", d.c_str(), a.c_str());
        std::printf("pc %06X usp/ssp other %08X\n", m.cpu->debugPC(), m.cpu->debugState().otherSP);
        std::printf("DMACON %04X INTENA %04X INTREQ %04X blitBusy %d cyclesLeft %lld bltsize %04X\n", m.dmacon, m.intena,
                    m.intreq, m.blitBusy ? 1 : 0, static_cast<long long>(m.blitCyclesLeft), m.bltsize);
        std::printf("COP1LC %06X COP2LC %06X copPC %06X bplcon0 %04X diwstrt %04X diwstop %04X ddfstrt %04X ddfstop %04X\n",
                    m.cop1lc, m.cop2lc, m.copPC, m.bplcon0, m.diwstrt, m.diwstop, m.ddfstrt, m.ddfstop);
        for (int n = 0; n < 8; ++n)
            std::printf("SPR%d pt %06X pos %04X ctl %04X data %016llX datb %016llX armed %d active %d vstart %03X vstop %03X\n",
                        n, m.sprpt[n], m.sprpos[n], m.sprctl[n], static_cast<unsigned long long>(m.sprdata[n]),
                        static_cast<unsigned long long>(m.sprdatb[n]), m.sprArmed[n] ? 1 : 0, m.sprDMAActive[n] ? 1 : 0,
                        m.sprVStart[n], m.sprVStop[n]);
        std::printf("CIA-A: %s\nCIA-B: %s\n", m.ciaA.debugState().c_str(), m.ciaB.debugState().c_str());
        // Set on a machine with CDTV hardware; elsewhere the line is left out.
        if (const auto* cdtv = m.cdtv.get()) {
            auto flag = [](bool b) { return b ? "true" : "false"; };
            std::printf("CDTV: dmac irq %s tpi irq %s istr %X cntr %X dma %s tpi air %X cr %X ddrc %X base %X\n",
                        flag(cdtv->dmacIRQ), flag(cdtv->tpiIRQ), cdtv->istr, cdtv->cntr, flag(cdtv->dmaRunning),
                        cdtv->tpi.air, cdtv->tpi.cr, cdtv->tpi.ddrC, cdtv->base.value_or(0));
        }
    }
    if (const char* v = std::getenv("AMIGA_TASKS"); v && frameIs(v)) {
        // This walks the structures of the Amiga's exec kernel in emulated memory. The long word
        // at address 4 points to ExecBase, and the fixed offsets below are exec's own, so the
        // output makes sense only while the system is still alive in memory.
        uint32_t exec = peek32(4);
        uint32_t thisTask = peek32(exec + 0x114);
        std::printf("ExecBase %08X ThisTask %08X IDNest %d TDNest %d AttnFlags %04X VBlankFreq %d PowerSupplyFreq %d\n", exec,
                    thisTask, m.peek8(exec + 0x126), m.peek8(exec + 0x127),
                    unsigned(m.peek8(exec + 0x128)) << 8 | m.peek8(exec + 0x129), m.peek8(exec + 0x212),
                    m.peek8(exec + 0x213));
        if (thisTask) std::printf("  this: %s\n", m.peekString(peek32(thisTask + 10)).c_str());
        for (auto [title, offset] : {std::pair{"ready:", 0x196u}, std::pair{"wait:", 0x1A4u}}) {
            std::printf("%s\n", title);
            uint32_t node = peek32(exec + offset);
            // An exec list ends in a tail node whose successor is zero, hence the test on
            // peek32(node) as well as on node. The limit of 40 ends the walk if memory is damaged
            // and the links form a loop.
            for (int i = 0; i < 40 && node && peek32(node); ++i) {
                // Offset 54 is the task's saved stack pointer; the 48 long words printed from it
                // cover 192 bytes of stack.
                uint32_t sp = peek32(node + 54);
                std::string stack;
                char buf[16];
                for (int k = 0; k < 48; ++k) {
                    std::snprintf(buf, sizeof buf, k ? " %08X" : "%08X", peek32(sp + 4 * uint32_t(k)));
                    stack += buf;
                }
                std::printf("  task %08X %s pri %d state %d sigwait %08X sigrecvd %08X sp %08X [%s]\n", node,
                            m.peekString(peek32(node + 10)).c_str(), static_cast<int8_t>(m.peek8(node + 9)),
                            m.peek8(node + 15), peek32(node + 22), peek32(node + 26), sp, stack.c_str());
                node = peek32(node);
            }
        }
    }
    if (const char* v = std::getenv("AMIGA_RINGFRAME"); v && frameIs(v) && !m.pcRing.empty()) {
        std::string text;
        char buf[16];
        // pcRingPos keeps counting up and is wrapped just for the lookup. At 70000 the loop runs
        // from 69800, which is slot 4264. The clamp to 0 covers a ring with fewer than 200 entries
        // so far.
        for (int64_t i = std::max<int64_t>(m.pcRingPos - 200, 0); i < m.pcRingPos; ++i) {
            std::snprintf(buf, sizeof buf, "%06X ", m.pcRing[size_t(i % 65536)]);
            text += buf;
        }
        std::printf("ring at frame %lld: %s\n", static_cast<long long>(frameNumber_), text.c_str());
    }
    if (tracePC) {
        auto st = m.cpu->debugState();
        // The shift scales the CPU's cycle count so that it can be read against ccks on the same
        // line.
        int64_t cpuCCK = *m.cpuCycles >> m.cpuShift;
        std::printf("frame %lld pc %06X sr %02X%02X a7 %08X d0 %08X d1 %08X dmacon %04X intena %04X intreq %04X col0 %03X "
                    "cop %06X st %d bplcon0 %04X ipl %d vpos %d cpuCCK %lld ccks %lld halted %d stopped %d\n",
                    static_cast<long long>(frameNumber_), m.cpu->debugPC(), st.supervisor ? 0x20 : 0, st.mask, r[15], r[0],
                    r[1], m.dmacon, m.intena, m.intreq, m.palette[0] & 0xFFF, m.copPC, m.copState, m.bplcon0, m.ipl, m.vpos,
                    static_cast<long long>(cpuCCK), static_cast<long long>(m.ccks), st.halted ? 1 : 0, st.stopped ? 1 : 0);
    }
}

void AmigaCore::startWHDLoad(const std::vector<LHAEntry>& archive, const std::string& name, const CoreContext& context,
                             const std::vector<uint8_t>& kick, int chipDefault, bool ntsc, AmigaModel model) {
    WHDGame game;
    try {
        // The archive was already checked for a slave in the constructor, but preparing the game
        // can still fail, for instance over a file it needs. Both exception types become the one
        // error type the host gets for a bad game.
        game = WHDLoad::prepare(archive, context.loadBIOS);
    } catch (const LHAError& e) {
        throw EmulatorError::unsupportedROM(name + ": " + e.what());
    } catch (const WHDError& e) {
        throw EmulatorError::unsupportedROM(e.what());
    }
    // A set hardDisk_ is also what marks a WHDLoad game later on: runFrame uses it for the fast
    // start, and the battery RAM methods for the save format.
    hardDisk_ = AmigaHardDisk::build(game.files, game.volume, 8 << 20);
    if (const char* out = std::getenv("AMIGA_HDF_OUT")) {
        // The image is written straight after it is built, so it holds nothing the game saves
        // later.
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(hardDisk_->bytes.data()), std::streamsize(hardDisk_->bytes.size()));
    }
    int chipKB = int(envNumber("AMIGA_CHIP").value_or(chipDefault));
    int slowKB = int(envNumber("AMIGA_SLOW").value_or(0));
    int fastKB = int(envNumber("AMIGA_FAST").value_or(8192));
    machine_ = std::make_unique<AmigaMachine>(kick, chipKB, slowKB, fastKB, ntsc, model);
    machine_->ecs = true;
    auto ide = std::make_unique<GayleIDE>();
    // The interface and hardDisk_ refer to the same disk object, which is how batteryRAM sees what
    // the game writes. The disk has to be set before ide is moved away on the next line.
    ide->disk = hardDisk_;
    machine_->attachGayle(std::move(ide));
    machine_->powerOn();
    // Colour clocks per second divided by colour clocks per frame. 227.5 is the mean length of an
    // NTSC line; a PAL line has a fixed 227.
    frameRate_ = double(machine_->cckHz) / (machine_->linesPerFrameBase * (ntsc ? 227.5 : 227.0));
    // DF0 is there but empty; the game runs from the hard disk.
    machine_->drives[0].image = nullptr;
    machine_->drives[0].present = true;
    for (int i = 1; i < 4; ++i) machine_->drives[size_t(i)].present = false;
}

int AmigaCore::readAudio(int16_t* into, int maxFrames) {
    auto& s = machine_->audioSamples;
    // One audio frame is two samples, left and right, so into needs room for 2 * maxFrames values.
    // With 1000 samples waiting and maxFrames 300, 600 are copied and 400 stay for the next call.
    // A negative maxFrames counts as 0.
    int n = std::min<int>(std::max(maxFrames, 0), static_cast<int>(s.size() / 2));
    std::copy(s.begin(), s.begin() + 2 * n, into);
    s.erase(s.begin(), s.begin() + 2 * n);
    return n;
}

void AmigaCore::setInput(int port, uint32_t state) {
    if (port == 2) return;
    bool cd32 = system_ == BuiltInSystem::amigacd32;
    if (cd32 && (port == 0 || port == 1)) {
        // The host's button bits are reordered for the CD32 pad: a state of 0x410, bits 4 and 10,
        // gives 0x20 | 0x01 = 0x21.
        uint8_t pad = 0;
        if (state & (1 << 10)) pad |= 0x01;
        if (state & (1 << 8)) pad |= 0x02;
        if (state & (1 << 9)) pad |= 0x04;
        if (state & (1 << 6)) pad |= 0x08;
        if (state & (1 << 7)) pad |= 0x10;
        if (state & (1 << 4)) pad |= 0x20;
        if (state & (1 << 5)) pad |= 0x40;
        // The ports are crossed: host port 0 is the Amiga's port 1, where games expect the
        // joystick. rebuildJoystick crosses them in the same way.
        machine_->padButtons[port == 0 ? 1 : 0] = pad;
    }
    // On the CD32 Blue is a pad button of its own, not a second fire.
    bool fire = cd32 ? (state & 0x10) : (state & 0x30);
    if (port == 0 || port == 1) {
        // Bits 0 to 3 are the directions, in the same order as the low bits of joyKeys_, so
        // rebuildJoystick can simply OR the two.
        padDir_[port] = static_cast<uint8_t>(state & 15);
        padFire_[port] = fire;
        if (port == 0) machine_->joy1Fire2 = state & 0x40;
    }
    rebuildJoystick();
}

void AmigaCore::rebuildJoystick() {
    // Both sources are stored and merged anew on each change, so letting go of an arrow key does
    // not cancel a direction still held on the pad. The keyboard acts on the first pad's port
    // alone.
    machine_->joy1Dir = static_cast<uint8_t>((joyKeys_ & 0x0F) | padDir_[0]);
    machine_->joy1Fire = padFire_[0] || (joyKeys_ & 0x10);
    machine_->joy0Dir = padDir_[1];
    machine_->joy0Fire = padFire_[1];
}

void AmigaCore::sendKey(int amigaCode, bool down) { machine_->keyEvent(amigaCode, down); }

void AmigaCore::keyEvent(uint16_t keyCode, const std::optional<std::string>&, HostModifiers modifiers, bool isDown) {
    uint8_t joyBit = 0;
    switch (keyCode) {
    // The arrow keys and space double as a joystick. They are in keyMap too, so one press does
    // both: key 126 sets joystick bit 0x01 and sends 0x4C.
    case 126: joyBit = 0x01; break;
    case 125: joyBit = 0x02; break;
    case 123: joyBit = 0x04; break;
    case 124: joyBit = 0x08; break;
    case 49: joyBit = 0x10; break;
    default: break;
    }
    // A press with Control held skips the joystick and reaches the Amiga as a plain key.
    if (joyBit && !modifiers.contains(HostModifiers::control)) {
        if (isDown)
            joyKeys_ |= joyBit;
        else
            joyKeys_ &= static_cast<uint8_t>(~joyBit);
        rebuildJoystick();
    }
    auto it = keyMap().find(keyCode);
    if (it == keyMap().end()) return;
    if (isDown) {
        // The host may repeat a key-down while a key is held; insert then reports the code as
        // already present, and the Amiga sees a single press.
        if (!heldKeys_.insert(keyCode).second) return;
        sendKey(it->second, true);
    } else {
        heldKeys_.erase(keyCode);
        sendKey(it->second, false);
    }
}

void AmigaCore::modifiersChanged(HostModifiers modifiers) {
    const std::pair<HostModifiers, int> keys[] = {
        {HostModifiers::shift, 0x60}, {HostModifiers::control, 0x63}, {HostModifiers::option, 0x64}};
    // The host reports the set of modifiers now held, not single key events, so comparing it with
    // the last set yields the presses and releases. Going from Shift to Shift and Control sends
    // one event, 0x63 down.
    for (auto [flag, code] : keys) {
        bool now = modifiers.contains(flag), was = heldModifiers_.contains(flag);
        if (now != was) sendKey(code, now);
    }
    heldModifiers_ = modifiers;
}

void AmigaCore::releaseAllKeys() {
    // at() finds each code, since keyEvent records a key as held only after looking it up in the
    // same map.
    for (uint16_t k : heldKeys_) sendKey(keyMap().at(k), false);
    heldKeys_.clear();
    joyKeys_ = 0;
    rebuildJoystick();
    // An empty set makes modifiersChanged release whatever modifiers are still down. Pad state is
    // left alone, so directions held on a pad survive this call.
    modifiersChanged(HostModifiers());
}

void AmigaCore::selectDisk(int index) {
    // An index outside the set is ignored and the current disk stays in the drive.
    if (index < 0 || index >= diskCount()) return;
    currentDisk_ = index;
    machine_->drives[0].image = disks_[size_t(index)];
    // The changed flag goes with each new image, here as in the constructor, so that the drive
    // registers the swap.
    machine_->drives[0].changed = true;
}

void AmigaCore::mouseMoved(double dx, double dy) {
    // Motion is halved and the fraction carried over, so slow movement is not lost: two moves of 3
    // give 1.5, which moves 1 and keeps 0.5, then 2.0, which moves 2. Truncating toward zero
    // treats both directions alike.
    mouseRemainderX_ += dx / 2;
    mouseRemainderY_ += dy / 2;
    double wx = std::trunc(mouseRemainderX_), wy = std::trunc(mouseRemainderY_);
    mouseRemainderX_ -= wx;
    mouseRemainderY_ -= wy;
    // the counters are 8 bits; keep the motion modulo 256 before it becomes an integer
    machine_->mouseX = (machine_->mouseX + int(std::fmod(wx, 256.0)) + 256) & 0xFF;
    // fmod keeps the sign, so adding 256 stops the sum from going negative before the mask: from
    // 10, a move of -20 gives 246.
    machine_->mouseY = (machine_->mouseY + int(std::fmod(wy, 256.0)) + 256) & 0xFF;
}

void AmigaCore::mouseButtons(bool left, bool right) {
    // The mouse sits in the Amiga's port 0, which the second pad shares, but its buttons have a
    // field of their own.
    machine_->joy0Buttons = static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0));
}

// The disk-set container: a count, then a body of entries (key, save data). Disks
// sharing a key each get an entry, in set order, so the n-th entry of a key belongs to
// the n-th disk with it.
std::optional<std::vector<uint8_t>> AmigaCore::batteryRAM() const {
    // The order of these tests must match setBatteryRAM, because it is the machine, not a mark in
    // the data, that tells it how to read a save.
    if (machine_->akiko || machine_->cdtv) return discBatteryRAM();
    if (hardDisk_) return hardDisk_->saveData();
    std::vector<std::optional<std::vector<uint8_t>>> data;
    std::set<uint32_t> keysWithData;
    for (size_t i = 0; i < disks_.size(); ++i) {
        data.push_back(disks_[i]->saveData());
        if (data.back()) keysWithData.insert(diskKeys_[i]);
    }
    // With no changed disk there is no save at all, rather than a container with zero entries.
    if (keysWithData.empty()) return std::nullopt;
    StateWriter body;
    int64_t count = 0;
    for (size_t i = 0; i < disks_.size(); ++i) {
        // A disk is skipped when no disk with its key has data. If two disks share a key and just
        // the second changed, the first still gets an empty entry, so the second is found again as
        // number two.
        if (!keysWithData.count(diskKeys_[i])) continue;
        body.u32(diskKeys_[i]);
        body.bytes(data[i] ? *data[i] : std::vector<uint8_t>());
        ++count;
    }
    StateWriter out;
    out.i64(count);
    out.bytes(body.data);
    return out.data;
}

void AmigaCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    // No save leaves the media as they were loaded.
    if (!data) return;
    if (machine_->akiko || machine_->cdtv) {
        setDiscBatteryRAM(*data);
        return;
    }
    if (hardDisk_) {
        hardDisk_->apply(*data);
        return;
    }
    StateReader r(data->data(), data->size());
    int64_t n = r.i64();
    std::vector<uint8_t> body = r.bytes();
    // No upper bound on the count: the writer puts out an entry for every changed disk, so
    // a set of more than 15 changed disks comes back too; every entry is still bounded by
    // the body it is read from.
    if (!r.ok() || n < 1) return;
    StateReader b(body.data(), body.size());
    std::map<uint32_t, int> seen;
    for (int64_t e = 0; e < n; ++e) {
        uint32_t key = b.u32();
        std::vector<uint8_t> save = b.bytes();
        // Damaged or short data ends the loop here; entries read before that point stay applied.
        if (!b.ok()) break;
        // Counts the entries met so far for this key, giving 0 for the first, 1 for the second and
        // so on.
        int nth = seen[key]++;
        for (size_t i = 0; i < disks_.size(); ++i) {
            if (diskKeys_[i] != key) continue;
            // Counts down over the disks with this key: with nth at 1 the first match is passed
            // over and the second is taken. An entry with no disk left for it is dropped.
            if (nth-- == 0) {
                // An empty save just holds a place for an unchanged disk, so that disk is left
                // untouched.
                if (!save.empty()) disks_[i]->apply(save);
                break;
            }
        }
    }
}

}  // namespace vantile::amiga
