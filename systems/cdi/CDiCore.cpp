#include "systems/cdi/CDiCore.hpp"

#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <set>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/UTF8.hpp"

namespace vantile::cdi {

namespace {

constexpr uint32_t knownCRCs[] = {0x40C4E6B9, 0x279683CA};
constexpr uint32_t cartridgeEvenCRC = 0x30BA9273, cartridgeOddCRC = 0x623EDB1F;
constexpr size_t cartridgeHalfBytes = 65'536;

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string stripExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// CDI_RTC: century, year, month, date, hours, minutes and seconds as BCD pairs, then
// the day of the week; anything but 15 digits is ignored.
void presetClock(MK48T08& chip) {
    const char* v = std::getenv("CDI_RTC");
    if (!v || std::strlen(v) != 15) return;
    for (size_t i = 0; i < 15; ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return;
    auto pair = [&](size_t at) { return static_cast<uint8_t>((v[at] - '0') << 4 | (v[at + 1] - '0')); };
    chip.century = pair(0);
    chip.year = pair(2);
    chip.month = pair(4);
    chip.date = pair(6);
    chip.hours = pair(8);
    chip.minutes = pair(10);
    chip.seconds = pair(12);
    chip.day = static_cast<uint8_t>(v[14] - '0');
    chip.countersToRAM();
}

// CDI_INPUT: "frame:x:y:buttons" entries joined by ","; entries that do not end up with
// exactly four numbers are skipped; a later entry for a frame replaces an earlier one.
struct ScriptedInput {
    uint16_t x = 0, y = 0;
    uint8_t buttons = 0;
};
const std::map<int64_t, ScriptedInput>& inputScript() {
    static const std::map<int64_t, ScriptedInput> script = [] {
        std::map<int64_t, ScriptedInput> out;
        const char* v = std::getenv("CDI_INPUT");
        if (!v) return out;
        std::string text(v);
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find(',', start), text.size());
            const std::string entry = text.substr(start, end - start);
            std::vector<int64_t> numbers;
            size_t from = 0;
            while (from <= entry.size()) {
                const size_t colon = std::min(entry.find(':', from), entry.size());
                const std::string field = entry.substr(from, colon - from);
                char* stop = nullptr;
                const long long n = std::strtoll(field.c_str(), &stop, 10);
                if (!field.empty() && stop && *stop == 0) numbers.push_back(n);
                from = colon + 1;
            }
            if (numbers.size() == 4)
                out[numbers[0]] = {static_cast<uint16_t>(numbers[1]), static_cast<uint16_t>(numbers[2]),
                                   static_cast<uint8_t>(numbers[3])};
            start = end + 1;
        }
        return out;
    }();
    return script;
}

// CDI_PCS: a line of processor registers after every frame.
bool printRegisters() {
    static const bool on = std::getenv("CDI_PCS") != nullptr;
    return on;
}

// CDI_DUMP: "frame:folder" (everything after the first ':' is the folder). When that frame
// has run, both picture planes are written there once as planeA.bin and planeB.bin.
struct PlaneDump {
    int64_t frame = -1;
    std::string folder;
};

const PlaneDump& planeDump() {
    static const PlaneDump dump = [] {
        PlaneDump d;
        const char* v = std::getenv("CDI_DUMP");
        if (!v) return d;
        const std::string text(v);
        const auto colon = text.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return d;
        char* stop = nullptr;
        const long long frame = std::strtoll(text.c_str(), &stop, 10);
        if (stop != text.c_str() + colon || frame < 0) return d;
        d.frame = frame, d.folder = text.substr(colon + 1);
        return d;
    }();
    return dump;
}

// A diagnostic file: never follows a link planted at the name, and only the user may read it.
void writeDumpFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// CDI_WINDOW ("lo:hi", a line per instruction in that cycle window) or CDI_STEPS (n, a
// line per instruction for the first n); the second replaces the first.
void installTrace(CDiMachine& machine) {
    auto number = [](const std::string& text, int64_t& out) {
        if (text.empty()) return false;
        char* stop = nullptr;
        out = std::strtoll(text.c_str(), &stop, 10);
        return stop && *stop == 0;
    };
    if (const char* window = std::getenv("CDI_WINDOW")) {
        const std::string text(window);
        const auto colon = text.find(':');
        int64_t lo = 0, hi = 0;
        if (colon != std::string::npos && number(text.substr(0, colon), lo) && number(text.substr(colon + 1), hi)) {
            machine.cpu().traceHook = [lo, hi](CDiCPU& c) {
                if (c.cycles < lo || c.cycles >= hi) return;
                std::printf("%lld %08X %04X SR %04X A7 %08X D0 %08X\n", static_cast<long long>(c.cycles), c.pc - 2,
                            c.ird, c.sr(), c.regs[15], c.regs[0]);
            };
        }
    }
    if (const char* steps = std::getenv("CDI_STEPS")) {
        int64_t n = 0;
        // Any count replaces a window hook, a count of 0 or less with one that prints nothing.
        if (number(steps, n)) {
            auto left = std::make_shared<int64_t>(n);
            const CDiMachine* m = &machine;
            machine.cpu().traceHook = [left, m](CDiCPU& c) {
                if (*left <= 0) return;
                --*left;
                std::printf("%lld %08X %04X csr1w %04X\n", static_cast<long long>(c.cycles), c.pc - 2, c.ird,
                            m->video.csrw[0]);
            };
        }
    }
}

}  // namespace

