/*
 * Joins a disc image, the firmware and the host's input and sound to one emulated machine.
 * Construction checks the disc, finds the firmware, builds the machine and prepares an automatic
 * start that types commands. Each host frame then steps that start, any scripted input, the
 * machine and the sound, in that order, and runs several machine frames until the start is done.
 * The machine's drive 0 points at the core's own disc, so writes land there and travel in battery
 * data and saved states. Loading a state checks it first and, unless the caller insists that it
 * must load, keeps a backup to return to.
 */
#include "systems/archimedes/ArchimedesCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateRollback.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace vantile::arc {

namespace {
// Pairs of host key code and machine key code. The codes 0x3B, 0x4C and 0x5E are absent because
// modifiersChanged sends them.
constexpr uint16_t hostTable[][2] = {
    {53, 0x00},  {122, 0x01}, {120, 0x02}, {99, 0x03},  {118, 0x04}, {96, 0x05},  {97, 0x06},  {98, 0x07},
    {100, 0x08}, {101, 0x09}, {109, 0x0A}, {103, 0x0B}, {111, 0x0C}, {105, 0x0D}, {107, 0x0E}, {113, 0x0F},
    {50, 0x10},  {18, 0x11},  {19, 0x12},  {20, 0x13},  {21, 0x14},  {23, 0x15},  {22, 0x16},  {26, 0x17},
    {28, 0x18},  {25, 0x19},  {29, 0x1A},  {27, 0x1B},  {24, 0x1C},  {51, 0x1E},  {114, 0x1F}, {115, 0x20},
    {116, 0x21}, {71, 0x22},  {75, 0x23},  {67, 0x24},  {81, 0x25},  {48, 0x26},  {12, 0x27},  {13, 0x28},
    {14, 0x29},  {15, 0x2A},  {17, 0x2B},  {16, 0x2C},  {32, 0x2D},  {34, 0x2E},  {31, 0x2F},  {35, 0x30},
    {33, 0x31},  {30, 0x32},  {42, 0x33},  {117, 0x34}, {119, 0x35}, {121, 0x36}, {89, 0x37},  {91, 0x38},
    {92, 0x39},  {78, 0x3A},  {0, 0x3C},   {1, 0x3D},   {2, 0x3E},   {3, 0x3F},   {5, 0x40},   {4, 0x41},
    {38, 0x42},  {40, 0x43},  {37, 0x44},  {41, 0x45},  {39, 0x46},  {36, 0x47},  {86, 0x48},  {87, 0x49},
    {88, 0x4A},  {69, 0x4B},  {6, 0x4E},   {7, 0x4F},   {8, 0x50},   {9, 0x51},   {11, 0x52},  {45, 0x53},
    {46, 0x54},  {43, 0x55},  {47, 0x56},  {44, 0x57},  {126, 0x59}, {83, 0x5A},  {84, 0x5B},  {85, 0x5C},
    {57, 0x5D},  {49, 0x5F},  {123, 0x62}, {125, 0x63}, {124, 0x64}, {82, 0x65},  {65, 0x66},  {76, 0x67}};
static_assert(sizeof(hostTable) / sizeof(hostTable[0]) == 96);
// Entry i is the key for bit i of the pad state. Bits 7 and 8 press 0x70 and 0x71, the same codes
// as the left and right mouse buttons.
constexpr uint8_t padTable[] = {0x59, 0x63, 0x62, 0x64, 0x5F, 0x47, 0x00, 0x70, 0x71, 0x72};

std::string withoutExtension(const std::string& name) {
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/disc" is returned whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

struct Settings {
    std::optional<std::pair<int64_t, std::string>> memoryDump;
    int64_t profileFrom = 0;
    std::map<int64_t, std::string> mouseScript;
};

bool decimal(const std::string& s) {
    // At most 17 digits pass, which fit in 64 bits, so std::stoll cannot throw on text accepted
    // here.
    return !s.empty() && s.size() < 18 && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

const Settings& settings() {
    // The environment is read on the first call only; changing a variable later has no effect.
    static const Settings s = [] {
        Settings out;
        if (const char* t = std::getenv("ARC_DUMPMEM")) {
            std::string v = t;
            // The form is frame:path. The first colon splits it, so the path may contain colons
            // itself.
            auto colon = v.find(':');
            if (colon != std::string::npos && decimal(v.substr(0, colon)))
                out.memoryDump = std::make_pair(std::stoll(v.substr(0, colon)), v.substr(colon + 1));
        }
        if (const char* t = std::getenv("ARC_PROFILE_FROM"); t && decimal(t)) out.profileFrom = std::stoll(t);
        if (const char* t = std::getenv("ARC_MOUSE")) {
            std::string v = t;
            size_t start = 0;
            // Entries are frame:action, split at semicolons: "120:click;125:release" gives two.
            // The last one sets start to size + 1, which ends the loop. When two entries name the
            // same frame, the later one wins.
            while (start <= v.size()) {
                size_t semi = v.find(';', start);
                if (semi == std::string::npos) semi = v.size();
                std::string entry = v.substr(start, semi - start);
                auto colon = entry.find(':');
                if (colon != std::string::npos && decimal(entry.substr(0, colon)))
                    out.mouseScript[std::stoll(entry.substr(0, colon))] = entry.substr(colon + 1);
                start = semi + 1;
            }
        }
        return out;
    }();
    return s;
}

// Each count covers a block of 64 bytes, so the key times 64 is the block's first address. The 25
// busiest blocks are printed with their share of the total.
void printProfile() {
    auto& counts = arm2::profileCounts();
    if (counts.empty()) return;
    std::vector<std::pair<uint32_t, uint64_t>> list(counts.begin(), counts.end());
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.second > b.second; });
    uint64_t total = 0;
    for (auto& e : list) total += e.second;
    total = std::max<uint64_t>(total, 1);
    for (size_t i = 0; i < list.size() && i < 25; ++i)
        std::fprintf(stderr, "PROFILE %07X %5.1f%%\n", list[i].first * 64, 100.0 * double(list[i].second) / double(total));
}
}  // namespace

