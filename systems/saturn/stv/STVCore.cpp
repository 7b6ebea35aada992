/*
 * Builds an ST-V machine from a game archive and runs it as an emulator core. `makeSTVCore` finds
 * the set by the archive's name, gathers its ROMs by CRC, picks a BIOS for the region and passes
 * all of it to a board and a core, throwing if any needed piece is absent. The core owns both
 * board and machine, which share the board through a plain pointer. Each frame runs the machine,
 * turns the picture if the game asks for it and queues the sound. States hold the machine first
 * and then the board's fields, in an order that `write` and `apply` must share.
 */
#include "systems/saturn/stv/STVCore.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/StateRollback.hpp"
#include "emukit/ZipReader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace vantile::saturn {

namespace {

constexpr size_t outputPixels = size_t(VDP2::outputWidth) * VDP2::outputHeight;
constexpr int64_t biosBytes = Saturn::biosSize;

const char* const noBIOSArchive =
    "The ST-V needs its BIOS, stvbios.zip. Choose the folder it is in in Settings \u25B8 BIOS.";
const char* const noBIOSMember =
    "stvbios.zip has none of the ST-V BIOS ROMs Vantile knows (epr-20091.ic8, epr-17952a.ic8, ...).";

// These lists are searched from the front, so their order is the order of preference. Names must
// be in lower case, as they are compared with lowered member names.
const std::vector<std::string> jList{"epr-20091.ic8",  "epr-19730.ic8", "epr-17951a.ic8",
                                     "epr-17740a.ic8", "epr-17740.ic8", "epr-23603.ic8"};
const std::vector<std::string> uList{"epr-17952a.ic8", "epr-17741a.ic8"};
const std::vector<std::string> eList{"epr-17954a.ic8"};
const std::vector<std::string> tList{"epr-19854.ic8", "epr-17953a.ic8", "epr-17742a.ic8"};

std::vector<std::string> joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A file in the game's folder whose name matches `file` ignoring case (the exact name
// first), read whole; nothing when there is no game path, no such file or it can't be read.
std::optional<std::vector<uint8_t>> besideGame(const std::string& file) {
    if (!GameLocation::path) return std::nullopt;
    namespace fs = std::filesystem;
    // The overloads taking an error code turn a folder that is missing or can't be read into "not
    // found" where the others would throw.
    std::error_code error;
    // A game path that is a bare file name has an empty parent, which the search by listing
    // replaces with the current folder.
    const fs::path folder = fs::path(*GameLocation::path).parent_path();
    std::optional<fs::path> found;
    if (fs::is_regular_file(folder / file, error)) found = folder / file;
    else
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
             it.increment(error))
            if (lower(it->path().filename().string()) == lower(file) && it->is_regular_file(error)) {
                found = it->path();
                break;
            }
    if (!found) return std::nullopt;
    std::ifstream in(*found, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A read that breaks off gives nothing, so no partial file is passed on.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Adds the members of `zip` whose directory CRC the set asks for, each extracted (and
// CRC-checked) once; members larger than the cartridge can hold are never unpacked.
void addWanted(std::map<uint32_t, std::vector<uint8_t>>& files, const std::set<uint32_t>& wanted,
               std::span<const uint8_t> zip) {
    for (const ZipEntry& e : ZipReader::entries(zip)) {
        if (e.size <= 0 || e.name.empty() || e.name.back() == '/') continue;
        // The first member with a given CRC wins. As the game's archive is added before its
        // parent, its own copy is the one used.
        if (e.size > int64_t(STVBoard::cartSize) || !wanted.count(e.crc) || files.count(e.crc)) continue;
        files[e.crc] = ZipReader::extract(e, zip);
    }
}

}  // namespace

STVSwitches STVSwitches::fromEnvironment() {
    STVSwitches s;
    if (const char* b = std::getenv("SAT_STVBIOS"); b && *b) s.bios = lower(b);
    if (const char* v = std::getenv("SAT_STVSRAM"); v && *v) {
        unsigned n = 0;
        const char* end = v + std::char_traits<char>::length(v);
        // The whole value must be hexadecimal and fit a byte: "FF" gives 255, while "100" and
        // "0xFF" leave `sram` unset.
        auto [p, ec] = std::from_chars(v, end, n, 16);
        if (ec == std::errc() && p == end && n <= 0xFF) s.sram = uint8_t(n);
    }
    s.debug = std::getenv("SAT_DEBUG") != nullptr;
    return s;
}

// Reads the environment on the first call only. The reference is shared and can be changed, which
// affects boards and cores made afterwards.
STVSwitches& STVSwitches::get() {
    static STVSwitches s = fromEnvironment();
    return s;
}

STVRegion stvRegion(const std::string& title) {
    STVRegion r;
    // Takes the capitals before a space and six digits: "(UE 123456" gives "UE". A title without
    // this pattern counts as "J".
    static const std::regex letters(R"(\(([A-Z]+) \d{6})");
    std::smatch m;
    r.letters = std::regex_search(title, m, letters) ? m[1].str() : "J";
    const auto has = [&](char c) { return r.letters.find(c) != std::string::npos; };
    // The first letter found in the order J, U, E, T decides, so "UE" is area 4. Each region tries
    // its own BIOS names first and then those of another.
    if (has('J')) r.area = 1, r.biosNames = joined(jList, uList);
    else if (has('U')) r.area = 4, r.biosNames = joined(uList, jList);
    else if (has('E')) r.area = 12, r.biosNames = joined(eList, uList);
    else if (has('T')) r.area = 2, r.biosNames = joined(tList, jList);
    else r.area = 1, r.biosNames = joined(jList, uList);
    return r;
}

std::unique_ptr<EmulatorCore> makeSTVCore(const std::vector<uint8_t>& archive, const std::string& name,
                                          const CoreContext& context) {
    return makeSTVCore(archive, name, context, stvSets());
}

std::unique_ptr<STVCore> makeSTVCore(const std::vector<uint8_t>& archive, const std::string& name,
                                     const CoreContext& context, const STVSetTable& table) {
    // The file name alone identifies the game, so a renamed archive isn't found whatever it
    // contains.
    const std::string key = lower(withoutExtension(name));
    if (key == "stvbios")
        throw EmulatorError::unsupportedROM(name + " is the ST-V's BIOS, not a game: it goes in the BIOS folder.");
    const auto found = table.find(key);
    if (found == table.end()) throw EmulatorError::unsupportedROM(name + " is not an ST-V game Vantile knows.");
    const STVSet& set = found->second;
    if (set.roms.empty())
        throw EmulatorError::unsupportedROM(name + " is an ST-V game whose ROM list Vantile doesn't have yet.");

    // Only the members the set names are unpacked, found by the directory's CRC.
    std::set<uint32_t> wanted;
    for (const STVROM& rom : set.roms) wanted.insert(rom.crc);
    // The EEPROM image is fetched like a ROM but stays optional: nothing below fails without it.
    if (set.eeprom) wanted.insert(*set.eeprom);
    std::map<uint32_t, std::vector<uint8_t>> files;
    addWanted(files, wanted, archive);
    // A parent that can't be found is no error here; a ROM still lacking makes the board's
    // constructor throw.
    if (!set.parent.empty())
        if (auto parent = besideGame(set.parent + ".zip")) addWanted(files, wanted, *parent);

    std::optional<std::vector<uint8_t>> biosZip = context.bios({"stvbios.zip"});
    if (!biosZip) biosZip = besideGame("stvbios.zip");
    if (!biosZip) throw EmulatorError::missingBIOS(noBIOSArchive);
    std::vector<ZipEntry> members;
    try {
        // A file that isn't a readable zip is reported in the same way as a missing one.
        members = ZipReader::entries(*biosZip);
    } catch (const std::exception&) {
        throw EmulatorError::missingBIOS(noBIOSArchive);
    }

    const STVRegion region = stvRegion(set.title);
    std::vector<std::string> candidates = region.biosNames;
    // The chosen name goes in front of the region's list, so those names still serve if the zip
    // lacks it.
    if (STVSwitches::get().bios) candidates.insert(candidates.begin(), *STVSwitches::get().bios);
    std::vector<uint8_t> bios;
    for (const std::string& candidate : candidates) {
        auto m = std::find_if(members.begin(), members.end(), [&](const ZipEntry& e) {
            return lower(ZipReader::fileName(e.name)) == candidate;
        });
        // Judged by the directory's size, so a member too small for a BIOS isn't unpacked.
        if (m == members.end() || m->size < biosBytes) continue;
        try {
            bios = ZipReader::extract(*m, *biosZip);
        } catch (const std::exception&) {
            throw EmulatorError::missingBIOS(noBIOSArchive);
        }
        // The unpacked size is checked again. Clearing a short image matters, since an empty
        // `bios` after the loop is what reports that none was found.
        if (int64_t(bios.size()) >= biosBytes) break;
        bios.clear();
    }
    if (bios.empty()) throw EmulatorError::missingBIOS(noBIOSMember);
    // The image holds each word low byte first; the machine reads its BIOS high byte first.
    bios.resize(biosBytes);
    for (size_t i = 0; i + 1 < bios.size(); i += 2) std::swap(bios[i], bios[i + 1]);

    std::unique_ptr<STVBoard> board;
    try {
        board = std::make_unique<STVBoard>(set, files);
    } catch (const STVError& e) {
        // Passes the board's sentence on in the error type that the rest of this function throws.
        throw EmulatorError::unsupportedROM(e.what());
    }
    if (set.eeprom && files.count(*set.eeprom)) board->setDefaultEEPROM(files[*set.eeprom]);
    else board->setDefaultEEPROM(std::nullopt);

    auto core = std::make_unique<STVCore>(set, bios, std::move(board));
    // Set after construction, because the machine makes its SMPC there; `SMPC::reset` carries the
    // region over.
    core->machine().smpc->setRegion(region.area);
    return core;
}

STVCore::STVCore(const STVSet& set, const std::vector<uint8_t>& bios, std::unique_ptr<STVBoard> board)
    : set_(set), board_(std::move(board)), rotation_(set.rotation), turned_(outputPixels, 0xFF000000u) {
    // The machine gets a plain pointer, so the board must already be in `board_` and has to live
    // as long as the machine.
    machine_ = std::make_unique<Saturn>(bios, nullptr, false, board_.get());
    const STVSwitches& sw = STVSwitches::get();
    // Without the switch the backup RAM keeps what the machine gave it.
    if (sw.sram) std::fill(machine_->backupRAM.begin(), machine_->backupRAM.end(), *sw.sram);
    if (sw.debug) std::printf("ST-V: %s (%s)\n", set_.title.c_str(), set_.name.c_str());
}

STVCore::~STVCore() = default;

double STVCore::pixelAspectRatio() const {
    // Divides the screen's shape by the picture's: 320 by 224 on a 4:3 screen gives about 0.933,
    // and 224 by 320 on an upright one about 1.071.
    const double shape = double(videoWidth()) / videoHeight();
    return (rotation_ ? 0.75 : 4.0 / 3.0) / shape;
}

// The result is `h` wide and `w` high, so `to` needs w * h pixels and must not overlap `from`. 270
// turns anticlockwise: in a 3 by 2 picture the top left pixel goes to index 4, the bottom left.
// Any other rotation except 0 turns clockwise.
void STVCore::turnPicture(const uint32_t* from, int w, int h, int rotation, uint32_t* to) {
    if (w <= 0 || h <= 0 || rotation == 0) return;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = from + size_t(y) * size_t(w);
        if (rotation == 270)
            for (int x = 0; x < w; ++x) to[size_t(w - 1 - x) * size_t(h) + size_t(y)] = row[x];
        else
            for (int x = 0; x < w; ++x) to[size_t(x) * size_t(h) + size_t(h - 1 - y)] = row[x];
    }
}

void STVCore::turn() {
    if (!rotation_) return;
    const int w = machine_->vdp2->width(), h = machine_->vdp2->height();
    // Clamping at 0 stops a negative size from becoming a huge unsigned one. A picture too large
    // for `turned_` is skipped, which leaves the last one in place.
    if (size_t(std::max(w, 0)) * size_t(std::max(h, 0)) > outputPixels) return;
    turnPicture(machine_->vdp2->output(), w, h, rotation_, turned_.data());
}

void STVCore::runFrame() {
    machine_->runFrame();
    turn();
    machine_->sound->takeSamples([&](float l, float r) { audio_.push(toSample(l), toSample(r)); });
}

void STVCore::reset() {
    machine_->powerOn();
    // Samples queued before the reset would otherwise still be played after it.
    audio_.clear();
}

void STVCore::setInput(int port, uint32_t state) {
    // Ports 0 and 1 are the players and 2 the console buttons; other numbers would index past
    // `inputs`.
    if (port < 0 || port > 2) return;
    board_->inputs[size_t(port)] = state;
}

std::optional<std::vector<uint8_t>> STVCore::batteryRAM() const {
    // What is kept for an ST-V game is the board's EEPROM, not the machine's backup RAM.
    const auto c = board_->eeprom.contents();
    return std::vector<uint8_t>(c.begin(), c.end());
}

void STVCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    // Missing or short data leave the EEPROM as it is, with the set's default image if one was
    // loaded. Bytes past `byteCount` are ignored.
    if (!data || data->size() < size_t(chips::EEPROM93C46::byteCount)) return;
    board_->eeprom.setContents(std::span<const uint8_t>(data->data(), chips::EEPROM93C46::byteCount));
}