namespace {

// The members of a firmware archive by their last name component in lower case; a file
// that is not a zip archive gives none.
void enterZip(const std::optional<std::vector<uint8_t>>& zip, std::map<std::string, std::vector<uint8_t>>& named) {
    if (!zip) return;
    try {
        for (auto& [entry, bytes] : ROMLoader::zipContents(*zip)) {
            const auto slash = entry.find_last_of('/');
            named[lower(slash == std::string::npos ? entry : entry.substr(slash + 1))] = std::move(bytes);
        }
    } catch (...) {
        // Not a zip archive: dropped.
    }
}

}  // namespace

bool& cartridgeSwitchedOff() {
    static bool off = [] {
        const char* v = std::getenv("CDI_DVC");
        return v && std::string(v) == "0";
    }();
    return off;
}

std::optional<std::vector<uint8_t>> findCartridgeROM(const BIOSLoader& loadBIOS) {
    if (!loadBIOS) return std::nullopt;
    std::map<std::string, std::vector<uint8_t>> named;
    enterZip(loadBIOS({"cdi490a.zip"}), named);
    for (const char* name : {"fmv ffd9 p7308 r4.1 vmpeg.bin", "fmv 4ba9 p7307 r4.1 vmpeg.bin"}) {
        if (named.count(name)) continue;
        if (auto file = loadBIOS({name})) named[name] = std::move(*file);
    }
    // Names alone never qualify a file: each half is known by its checksum and size.
    const std::vector<uint8_t>* even = nullptr;
    const std::vector<uint8_t>* odd = nullptr;
    for (const auto& [name, bytes] : named) {
        if (bytes.size() != cartridgeHalfBytes) continue;
        const uint32_t crc = Checksums::crc32(bytes);
        if (crc == cartridgeEvenCRC) even = &bytes;
        if (crc == cartridgeOddCRC) odd = &bytes;
    }
    if (!even || !odd) return std::nullopt;
    return DigitalVideoCartridge::interleave(*even, *odd);
}

std::optional<SystemROM> findSystemROM(const BIOSLoader& loadBIOS) {
    if (!loadBIOS) return std::nullopt;
    std::map<std::string, std::vector<uint8_t>> named;
    enterZip(loadBIOS({"cdimono1.zip", "cdibios.zip"}), named);
    for (const char* name : {"cdi200.rom", "cdi220b.rom"}) {
        if (named.count(name)) continue;
        if (auto file = loadBIOS({name})) named[name] = std::move(*file);
    }
    std::map<uint32_t, const std::vector<uint8_t>*> byCRC;
    for (const auto& [name, bytes] : named) byCRC.emplace(Checksums::crc32(bytes), &bytes);
    const std::vector<uint8_t>* chosen = nullptr;
    for (uint32_t crc : knownCRCs) {
        if (auto it = byCRC.find(crc); it != byCRC.end()) {
            chosen = it->second;
            break;
        }
    }
    for (const char* name : {"cdi200.rom", "cdi220b.rom"}) {
        if (chosen) break;
        if (auto it = named.find(name); it != named.end()) chosen = &it->second;
    }
    // Only the chosen file is measured: a short one is refused even beside a good one.
    if (!chosen || chosen->size() < CDiMachine::romBytes) return std::nullopt;
    return SystemROM{*chosen, Checksums::crc32(*chosen)};
}