std::optional<ArchimedesROMs::Firmware> ArchimedesROMs::find(const CoreContext& context) {
    if (auto zip = context.bios({"aa310.zip"})) {
        try {
            std::map<std::string, std::vector<uint8_t>> entries;
            for (auto& [name, bytes] : ROMLoader::zipContents(*zip)) {
                // Folder and letter case are dropped, so the chips are found wherever they sit in
                // the archive.
                std::string key = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
                for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                entries[key] = bytes;
            }
            bool complete = true;
            for (const char* chip : riscOS311) {
                auto it = entries.find(chip);
                complete = complete && it != entries.end() && it->second.size() == 524288;
            }
            if (complete) {
                Firmware f;
                f.rom.resize(ArchimedesMachine::memorySize);
                for (size_t i = 0; i < 4; ++i) {
                    const auto& chip = entries[riscOS311[i]];
                    // The four chips are interleaved, chip i giving byte i of each 32-bit word:
                    // byte 5 of chip 2 goes to 4 * 5 + 2 = 22.
                    for (size_t j = 0; j < 524288; ++j) f.rom[4 * j + i] = chip[j];
                }
                if (auto it = entries.find("cmos_riscos3.bin"); it != entries.end()) f.cmos = it->second;
                return f;
            }
        } catch (...) {
            // An unreadable archive counts as none.
        }
    }
    // The fallback is a single ROM file, taken only at the exact size. It brings no CMOS contents.
    for (const char* name : {"riscos311.rom", "ros311.rom"})
        if (auto rom = context.bios({name}); rom && rom->size() == ArchimedesMachine::memorySize)
            return Firmware{std::move(*rom), std::nullopt};
    return std::nullopt;
}

int ArchimedesCore::startSpeed() {
    // Worked out once per process. Unset, empty or not wholly a number ("12x") gives 4; "0" gives
    // 1 and "5000" gives 1000.
    static const int speed = [] {
        const char* t = std::getenv("ARC_FAST");
        if (!t || !*t) return 4;
        char* end = nullptr;
        long v = std::strtol(t, &end, 10);
        if (*end) return 4;
        // Below 1 counts as 1; the top bound keeps one host frame from running for seconds.
        return static_cast<int>(std::clamp<long>(v, 1, 1000));
    }();
    return speed;
}

