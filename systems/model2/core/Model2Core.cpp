/*
 * Turns a game archive into a running core and then drives it frame by frame. Files from the
 * archive, and from a clone's parent, are indexed by checksum and by name, loaded into the set's
 * regions and given to a board, which the core then owns and fits with a picture. A frame hands
 * the cabinet's inputs to the board, runs it, moves its sound into the audio buffer and draws.
 * Input setters just store state in the board's io for a later frame. Environment switches add
 * dumps and statistics along the way.
 */
#include "systems/model2/core/Model2Core.hpp"

#include "systems/model2/core/Model2BoardPicture.hpp"
#include "systems/model2/video/Model2PictureDiagnostics.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/SystemSettings.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdlib.h>  // mkdtemp

namespace vantile::model2 {

namespace {

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values, which a signed char gives
    // for bytes above 0x7F.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// The file name without folder and extension.
std::string setName(const std::string& name)
{
    std::string base = std::filesystem::path(name).filename().string();
    const auto dot = base.find_last_of('.');
    // Only the last extension goes, and a leading dot is no extension: Daytona.zip becomes
    // daytona, a.b.zip becomes a.b, and .zip stays whole.
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return lower(base);
}

void addFiles(const std::map<std::string, std::vector<uint8_t>>& contents, Model2FilesByCRC& byCRC, Model2FilesByName& byName)
{
    for (const auto& [name, data] : contents) {
        byCRC[Checksums::crc32(data)] = data;
        // Unlike the assignment above, emplace doesn't overwrite an entry already there, so the
        // order of calls matters: makeModel2Core adds the game's own archive before its parent's.
        byName.emplace(lower(std::filesystem::path(name).filename().string()), data);
    }
}

// The firmware in one archive: by checksum first, else by exact name.
std::optional<std::vector<uint8_t>> firmwareIn(const std::vector<uint8_t>& zip, const Model2IOFirmware& f)
{
    std::map<std::string, std::vector<uint8_t>> contents;
    try {
        contents = ROMLoader::zipContents(zip);
    } catch (...) {
        return std::nullopt;  // a damaged archive counts as none
    }
    // Two passes rather than one, so that a file with the right name can't be taken ahead of a
    // later one with the right checksum. The second pass accepts a file whose checksum differs, if
    // its name matches to the letter.
    for (const auto& [name, data] : contents)
        if (Checksums::crc32(data) == f.crc) return data;
    for (const auto& [name, data] : contents)
        if (name == f.file) return data;
    return std::nullopt;
}

}  // namespace

// The choice goes by the set's config, not its name, and any config but vcop gets the second
// firmware. The archive name must keep its .zip ending, which the message below cuts off.
Model2IOFirmware model2IOFirmwareFor(const std::string& config)
{
    if (config == "vcop") return {"model1io2.zip", "epr-17181.6", 0x1ADD2B82};
    return {"model1io.zip", "epr-14869c.25", 0x24B68E64};
}

std::optional<std::vector<uint8_t>> findModel2IOFirmware(const std::string& config, const CoreContext& context)
{
    const Model2IOFirmware f = model2IOFirmwareFor(config);
    // An archive that is damaged or lacks the file doesn't end the search: the one beside the game
    // is still tried.
    if (auto a = context.bios({f.archive}))
        if (auto found = firmwareIn(*a, f)) return found;
    if (auto b = GameLocation::fileBeside(f.archive))
        if (auto found = firmwareIn(*b, f)) return found;
    return std::nullopt;
}

std::string model2MissingIOFirmwareMessage(const std::string& title, const std::string& config)
{
    const Model2IOFirmware f = model2IOFirmwareFor(config);
    // Drops the four characters of .zip, so model1io2.zip gives model1io2.
    const std::string set = f.archive.substr(0, f.archive.size() - 4);
    return title + " needs its I/O board's firmware, the set " + set + ".zip (with " + f.file +
           "). Choose the folder it is in in Settings \u25B8 BIOS.";
}

std::unique_ptr<EmulatorCore> makeModel2Core(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context)
{
    // Supplies the built-in table; the overload below does the work for whatever table it is
    // given.
    return makeModel2Core(archive, name, context, model2Sets());
}

std::unique_ptr<Model2Core> makeModel2Core(const std::vector<uint8_t>& archive, const std::string& name,
                                           const CoreContext& context, const Model2SetTable& table)
{
    const std::string set = setName(name);
    Model2FilesByCRC byCRC;
    Model2FilesByName byName;
    // Outside the try block below, so an error from reading the archive reaches the caller
    // unchanged.
    addFiles(ROMLoader::setContents(archive, name, BuiltInSystem::model2), byCRC, byName);

    // A name the table lacks isn't turned away here. The parent step is skipped and the handler
    // for unknownSet words the error.
    const auto known = table.find(set);
    if (known != table.end() && known->second.parent && GameLocation::path) {
        // A parent archive that isn't there is no error: the game's own may hold everything.
        // A damaged one is named, as the game's own zip is.
        const std::string parentName = *known->second.parent + ".zip";
        if (auto parent = GameLocation::fileBeside(parentName))
            addFiles(ROMLoader::setContents(*parent, parentName, BuiltInSystem::model2), byCRC, byName);
    }

    Model2ROMs roms;
    try {
        roms = Model2ROMs::load(set, byCRC, byName, table);
    } catch (const Model2Error& e) {
        // A set no board knows is named as the file the user gave.
        if (e.kind() == Model2Error::Kind::unknownSet)
            throw EmulatorError::unsupportedROM(ROMLoader::fileName(name) + " is not a " +
                                                displayName(BuiltInSystem::model2) + " game Vantile knows.");
        // Other kinds of error keep the loader's own description.
        throw EmulatorError::unsupportedROM(e.description());
    }
    // Only the plain first board has the Z80 I/O board, and so needs its firmware.
    if (roms.set.board == "Model2ODriver") {
        // This must come before the move below, so that the board is built with the firmware in
        // its ROMs.
        roms.ioFirmware = findModel2IOFirmware(roms.set.config, context);
        if (!roms.ioFirmware) throw EmulatorError::missingBIOS(model2MissingIOFirmwareMessage(roms.set.title, roms.set.config));
    }

    auto board = std::make_unique<Model2Board>(std::move(roms));
    auto core = std::make_unique<Model2Core>(std::move(board));
    if (Model2Core::diagnostics().debug) {
        // Read back through the core, because roms was moved into the board.
        const Model2Set& s = core->board().roms.set;
        std::printf("Model 2: %s (%s, %s, %s)\n", s.title.c_str(), s.name.c_str(), s.board.c_str(), s.config.c_str());
    }
    return core;
}

// ---- the core -----------------------------------------------------------------------

Model2Core::Diagnostics& Model2Core::diagnostics()
{
    // Built once, at the first call, so later changes to these environment variables go unseen.
    // SM2_SCALE differs: it is read for each core.
    static Diagnostics d = [] {
        Diagnostics v;
        if (const char* text = std::getenv("SM2_DEBUG")) {
            v.debug = true;
            // Setting the variable is enough for debug; its number is the interval in frames. With
            // 60 the status line comes every 60 frames, while text such as on parses as 0 and
            // leaves just the line printed at launch. Negative numbers become 0.
            v.debugEvery = std::max<int64_t>(0, std::strtoll(text, nullptr, 10));
        }
        v.regs = std::getenv("SM2_REGS") != nullptr;
        v.noVideo = std::getenv("SM2_NOVIDEO") != nullptr;
        // 0 means off. The RAM and texture dumps hang on this interval too, so their folders have
        // no effect without it.
        if (const char* text = std::getenv("SM2_MEMSTATS")) v.memStatsEvery = std::max<int64_t>(0, std::strtoll(text, nullptr, 10));
        if (const char* text = std::getenv("SM2_RAMDUMP")) v.ramDumpFolder = text;
        if (const char* text = std::getenv("SM2_TEXDUMP")) v.texDumpFolder = text;
        if (const char* text = std::getenv("SM2_SNDDUMP")) {
            const std::string dump = text;
            const auto comma = dump.find(',');
            // The form is frame,folder: 120,/tmp/out dumps at frame 120 into /tmp/out. Only the
            // first comma splits, so the folder may contain others. With no comma, or nothing
            // before it, the switch is ignored.
            if (comma != std::string::npos && comma > 0) {
                v.soundDumpFrame = std::strtoll(dump.substr(0, comma).c_str(), nullptr, 10);
                v.soundDumpFolder = dump.substr(comma + 1);
            }
        }
        return v;
    }();
    return d;
}

std::optional<int> model2ScaleSwitch(const char* text)
{
    if (!text || !*text) return std::nullopt;
    // from_chars rejects a leading plus, so it is stepped over here.
    const char* p = *text == '+' ? text + 1 : text;
    const char* end = text + std::strlen(text);
    int v = 0;
    auto [q, ec] = std::from_chars(p, end, v);
    // The whole text must be a number that fits an int: 4 and +4 give 4, while 4x or a lone plus
    // gives no value and the caller falls back to the setting. The range isn't checked, so -2
    // comes back as -2.
    if (ec != std::errc() || q != end) return std::nullopt;
    return v;
}

Model2Core::Model2Core(std::unique_ptr<Model2Board> board, Model2GL::ContextMaker makeContext)
    : board_(std::move(board)), title_(board_->roms.set.title)
{
    // Games with another config keep the gun ranges that Model2IO starts with.
    if (board_->roms.set.config == "hotd") board_->io.gunRange = {{173, 596}, {87, 380}, {163, 596}, {87, 380}};
    // Read at each construction: the launcher may change the setting between games.
    renderScale_ = model2ScaleSwitch(std::getenv("SM2_SCALE")).value_or(Model2Settings::enhancedScale);
    // The GPU context, if any, is made here on the launch thread and handed to the
    // emulation thread at the first frame.
    if (!board_->picture) {
        auto made = std::make_unique<Model2BoardPicture>(*board_, renderScale_, std::move(makeContext));
        // The board owns the picture and this is a plain pointer to it. It isn't set when the
        // board arrives with a picture of its own, which is why memoryStatistics tests it.
        boardPicture_ = made.get();
        board_->picture = std::move(made);
    }
    // The statistics report the rasteriser's counters, which count only when asked.
    if (diagnostics().memStatsEvery > 0) Model2PictureDiagnostics::stats = true;
    // The size comes from the picture actually attached, not from the scale asked for, since the
    // renderer may end up drawing in software.
    videoWidth_ = board_->picture->width();
    videoHeight_ = board_->picture->height();
    // Black, copied from one black picture of the board's own size (a copy is a memcpy
    // where the sanitizers take a fill word by word), in a kept picture's storage.
    static const std::vector<uint32_t> black(size_t(width) * size_t(height), 0xFF000000u);
    const size_t pixels = size_t(videoWidth_) * size_t(videoHeight_);
    // The ready-made black picture fits only at the board's own size. At twice that size there are
    // four times the pixels, so they are filled instead.
    if (pixels == black.size()) SpareBuffers<uint32_t>::copy(picture_, black);
    else SpareBuffers<uint32_t>::fill(picture_, pixels, 0xFF000000u);
}

// The picture is kept for the next core built (emukit/SpareBuffers.hpp).
Model2Core::~Model2Core() { SpareBuffers<uint32_t>::shared().give(std::move(picture_)); }

namespace {

// SM2_SNDDUMP: the SCSP board's sound RAM and registers, as the board holds them.
void dumpSound(Model2Sound& sound, const std::string& folder)
{
    auto& scsp = sound.scsp();
    std::vector<uint8_t> ram(static_cast<size_t>(chips::SCSPSound::ramSize));
    // The high byte goes first, so the file has the 68000's byte order whatever the host's.
    for (int64_t a = 0; a < chips::SCSPSound::ramSize; a += 2) {
        const uint16_t w = scsp.ramRead16(a);
        ram[size_t(a)] = uint8_t(w >> 8);
        ram[size_t(a) + 1] = uint8_t(w);
    }
    std::vector<uint8_t> regs;
    for (int64_t o = 0x400; o <= 0xEE2; o += 2) {
        // The skipped register still takes two bytes in the file, which keeps the rest in place:
        // register o lies at byte o - 0x400, up to 0xEE2 at byte 2786.
        const uint16_t w = o == 0x404 ? 0 : scsp.registerRead16(o);  // 0x404 would take a MIDI byte
        regs.push_back(uint8_t(w >> 8));
        regs.push_back(uint8_t(w));
    }
    std::ofstream(folder + "/vt_soundram.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(ram.data()), std::streamsize(ram.size()));
    std::ofstream(folder + "/vt_scspregs.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(regs.data()), std::streamsize(regs.size()));
}

// The memory's non-zero words of type T.
template <typename T>
int64_t inUse(const Model2Memory& m)
{
    int64_t n = 0;
    // The bound leaves out a trailing partial word: 5 bytes hold two 16-bit words. Copying the
    // bytes out puts no alignment demand on the memory.
    for (size_t o = 0; o + sizeof(T) <= m.size(); o += sizeof(T)) {
        T v;
        std::memcpy(&v, m.data() + o, sizeof(T));
        n += v != 0;
    }
    return n;
}

void writeFile(const std::string& path, const Model2Memory& m)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
}

// A new folder only this user can enter, inside `parent`: the dumps never land on (or
// through) a file someone else placed at a fixed name. Empty when it cannot be made.
std::string freshFolder(const std::string& parent, const char* stem)
{
    // mkdtemp writes over the six X characters in place, so it needs a writable buffer with its
    // own terminating zero, added below.
    std::string pattern = parent + "/" + stem + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        std::printf("SM2: no folder for the dumps in %s: %s\n", parent.c_str(), std::strerror(errno));
        return {};
    }
    std::printf("SM2: dumps go to %s\n", buffer.data());
    return buffer.data();
}

}  // namespace

std::string Model2Core::memoryStatistics()
{
    const Model2Board& b = *board_;
    // snprintf cuts a longer line short rather than writing past these 512 bytes.
    char line[512];
    std::snprintf(line, sizeof line,
                  "frame %" PRId64 ": texture RAM words in use %" PRId64 " / %" PRId64 ", luma %" PRId64 ", palette %" PRId64
                  ", colour table %" PRId64 ", polygons %d\n",
                  b.frameNumber, inUse<uint32_t>(b.textureRAM0), inUse<uint32_t>(b.textureRAM1), inUse<uint8_t>(b.lumaRAM),
                  inUse<uint16_t>(b.paletteRAM), inUse<uint16_t>(b.colorXlat), boardPicture_ ? boardPicture_->geometry().polyCount : 0);
    std::string out = line;
    if (boardPicture_) {
        Model2Geometry& g = boardPicture_->geometry();
        std::snprintf(line, sizeof line, "   polygons by renderer %d %d %d %d, textured pixels %d %d %d %d, luma 0: %d\n",
                      g.rendererCount[0], g.rendererCount[1], g.rendererCount[2], g.rendererCount[3], g.pixelCount[0],
                      g.pixelCount[1], g.pixelCount[2], g.pixelCount[3], g.lumaZero);
        out += line;
        // Cleared after printing, so a report covers the time since the last one. Calling this
        // function from elsewhere would take counts away from the next report.
        g.rendererCount.fill(0);
        g.pixelCount.fill(0);
        g.lumaZero = 0;
    }
    return out;
}

void Model2Core::runFrame()
{
    board_->io.updateAnalog();
    if (Model2IOBoard* ioBoard = board_->ioBoard.get()) {
        // The first board's cabinet reaches the game through its I/O board's Z80.
        const auto [inputs, analog] = board_->io.ioBoardInputs();
        // The two arrays may differ in length. The shorter one sets the count, and entries beyond
        // it on the I/O board keep their values.
        std::copy_n(inputs.begin(), std::min(inputs.size(), ioBoard->inputs.size()), ioBoard->inputs.begin());
        std::copy_n(analog.begin(), std::min(analog.size(), ioBoard->analog.size()), ioBoard->analog.begin());
        if (board_->io.controls.kind == Model2Controls::Kind::virtuaCop) {
            const auto guns = board_->io.virtuaCopGuns();
            std::copy_n(guns.begin(), std::min(guns.size(), ioBoard->guns.size()), ioBoard->guns.begin());
        }
    }
    board_->runFrame();
    const auto& d = diagnostics();
    // The frame number is tested after the board has run, so 120 means the state once the counter
    // reads 120. The test is for equality, so later frames don't repeat the dump.
    if (d.soundDumpFrame && *d.soundDumpFrame == board_->frameNumber && board_->sound)
        dumpSound(*board_->sound, d.soundDumpFolder);
    if (board_->sound)
        board_->sound->scsp().takeSamples(
            [this](float l, float r) { audio_.push(AudioAccumulator::pcm(l), AudioAccumulator::pcm(r)); });
    if (board_->m1Sound) {
        // Held by reference so that the clear below empties the board's own list. Otherwise the
        // same samples would be pushed again next frame.
        auto& samples = board_->m1Sound->samples;
        for (const auto& [l, r] : samples) audio_.push(AudioAccumulator::pcm(l), AudioAccumulator::pcm(r));
        samples.clear();  // the storage stays for the next frame
    }
    // picture_ was sized in the constructor from this picture's width and height, which is the
    // room render needs. With SM2_NOVIDEO set it is left as it was.
    if (board_->picture && !d.noVideo) board_->picture->render(*board_, picture_.data());
    // Testing for at least 1 first keeps the remainder from dividing by zero.
    if (d.memStatsEvery >= 1 && board_->frameNumber % d.memStatsEvery == 0) {
        std::fputs(memoryStatistics().c_str(), stdout);
        if (!d.ramDumpFolder.empty()) {
            // The folder is made at the first dump and then reused, so later dumps replace the
            // files in it. If it can't be made the name stays empty and the next interval tries
            // again.
            if (ramDumpPlace_.empty()) ramDumpPlace_ = freshFolder(d.ramDumpFolder, "sm2-ram");
            if (!ramDumpPlace_.empty()) {
                writeFile(ramDumpPlace_ + "/vt_workram.bin", board_->workRAM);
                writeFile(ramDumpPlace_ + "/vt_ram200.bin", board_->ram200);
            }
        }
        if (!d.texDumpFolder.empty()) {
            if (texDumpPlace_.empty()) texDumpPlace_ = freshFolder(d.texDumpFolder, "sm2-tex");
            if (!texDumpPlace_.empty()) {
                writeFile(texDumpPlace_ + "/vt_textureram0.bin", board_->textureRAM0);
                writeFile(texDumpPlace_ + "/vt_textureram1.bin", board_->textureRAM1);
                writeFile(texDumpPlace_ + "/vt_lumaram.bin", board_->lumaRAM);
                writeFile(texDumpPlace_ + "/vt_paletteram.bin", board_->paletteRAM);
            }
        }
    }
    if (d.debugEvery >= 1 && board_->frameNumber % d.debugEvery == 0) {
        std::printf("%s\n", board_->statusLine().c_str());
        if (d.regs) {
            for (int n = 0; n < 32; ++n) std::printf("%08X%c", m2_i960_register(board_->cpu(), n), n == 31 ? '\n' : ' ');
        }
    }
    // The first failure is kept until reset, so a later one can't hide what went wrong first.
    if (!failure_) failure_ = board_->failure();
}

void Model2Core::reset()
{
    board_->reset();
    // Sound queued before the reset would otherwise play after it, and the old failure would still
    // be reported.
    audio_.clear();
    failure_.reset();
}

void Model2Core::setInput(int port, uint32_t state)
{
    // Ports other than 0 to 2 are ignored. The state replaces the port's previous one as a whole,
    // so buttons still held must be in it.
    if (port >= 0 && port < 3) board_->io.inputs[size_t(port)] = state;
}

std::optional<std::vector<uint8_t>> Model2Core::batteryRAM() const
{
    std::vector<uint8_t> out;
    out.reserve(size_t(batterySize));
    // The EEPROM comes first and the backup RAM after it. setBatteryRAM splits the data at byte
    // 128, so a change of layout must be made in both.
    const auto eeprom = board_->io.eeprom.contents();
    out.insert(out.end(), eeprom.begin(), eeprom.end());
    out.insert(out.end(), board_->backupRAM.bytes.begin(), board_->backupRAM.bytes.end());
    return out;
}

void Model2Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data)
{
    // The exact size is also what makes the fixed split at 128 and the unchecked copy below stay
    // within bounds.
    if (!data || int64_t(data->size()) != batterySize) return;  // another size is another machine's: ignored
    board_->io.eeprom.setContents(std::span<const uint8_t>(data->data(), 128));
    std::copy(data->begin() + 128, data->end(), board_->backupRAM.bytes.begin());
}

void Model2Core::setStick(int port, double x, double y)
{
    // One stick serves the whole cabinet, so other ports are ignored, as they are for the
    // triggers.
    if (port == 0) board_->io.stick = {x, y};
}

void Model2Core::setTriggers(int port, double left, double right)
{
    if (port == 0) board_->io.triggers = {left, right};
}

void Model2Core::gunAim(std::optional<double> x, std::optional<double> y)
{
    // The aim arrives in pixels of the current picture and is stored as a fraction, so it doesn't
    // depend on the scale: 496 across a picture 992 wide gives 0.5. If either coordinate is
    // missing the aim is cleared.
    if (x && y) board_->io.gunAim = Model2IO::Aim{*x / videoWidth_, *y / videoHeight_};
    else board_->io.gunAim.reset();
}

void Model2Core::gunButtons(bool trigger, bool reload)
{
    board_->io.gunTrigger = trigger;
    board_->io.gunReload = reload;
}

}  // namespace vantile::model2