std::optional<std::string> discTitle(const CDImage& disc) {
    std::vector<uint8_t> sector(2352);
    if (!disc.readSector(16, sector.data())) return std::nullopt;
    if (std::string(sector.begin() + 25, sector.begin() + 30) != "CD-I ") return std::nullopt;
    // Read as UTF-8, each ill-formed sequence becoming the replacement character.
    std::string text = UTF8::repaired(
        std::string_view(reinterpret_cast<const char*>(sector.data()) + 64, 32));
    auto blank = [](unsigned char ch) { return std::isspace(ch) || std::iscntrl(ch); };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
    if (text.empty()) return std::nullopt;
    return text;
}

// A disc the player can read whole (CDImage::wholeDiscFault). Its sector 16 holds
// the disc label (a CD-i one, "CD-I ", or a Video CD's ISO 9660 one, "CD001"); a data
// disc with neither there and a blank sector in its place (a file of zeros) is no disc,
// and the player would sit at its shell with nothing to play. Audio discs have none.
void CDiCore::refuseNoDisc(const CDImage& disc, const std::string& name) {
    if (auto fault = disc.wholeDiscFault())
        throw EmulatorError::unsupportedROM(name + " is not a whole " + displayName(BuiltInSystem::cdi) +
                                            " disc: " + *fault);
    for (const auto& track : disc.tracks())
        if (track.isAudio()) return;
    std::vector<uint8_t> sector(CDImage::sectorBytes);
    disc.readSector(16, sector.data());
    for (size_t at : {size_t{17}, size_t{25}}) {
        const std::string id(sector.begin() + static_cast<std::ptrdiff_t>(at),
                             sector.begin() + static_cast<std::ptrdiff_t>(at + 5));
        if (id == "CD-I " || id == "CD001") return;
    }
    // The user data of a Mode 1 sector and of a Mode 2 one (past its subheader) overlap here.
    if (std::all_of(sector.begin() + 24, sector.begin() + 2064, [](uint8_t b) { return b == 0; }))
        throw EmulatorError::unsupportedROM(name + " is not a " + displayName(BuiltInSystem::cdi) +
                                            " disc: it has no disc label, only blank sectors where it belongs.");
}

CDiCore::CDiCore(const std::string& name, const CoreContext& context, std::optional<std::vector<uint8_t>> cartridgeImage) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    const std::string path = cdimage::sheetBeside(*GameLocation::path);
    try {
        disc_ = CDImage::open(path, 0);
    } catch (const std::exception& e) {
        // The image's own sentence names the file; the system is said after it.
        std::string text = e.what();
        while (!text.empty() && text.back() == '.') text.pop_back();
        throw EmulatorError::unsupportedROM(text + ", so it is no " + displayName(BuiltInSystem::cdi) + " disc.");
    }
    if (!disc_) throw EmulatorError::unsupportedROM(name + ": the disc image can't be read.");
    refuseNoDisc(*disc_, name);
    auto rom = findSystemROM(context.loadBIOS);
    if (!rom) throw EmulatorError::missingBIOS(biosMessage);
    romCRC_ = rom->crc;
    rom->bytes.resize(CDiMachine::romBytes);
    machine_ = std::make_unique<CDiMachine>(std::move(rom->bytes), disc_);
    if (!cartridgeImage && !cartridgeSwitchedOff()) cartridgeImage = findCartridgeROM(context.loadBIOS);
    if (cartridgeImage) {
        machine_->wire(std::make_unique<DigitalVideoCartridge>(std::move(*cartridgeImage)));
        auto* fma = &machine_->dvc->fma;
        dvcSound_ = std::make_unique<DVCSound>([fma](int64_t n, std::vector<float>& into) { fma->render(n, into); });
        machine_->dvcSoundUpdate = [this] { dvcSound_->advance(machine_->eventNow()); };
    }
    auto slash = name.find_last_of('/');
    title_ = discTitle(*disc_).value_or(stripExtension(slash == std::string::npos ? name : name.substr(slash + 1)));

    machine_->soundOut = [this](const int16_t* l, const int16_t* r, int count, int rate) {
        sound_.play(l, r, count, rate, machine_->eventNow(), dvcSound_ ? cdicMix_ : audio_);
    };
    machine_->soundVolume = [this](bool on) { sound_.setVolume(on, machine_->eventNow()); };
    machine_->slave.pointer = [this] { return pointerDelta(); };
    presetClock(machine_->timekeeper);
    machine_->powerOn();
    installTrace(*machine_);
}

int64_t CDiCore::frameEndClock() const {
    // In 128 bits: a 64-bit count of attoseconds overflows after 9.2 s of play.
    return machine_->scheduler.vblankStart.cycles();
}