std::optional<uint8_t> ArchimedesCore::hostKey(uint16_t code) {
    for (const auto& e : hostTable)
        if (e[0] == code) return static_cast<uint8_t>(e[1]);
    return std::nullopt;
}

ArchimedesCore::ArchimedesCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context) {
    crc_ = Checksums::crc32(file);
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    title_ = withoutExtension(base);
    // The disc is judged before the firmware is asked for.
    const std::string ext = ROMLoader::extension(name);
    // A known extension or a size of at least 400,000 bytes is enough; a file is refused only when
    // it has neither.
    if (ext != "adf" && ext != "adl" && ext != "img" && file.size() < 400000)
        throw EmulatorError::unsupportedROM(base + " is not an " + displayName(BuiltInSystem::archimedes) +
                                            " floppy disc image (.adf).");
    auto firmware = ArchimedesROMs::find(context);
    if (!firmware) throw EmulatorError::missingBIOS(missingBIOSText);
    disc_ = ADFSDisc(file);
    machine_ = std::make_unique<ArchimedesMachine>(firmware->rom, firmware->cmos);
    // The machine gets a pointer to the member, not a copy, so what is written to the disc shows
    // up in disc_.
    machine_->fdc.discs[0] = &disc_;
    std::u32string text;
    // ARC_START replaces the commands worked out from the disc, even when it is set to an empty
    // string.
    if (const char* start = std::getenv("ARC_START"))
        text = ArchimedesStart::fromUTF8(start);
    else
        text = ArchimedesStart::commands(disc_, title_);
    typed_ = ArchimedesStart::keys(text);
    autoStart_ = std::make_unique<ArchimedesAutoStart>(*machine_, typed_);
    machine_->cpu.swiHook = [this](uint32_t number) {
        // The mask drops bit 17, which in RISC OS selects the error-returning form of a call, so
        // 0x400C0 and 0x600C0 both match. The hook looks up autoStart_ on every call, so it also
        // reaches the object that reset puts in its place.
        if ((number & 0xFDFFFF) == 0x400C0) {
            autoStart_->lastTaskStart = autoStart_->frame;
            autoStart_->stableFrames = 0;
        }
    };
    if (arm2::Diagnostics::get().profile) {
        // Static, so several cores in one process still print a single profile at exit.
        static bool registered = false;
        if (!registered) std::atexit(printProfile);
        registered = true;
    }
}

// Turns the stick's position into mouse movement, once per host frame however many machine frames
// follow. Past a dead zone of 0.15 the speed grows with the square of the deflection, up to 14
// steps. A deflection of 0.575 is halfway, so it gives 0.25 * 14 = 3.5 steps: 3 in the first
// frame, then 4 with the half carried over.
void ArchimedesCore::stickToMouse() {
    auto speed = [](double v) {
        if (std::abs(v) <= 0.15) return 0.0;
        const double m = std::min((std::abs(v) - 0.15) / 0.85, 1.0);
        return (v < 0 ? -1.0 : 1.0) * m * m * 14.0;
    };
    const double sx = speed(stickX_), sy = speed(stickY_);
    const double tx = sx + carryX_, ty = sy + carryY_;
    const double stepX = std::trunc(tx), stepY = std::trunc(ty);
    // The fraction is kept only while the axis moves; back in the dead zone it is dropped, so it
    // cannot add to a later push.
    carryX_ = sx != 0 ? tx - stepX : 0;
    carryY_ = sy != 0 ? ty - stepY : 0;
    if (stepX == 0 && stepY == 0) return;
    auto& kb = machine_->keyboard;
    kb.mouseX += static_cast<int64_t>(stepX);
    // The stick's y is subtracted, as in mouseMoved, while runScript adds its y unchanged.
    kb.mouseY -= static_cast<int64_t>(stepY);
    kb.sendNext();
}