// `apply` reads in exactly this order and with the same `whole` flag, so the two must change
// together. Only a whole state ends with the picture.
void STVCore::write(StateWriter& w, bool whole) const {
    writeHeader(w);
    machine_->saveState(w, whole);
    w.array(std::span<const uint8_t>(board_->latch));
    w.u8(board_->direction);
    board_->eeprom.saveState(w);
    if (whole) w.raw(machine_->vdp2->out.data(), outputPixels * 4);
}

bool STVCore::apply(const std::vector<uint8_t>& state, bool whole, const std::span<const size_t>* changed) {
    StateReader r(state);
    if (!readHeader(r)) return false;
    if (!machine_->readState(r, whole)) return false;
    const std::vector<uint8_t> latch = r.array<uint8_t>();
    if (latch.size() != board_->latch.size()) r.fail();  // exactly the seven port latches
    const uint8_t direction = r.u8();
    // Like the latches and direction, the EEPROM is read into a local copy, and the board's own is
    // replaced only after the last check.
    chips::EEPROM93C46 eeprom = board_->eeprom;
    if (!r.ok() || !eeprom.loadState(r)) return false;
    // The machine's memories and the picture are copied last, once all has read well.
    if (whole) machine_->noteMemory(r, {reinterpret_cast<uint8_t*>(machine_->vdp2->out.data()), outputPixels * 4});
    if (!r.ok()) return false;
    if (changed) machine_->takeChangedMemories(state.data(), *changed);
    else machine_->takeMemories();
    std::copy(latch.begin(), latch.end(), board_->latch.begin());
    board_->direction = direction;
    board_->eeprom = eeprom;
    // The turned picture isn't in the state, so it is made again from the VDP2's output.
    turn();
    // Sound still queued belongs to the moment before the load.
    audio_.clear();
    return true;
}

}  // namespace vantile::saturn
