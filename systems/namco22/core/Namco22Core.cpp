#include "systems/namco22/core/Namco22Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace vantile::namco22 {

namespace {

using ByCRC = std::map<uint32_t, std::vector<uint8_t>>;
using ByName = std::map<std::string, std::vector<uint8_t>>;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<uint8_t>> besideGame(const std::string& file) {
    if (!GameLocation::path) return std::nullopt;
    return readFile(std::filesystem::path(*GameLocation::path).parent_path() / file);
}

// A later archive replaces an equal checksum; the first archive keeps a name.
void addFiles(const std::map<std::string, std::vector<uint8_t>>& contents, ByCRC& byCRC, ByName& byName) {
    for (const auto& [name, data] : contents) {
        byCRC[Checksums::crc32(data)] = data;
        byName.emplace(lower(std::filesystem::path(name).filename().string()), data);
    }
}

// An archive that is not there or cannot be read is skipped.
void addOptional(const std::optional<std::vector<uint8_t>>& zip, ByCRC& byCRC, ByName& byName) {
    if (!zip) return;
    try {
        addFiles(ROMLoader::zipContents(*zip), byCRC, byName);
    } catch (...) {
    }
}

uint32_t setIdentity(const std::string& name) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

}  // namespace

std::unique_ptr<EmulatorCore> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                              const CoreContext& context) {
    return makeNamco22Core(archive, name, context, nullptr);
}

std::unique_ptr<Namco22Core> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context, const Namco22Rows* extraRows) {
    const std::string set = lower(std::filesystem::path(name).stem().string());
    ByCRC byCRC;
    ByName byName;
    addFiles(ROMLoader::zipContents(archive), byCRC, byName);  // errors go to the caller
    for (const Namco22Set& s : namco22SetRecords())
        if (s.name == set && s.parent && GameLocation::path) addOptional(besideGame(*s.parent + ".zip"), byCRC, byName);
    for (const char* firmware : {"namcoc71.zip", "namcoc74.zip"}) {
        std::optional<std::vector<uint8_t>> zip = context.bios({firmware});
        if (!zip) zip = besideGame(firmware);
        addOptional(zip, byCRC, byName);
    }
    std::shared_ptr<Namco22ROMs> roms;
    try {
        roms = Namco22ROMs::load(set, byCRC, byName, extraRows);
    } catch (const Namco22Error& e) {
        throw EmulatorError::unsupportedROM(e.what());
    }
    if (roms->c71.empty())
        throw EmulatorError::missingBIOS(roms->set.title +
                                         " needs its DSPs' internal ROM, c71.bin in the set namcoc71.zip. Choose the "
                                         "folder it is in in Settings \u25B8 BIOS.");
    if (roms->set.board == "Namco22Driver" && roms->c74.empty())
        throw EmulatorError::missingBIOS(roms->set.title +
                                         " needs its sound processor's internal ROM, c74.bin in the set namcoc74.zip. "
                                         "Choose the folder it is in in Settings \u25B8 BIOS.");
    return std::make_unique<Namco22Core>(std::make_unique<Namco22Board>(roms));
}

Namco22Core::Namco22Core(std::unique_ptr<Namco22Board> board)
    : board_(std::move(board)), resampler_(std::make_unique<PCMResampler>(kSoundRate, 48000.0, 8192)) {
    width_ = board_->pictureWidth;
    height_ = board_->pictureHeight;
    black_.assign(static_cast<size_t>(width_) * height_, 0xFF000000u);
}

void Namco22Core::runFrame() {
    board_->runFrame();
    int frames = 0;
    if (const float* samples = ns22_audio(board_->m, &frames)) {
        for (int i = 0; i < frames; ++i) resampler_->push(samples[2 * i], samples[2 * i + 1]);
        resampler_->drain(audio_);
    }
}

void Namco22Core::reset() {
    board_->reset();
    resampler_->clear();
    audio_.clear();
}

void Namco22Core::setInput(int port, uint32_t state) {
    if (port >= 0 && port < 3) board_->io.players[static_cast<size_t>(port)] = state;
}

std::optional<std::vector<uint8_t>> Namco22Core::batteryRAM() const {
    return std::vector<uint8_t>(board_->eeprom.begin(), board_->eeprom.end());
}

void Namco22Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (data && data->size() == board_->eeprom.size()) std::copy(data->begin(), data->end(), board_->eeprom.begin());
}

std::optional<std::vector<uint8_t>> Namco22Core::saveState() {
    StateWriter w;
    w.data.reserve(2500000);
    w.header("Namco22", 1);
    w.u32(setIdentity(board_->roms->set.name));
    board_->save(w);
    resampler_->save(w);
    return std::move(w.data);
}

bool Namco22Core::loadState(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("Namco22", 1)) {
        stateError_ = "not a System 22 state";
        return false;
    }
    if (r.u32() != setIdentity(board_->roms->set.name) || !r.ok()) {
        stateError_ = "the state is of another set";
        return false;
    }
    // The resampler's record is tried on a spare first, so nothing is applied unless
    // every part of the stream is good.
    auto spare = std::make_unique<PCMResampler>(kSoundRate, 48000.0, 8192);
    auto tail = [&](StateReader& rest) {
        spare->load(rest);
        return rest.ok();
    };
    if (!board_->load(r, &stateError_, tail)) return false;
    resampler_ = std::move(spare);
    audio_.clear();
    stateError_.clear();
    return true;
}

void Namco22Core::setStick(int port, double x, double y) {
    if (port == 0) board_->io.stick = {x, y};
}

void Namco22Core::setRightStick(int port, double x, double y) {
    if (port == 0) board_->io.rightStick = {x, y};
}

void Namco22Core::setTriggers(int port, double left, double right) {
    if (port == 0) board_->io.triggers = {left, right};
}

void Namco22Core::gunAim(std::optional<double> x, std::optional<double> y) {
    if (x && y)
        board_->io.gunAim = Namco22IO::Axis{*x / width_, *y / height_};
    else
        board_->io.gunAim.reset();
}

void Namco22Core::gunButtons(bool trigger, bool reload) {
    board_->io.gunTrigger = trigger;
    board_->io.gunReload = reload;
}

}  // namespace vantile::namco22