// Performs the action listed for the current machine frame, if there is one: click, release, down=
// or up= with a key code in hex, or x,y as a mouse movement. A click only presses the button, so
// letting go needs a release entry at a later frame. Text that fits no form is ignored.
void ArchimedesCore::runScript() {
    const auto& script = settings().mouseScript;
    auto it = script.find(framesSincePower_);
    if (it == script.end()) return;
    const std::string& c = it->second;
    auto& kb = machine_->keyboard;
    auto hexCode = [](const std::string& s) -> std::optional<uint8_t> {
        // One or two hex digits at most, so the value fits in a byte.
        if (s.empty() || s.size() > 2 || !std::all_of(s.begin(), s.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
            return std::nullopt;
        return static_cast<uint8_t>(std::stoul(s, nullptr, 16));
    };
    if (c == "click") {
        kb.key(0x70, true);
    } else if (c == "release") {
        if (kb.down.count(0x70)) kb.key(0x70, false);
    } else if (c.rfind("down=", 0) == 0 || c.rfind("up=", 0) == 0) {
        bool down = c[0] == 'd';
        if (auto code = hexCode(c.substr(down ? 5 : 3))) kb.key(*code, down);
    } else if (auto comma = c.find(','); comma != std::string::npos) {
        auto num = [](const std::string& s) -> std::optional<int64_t> {
            // The sign is taken off only for the digit check; the conversion reads the signed
            // text.
            std::string t = (!s.empty() && s[0] == '-') ? s.substr(1) : s;
            if (!decimal(t)) return std::nullopt;
            return std::stoll(s);
        };
        auto x = num(c.substr(0, comma)), y = num(c.substr(comma + 1));
        if (x && y) {
            kb.mouseX += *x;
            kb.mouseY += *y;
            kb.sendNext();
        }
    }
}

void ArchimedesCore::runFrame() {
    stickToMouse();
    // Fixed for the whole call: if the start finishes in the second of four frames, the other two
    // still run.
    const int count = autoStart_->stage == ArchimedesAutoStart::Stage::done ? 1 : startSpeed();
    for (int i = 0; i < count; ++i) {
        // Sped-up frames are muted. With a speed of 1 the start runs at normal pace and is heard.
        const bool silent = count > 1 && autoStart_->stage != ArchimedesAutoStart::Stage::done;
        autoStart_->step();
        // Clearing the counts at this frame leaves everything before it out of the profile.
        if (arm2::Diagnostics::get().profile && framesSincePower_ == settings().profileFrom) arm2::profileCounts().clear();
        if (const auto& dump = settings().memoryDump; dump && dump->first == framesSincePower_) {
            std::vector<uint8_t> bytes(524288, 0);
            // The first 32 KiB stay zero so that an offset in the file equals the address.
            // Addresses that cannot be read are written as 0 too.
            for (uint32_t a = 32768; a < 524288; ++a) bytes[a] = machine_->peek(a).value_or(0);
            std::ofstream(dump->second, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 524288);
        }
        // Must come before the machine's frame, so that this frame already sees the input.
        runScript();
        machine_->runFrame();
        ++framesSincePower_;
        // Only the last machine frame's sound is kept, so a host frame yields one frame's worth of
        // samples at any speed.
        collectSound(i == count - 1, silent);
    }
}

// Empties both channels even when nothing is kept; otherwise the samples of skipped frames would
// be left to mix with those of the next one.
void ArchimedesCore::collectSound(bool keep, bool silent) {
    auto& left = machine_->audioLeft;
    auto& right = machine_->audioRight;
    while (left.samplesAvailable() > 0) {
        const int64_t l = left.read(scratchL_.data(), static_cast<int64_t>(scratchL_.size()));
        if (l <= 0) break;
        const int64_t r = right.read(scratchR_.data(), l);
        if (!keep) continue;
        auto convert = [](float v) {
            // Limits are applied before the cast, because converting a float outside the range of
            // int16_t is undefined.
            const float s = v * 32767.0f;
            if (s >= 32767.0f) return int16_t(32767);
            if (s <= -32768.0f) return int16_t(-32768);
            return static_cast<int16_t>(s);
        };
        for (int64_t i = 0; i < std::min(l, r); ++i) {
            // Zeros are pushed rather than nothing, so the host still receives as many samples as
            // the frame produced.
            if (silent)
                audio_.push(0, 0);
            else
                audio_.push(convert(scratchL_[static_cast<size_t>(i)]), convert(scratchR_[static_cast<size_t>(i)]));
        }
    }
}

// Starts over with the same typed commands in a new automatic start. The disc's contents are left
// as they are, including anything written since loading.
void ArchimedesCore::reset() {
    machine_->powerOn();
    machine_->fdc.discs[0] = &disc_;
    framesSincePower_ = 0;
    autoStart_ = std::make_unique<ArchimedesAutoStart>(*machine_, typed_);
    audio_.clear();
}

// Compares the new set of pad keys with the previous one and queues only the differences. A key
// already down from another source is not pressed a second time.
void ArchimedesCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    std::set<uint8_t> pressed;
    for (size_t bit = 0; bit < std::size(padTable); ++bit)
        if (state & (1u << bit)) pressed.insert(padTable[bit]);
    auto& kb = machine_->keyboard;
    for (uint8_t code : padKeys_)
        if (!pressed.count(code) && kb.down.count(code)) {
            kb.down.erase(code);
            kb.queue(code, false);
        }
    for (uint8_t code : pressed)
        if (!padKeys_.count(code) && !kb.down.count(code)) {
            kb.down.insert(code);
            kb.queue(code, true);
        }
    // Replaced last, since both loops above need the old set to find what changed.
    padKeys_ = std::move(pressed);
}

void ArchimedesCore::keyEvent(uint16_t keyCode, const std::optional<std::string>&, HostModifiers, bool isDown) {
    auto code = hostKey(keyCode);
    if (!code) return;
    // Only a press of a key that the table knows counts as the player acting; releases and
    // unmapped keys do not.
    if (isDown) autoStart_->playerActed();
    machine_->keyboard.key(*code, isDown);
}

// Each call passes on the state of all three modifiers, up or down, not just the one that changed.
void ArchimedesCore::modifiersChanged(HostModifiers m) {
    auto& kb = machine_->keyboard;
    kb.key(0x4C, m.contains(HostModifiers::shift));
    kb.key(0x3B, m.contains(HostModifiers::control));
    kb.key(0x5E, m.contains(HostModifiers::option));
}

void ArchimedesCore::releaseAllKeys() {
    machine_->keyboard.releaseAll();
    // With the set forgotten, a pad button that is still held is pressed again by the next
    // setInput.
    padKeys_.clear();
}

void ArchimedesCore::mouseMoved(double dx, double dy) {
    auto& kb = machine_->keyboard;
    kb.mouseX += static_cast<int64_t>(std::lround(dx));
    kb.mouseY -= static_cast<int64_t>(std::lround(dy));
    kb.sendNext();
}

// Sends only changes, so repeated calls with the same state queue nothing.
void ArchimedesCore::mouseButtons(bool left, bool right) {
    if (left != hostLeft_) machine_->keyboard.key(0x70, left);
    if (right != hostRight_) machine_->keyboard.key(0x71, right);
    hostLeft_ = left;
    hostRight_ = right;
}

void ArchimedesCore::setStick(int port, double x, double y) {
    if (port != 0) return;
    // A NaN would pass the dead zone test in stickToMouse and stay in the carry, so non-finite
    // values count as centred.
    stickX_ = std::isfinite(x) ? x : 0;
    stickY_ = std::isfinite(y) ? y : 0;
}

// The save data is the whole disc image, offered only once the disc has been written to.
std::optional<std::vector<uint8_t>> ArchimedesCore::batteryRAM() const {
    if (!disc_.written) return std::nullopt;
    return disc_.data;
}

void ArchimedesCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    // Data of any other size is ignored and the disc stays as loaded.
    if (!data || data->size() != ADFSDisc::size) return;
    disc_.data = std::move(*data);
    // Marks the restored disc as written, so that batteryRAM hands it out again even if nothing
    // more is saved to it.
    disc_.written = true;
}