void CDiCore::runFrame() {
    machine_->runFrame();
    ++frames_;
    if (const auto& script = inputScript(); !script.empty()) {
        // Buttons take effect one frame after the position.
        if (pendingButtons_) {
            machine_->slave.scriptedButtons = *pendingButtons_;
            pendingButtons_.reset();
        }
        if (auto it = script.find(frames_); it != script.end()) {
            machine_->slave.scriptedPorts = std::pair{it->second.x, it->second.y};
            pendingButtons_ = it->second.buttons;
        }
    }
    if (printRegisters()) {
        const auto& c = machine_->cpu();
        std::printf("F %lld PC %08x SR %04x D0 %08x D3 %08x D4 %08x A2 %08x A3 %08x A6 %08x A7 %08x\n",
                    static_cast<long long>(frames_), c.pc - 2, c.sr(), c.regs[0], c.regs[3], c.regs[4], c.regs[10],
                    c.regs[11], c.regs[14], c.regs[15]);
        std::fflush(stdout);
    }
    if (const auto& dump = planeDump(); dump.frame == frames_) {
        static bool written = false;  // once per process, like the switch itself
        if (!written) {
            written = true;
            std::error_code ignored;
            std::filesystem::create_directories(dump.folder, ignored);
            writeDumpFile(std::filesystem::path(dump.folder) / "planeA.bin", machine_->planeA);
            writeDumpFile(std::filesystem::path(dump.folder) / "planeB.bin", machine_->planeB);
        }
    }
    // The rows the decoder changed. Behind external video with no picture it leaves
    // alpha 0: publish opaque.
    auto& video = machine_->video;
    const uint32_t* screen = video.screen();
    const auto& changed = video.changedRows();
    for (size_t w = 0; w < changed.size(); ++w)
        for (uint64_t bits = changed[w]; bits; bits &= bits - 1) {
            const size_t y = 64 * w + size_t(std::countr_zero(bits));
            if (y >= size_t(height)) break;
            const uint32_t* from = screen + y * width;
            uint32_t* to = output_.data() + y * width;
            for (size_t x = 0; x < size_t(width); ++x) to[x] = from[x] | 0xFF000000u;
        }
    video.clearChangedRows();
    // A frame end that is never due is not advanced to: it would run the sound for ever.
    const bool timed = !machine_->scheduler.vblankStart.isNever();
    if (timed) sound_.advance(frameEndClock());
    if (!dvcSound_) {
        sound_.resampler(sound_.rate).drain(audio_);
        return;
    }
    // The cartridge's sound is added to the disc's, frame for frame at 48 kHz.
    if (timed) dvcSound_->advance(frameEndClock());
    sound_.resampler(sound_.rate).drain(cdicMix_);
    dvcSound_->drain(dvcMix_);
    CDiSound::mix(cdicMix_, dvcMix_, audio_);
}

void CDiCore::reset() {
    machine_->powerOn();
    sound_.clear();
    if (dvcSound_) dvcSound_->clear();
    audio_.clear();
}

std::optional<std::vector<uint8_t>> CDiCore::batteryRAM() const {
    const auto& d = machine_->timekeeper.data;
    return std::vector<uint8_t>(d.begin(), d.end());
}

void CDiCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (data && data->size() == MK48T08::size) machine_->timekeeper.loadRAM(*data);
}

void CDiCore::pointerEvent(double x, double y, bool isDown) {
    auto clampTo = [](double v, int64_t hi) {
        if (!(v == v)) return int64_t(0);
        return std::clamp<int64_t>(static_cast<int64_t>(std::clamp(v, -1e9, 1e9)), 0, hi);
    };
    mouseTarget_ = std::pair{clampTo(x, width - 1), clampTo(y, height - 1)};
    mouseDown_ = isDown;
}

CDiSlave::Motion CDiCore::pointerDelta() {
    CDiSlave::Motion m;
    const bool up = pad_ & 0x01, down = pad_ & 0x02, left = pad_ & 0x04, right = pad_ & 0x08;
    if (up || down || left || right) {
        held_ += 1;
        const int step = held_ < 56 ? static_cast<int>(held_ / 8 + 2) : 8;
        m.dx = step * ((right ? 1 : 0) - (left ? 1 : 0));
        m.dy = step * ((down ? 1 : 0) - (up ? 1 : 0));
        mouseTarget_.reset();
    } else {
        held_ = 0;
        if (mouseTarget_) {
            m.dx = static_cast<int>(mouseTarget_->first - machine_->slave.mouseX);
            m.dy = static_cast<int>(mouseTarget_->second - machine_->slave.mouseY);
        }
    }
    m.buttons = static_cast<uint8_t>(((pad_ & 0x10) || mouseDown_ ? 0x01 : 0) | ((pad_ & 0x20) ? 0x02 : 0));
    return m;
}