std::optional<std::vector<uint8_t>> ArchimedesCore::saveState() {
    std::vector<uint8_t> out;
    // Room for a whole state up front, which avoids repeated regrowth while megabytes are
    // appended.
    out.reserve(7000000);
    saveStateInto(out);
    return out;
}

bool ArchimedesCore::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's buffer is moved into the writer and back, not copied.
    StateWriter w(std::move(into));
    write(w);
    into = std::move(w.data);
    return true;
}

// The order of fields here is the order in which apply reads them, so the two must change
// together. Without memories the disc's bytes are left out, while the written flag and the frame
// count stay.
void ArchimedesCore::write(StateWriter& w, bool memories) const {
    w.header("Archimedes", 1);
    w.u32(crc_);
    machine_->save(w, memories);
    w.boolean(disc_.written);
    if (memories) w.array(disc_.data);
    w.integer(framesSincePower_);
}

// Runs the same write against an existing state, so a field added there is compared here as well.
bool ArchimedesCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w);
    return w.matches();
}

// Reads a state in one of three ways. Without `memories` the disc's bytes go to a side buffer;
// with it they are only noted and copied at the end; a record that holds no memories has none to
// read. The machine is loaded before the later checks, so a false result can leave it changed and
// the caller must put it back.
bool ArchimedesCore::apply(const std::vector<uint8_t>& state, StateMemories* memories, size_t changedFrom,
                           size_t changedTo) {
    StateReader r(state);
    // The checksum ties a state to the disc file this core was created from.
    if (!r.header("Archimedes", 1) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r, memories);
    if (r.failed()) {
        if (memories) memories->forget();
        return false;
    }
    const bool written = r.boolean();
    if (!memories) {
        r.array(discRead_);
        if (discRead_.size() != ADFSDisc::size) r.fail();
    } else if (memories->inRecord()) {
        if (r.u32() != ADFSDisc::size || disc_.data.size() != ADFSDisc::size) r.fail();
        memories->note(r, disc_.data);
    }
    const int64_t frames = r.integer();
    // Bytes left over after the last field also refuse the state.
    if (r.failed() || frames < 0 || r.remaining() != 0) {
        if (memories) memories->forget();
        return false;
    }
    disc_.written = written;
    // The disc changes only here, after the last check, so a refused state never touches it.
    if (!memories) disc_.data.swap(discRead_);
    else memories->takeWithin(state.data(), changedFrom, changedTo);
    framesSincePower_ = frames;
    // The restored machine is past its start; a start still running would type its commands into
    // it.
    autoStart_->stage = ArchimedesAutoStart::Stage::done;
    audio_.clear();
    return true;
}

// Checks the header, the checksum and the machine's fields without changing anything.
bool ArchimedesCore::passes(const std::vector<uint8_t>& state) const {
    StateReader peek(state);
    return peek.header("Archimedes", 1) && peek.u32() == crc_ && machine_->fieldsPass(peek);
}

bool ArchimedesCore::loadState(const std::vector<uint8_t>& state) {
    // Most bad states fail the machine's own fields: refused before the snapshot of
    // megabytes, which changes nothing for them.
    if (!passes(state)) return false;
    // A refused state may have been half applied: the snapshot puts everything back. The
    // automatic start is not in the snapshot: a refused state leaves it running as it was.
    const auto stage = autoStart_->stage;
    if (readStateOrRestoreInto(state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
                               [this](const std::vector<uint8_t>& s) { return apply(s); }))
        return true;
    // Needed because apply ends the automatic start whenever it succeeds, and putting the snapshot
    // back is such a success.
    autoStart_->stage = stage;
    return false;
}

bool ArchimedesCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                                   bool mustLoad) {
    if (!passes(state)) return false;
    StateMemories held;
    // With mustLoad no backup is made, so a refusal here returns false with nothing put back.
    if (mustLoad) return apply(state, &held, changedFrom, changedTo);
    // A refused state never reaches the memories (copied only once it passed), so the
    // snapshot leaves out their megabytes.
    const auto stage = autoStart_->stage;
    // Takes over the storage of the previous backup; loadState uses the same buffer.
    StateWriter w(std::move(loadBackup_));
    write(w, false);
    loadBackup_ = std::move(w.data);
    if (apply(state, &held, changedFrom, changedTo)) return true;
    // Tells apply that this backup was written without memories, so it does not look for the
    // disc's bytes in it.
    StateMemories none(false);
    apply(loadBackup_, &none);
    autoStart_->stage = stage;
    return false;
}

std::unique_ptr<EmulatorCore> makeArchimedesCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context) {
    return std::make_unique<ArchimedesCore>(rom, name, context);
}

}  // namespace vantile::arc