std::optional<std::vector<uint8_t>> CDiCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(2'400'000);
    saveStateInto(out);
    return out;
}

bool CDiCore::saveStateInto(std::vector<uint8_t>& into) {
    write(into, true);
    return true;
}

bool CDiCore::stateEquals(const std::vector<uint8_t>& state) { return stateEquals(state, nullptr); }

bool CDiCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w, true);
    return w.matches();
}

void CDiCore::write(std::vector<uint8_t>& into, bool whole) {
    StateWriter w(std::move(into));
    write(w, whole);
    into = std::move(w.data);
}

void CDiCore::write(StateWriter& w, bool whole) {
    w.header("CDi", stateVersion);
    w.u32(romCRC_);
    machine_->save(w, whole);
    sound_.save(w);
    if (dvcSound_) {
        dvcSound_->save(w);
        for (auto* ring : {&cdicMix_, &dvcMix_}) {
            // Read out and pushed back: saving leaves the ring as it was.
            std::vector<int16_t> frames(size_t(ring->availableFrames()) * 2);
            ring->read(frames.data(), ring->availableFrames());
            w.u32(static_cast<uint32_t>(frames.size()));
            for (int16_t v : frames) w.u16(static_cast<uint16_t>(v));
            for (size_t i = 0; i < frames.size(); i += 2) ring->push(frames[i], frames[i + 1]);
        }
    }
    if (whole) w.raw(output_.data(), output_.size() * sizeof(uint32_t));
}

bool CDiCore::apply(const std::vector<uint8_t>& state, bool whole, bool held, bool heldVideo) {
    StateReader r(state);
    if (!r.header("CDi", stateVersion) || r.u32() != romCRC_ || !r.ok()) return false;
    if (!machine_->readState(r, whole)) return false;
    if (!sound_.load(r, machine_->cpu().cycles)) return false;
    cdicMix_.clear();
    dvcMix_.clear();
    if (dvcSound_) {
        if (!dvcSound_->load(r, machine_->cpu().cycles)) return false;
        for (auto* ring : {&cdicMix_, &dvcMix_}) {
            const uint32_t count = r.u32();
            // A ring holds 32,768 frames; a longer list cannot have come from one.
            if (!r.ok() || count > 2 * uint32_t(ring->capacity()) || count > r.remaining()) return false;
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                const auto left = static_cast<int16_t>(r.u16());
                ring->push(left, static_cast<int16_t>(r.u16()));
            }
            if (count % 2) r.u16();
        }
    }
    // The machine's memories and the picture are copied last, once all has read well.
    const uint8_t* picture = whole ? r.view(static_cast<int64_t>(output_.size() * sizeof(uint32_t))) : nullptr;
    if (!r.ok() || r.remaining() != 0) return false;
    if (!machine_->takeMemories(held, heldVideo)) return false;
    if (picture && !held) std::memcpy(output_.data(), picture, output_.size() * sizeof(uint32_t));
    audio_.clear();
    return true;
}

bool CDiCore::loadState(const std::vector<uint8_t>& state) { return load(state, false); }

bool CDiCore::loadStateHoldingMemories(const std::vector<uint8_t>& state, bool mustLoad, bool holdingVideo) {
    return load(state, true, mustLoad, holdingVideo);
}

bool CDiCore::load(const std::vector<uint8_t>& state, bool held, bool mustLoad, bool heldVideo) {
    // A foreign header or another system ROM is refused before the snapshot is taken.
    if (!stateMatches(state, "CDi", stateVersion, romCRC_)) {
        audio_.clear();
        return false;
    }
    // A refused state may have been half applied: the snapshot puts everything back. It
    // never reaches the large memories or the picture (they are copied last), so the
    // snapshot leaves out their megabytes.
    if (mustLoad) return apply(state, true, held, heldVideo);
    write(loadBackup_, false);
    if (apply(state, true, held, heldVideo)) return true;
    apply(loadBackup_, false);
    audio_.clear();
    return false;
}

std::unique_ptr<EmulatorCore> makeCDiCore(const std::string& name, const CoreContext& context) {
    return std::make_unique<CDiCore>(name, context);
}

}  // namespace vantile::cdi
