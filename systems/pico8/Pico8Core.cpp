/*
 * Adapts the pico8host console to the emulator core interface: runFrame feeds it pads and pointer,
 * ticks it, then collects pixels, sound and changed battery data. The core owns one host handle at
 * a time, and reset swaps it for another opened from the kept cartridge bytes. Before a state is
 * saved or loaded, the host is given a key that comes from a provider or from a file in the
 * configuration folder. The provider and folder settings are shared by the whole process under one
 * mutex.
 */
#include "systems/pico8/Pico8Core.hpp"

#include "emukit/EmulatorError.hpp"
#include "systems/pico8/Host.hpp"
#include "systems/pico8/LuaScript.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace vantile::p8 {

namespace {

constexpr size_t kKeySize = 32;
constexpr const char* kKeyFile = "pico8-state.key";

struct KeyPlace {
    std::mutex lock;
    StateKeyProvider provider;
    std::optional<std::filesystem::path> folder;
};
// The local static is built on the first call, so the setters work even during static
// initialisation elsewhere.
KeyPlace& keyPlace() {
    static KeyPlace p;
    return p;
}

// An empty variable counts as unset; with neither usable, the path is relative to the working
// directory.
std::filesystem::path configFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vantile";
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config" / "vantile";
    return std::filesystem::path(".config") / "vantile";
}

bool randomBytes(uint8_t* out, size_t n) {
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so each pass continues where the last one
    // stopped.
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Reads the key file, or makes it when there is none. A file that is not a regular
// file of exactly 32 bytes readable by its owner alone is not used.
std::optional<std::vector<uint8_t>> fileKey(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path path = folder / kKeyFile;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::vector<uint8_t> key(kKeySize);
        if (!randomBytes(key.data(), key.size())) return std::nullopt;
        // O_EXCL lets just one creator succeed, so two cores starting together cannot overwrite
        // each other's key.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another core made it meanwhile: read that one.
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return std::nullopt;
        } else {
            bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size());
            // The key is returned only after both the full write and the sync succeed; otherwise
            // the file is removed, so that a partial key does not block later lookups.
            ok = ::fsync(fd) == 0 && ok;
            ::close(fd);
            if (!ok) {
                ::unlink(path.c_str());
                return std::nullopt;
            }
            return key;
        }
    }
    struct stat st {};
    std::vector<uint8_t> key(kKeySize);
    // fstat looks at the open descriptor, not the path, so the file checked is the file read. 077
    // covers the group and other permissions: mode 0600 passes, 0640 does not.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_size == off_t(kKeySize) &&
              ::read(fd, key.data(), key.size()) == ssize_t(key.size());
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}


// Never returns 0: a zero draw is repeated, and the rand fallback sets the lowest bit.
uint32_t freshSeed() {
    uint32_t s = 0;
    while (s == 0)
        if (!randomBytes(reinterpret_cast<uint8_t*>(&s), sizeof s)) s = uint32_t(std::rand()) | 1u;
    return s;
}

// Only s is lowered, so tail must be given in lower case.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(uint8_t(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// NaN becomes 0 and infinities go to the nearer edge. Clamping comes before the cast because
// converting an out-of-range double to int is undefined. 12.9 gives 12, -0.5 gives 0.
int clampPixel(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? 127 : 0);
    return int(std::clamp(std::floor(v), 0.0, 127.0));
}

}  // namespace

void setStateKeyProvider(StateKeyProvider provider) {
    std::lock_guard<std::mutex> g(keyPlace().lock);
    keyPlace().provider = std::move(provider);
}

void setStateKeyFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard<std::mutex> g(keyPlace().lock);
    keyPlace().folder = std::move(folder);
}

std::optional<std::vector<uint8_t>> currentStateKey() {
    StateKeyProvider provider;
    std::filesystem::path folder;
    {
        // Copies are taken under the lock and used after its release, so a provider may itself
        // call the setters without deadlock.
        std::lock_guard<std::mutex> g(keyPlace().lock);
        provider = keyPlace().provider;
        folder = keyPlace().folder ? *keyPlace().folder : configFolder();
    }
    // A provider that returns nothing or an empty key falls through to the key file.
    if (provider)
        if (auto key = provider(); key && !key->empty()) return key;
    return fileKey(folder);
}

std::optional<uint32_t> Pico8Switches::parseSeed(const char* text) {
    if (!text || !*text) return std::nullopt;
    const char* p = text;
    bool minus = false;
    if (*p == '+' || *p == '-') minus = *p++ == '-';
    if (!*p) return std::nullopt;
    uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        v = v * 10 + uint64_t(*p - '0');
        // Checking after every digit keeps v below 2^32 before the next multiplication, so even a
        // very long text cannot wrap the 64-bit value.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // "-0" is accepted as 0, while "-1" is refused.
    if (minus && v != 0) return std::nullopt;
    return uint32_t(v);
}

Pico8Switches Pico8Switches::get() {
    Pico8Switches v;
    v.seed = parseSeed(std::getenv("PICO8_SEED"));
    return v;
}

// The order of the two suffixes matters: "carts/demo.p8.png" loses the folder, then ".png", then
// ".p8", leaving "demo".
std::string Pico8Core::titleOf(const std::string& name) {
    std::string t = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    if (endsWithNoCase(t, ".png")) t.resize(t.size() - 4);
    if (endsWithNoCase(t, ".p8")) t.resize(t.size() - 3);
    return t;
}

// The pad and the console number the directions differently: pad 9 (up and right, bits 0 and 3)
// becomes 6 (bits 2 and 1).
uint32_t Pico8Core::buttonMask(uint32_t pad, uint32_t console) {
    uint32_t m = 0;
    if (pad & (1u << 2)) m |= 1u << 0;  // left
    if (pad & (1u << 3)) m |= 1u << 1;  // right
    if (pad & (1u << 0)) m |= 1u << 2;  // up
    if (pad & (1u << 1)) m |= 1u << 3;  // down
    if (pad & (1u << 4)) m |= 1u << 4;  // O
    if (pad & (1u << 5)) m |= 1u << 5;  // X
    if (console & 1u) m |= 1u << 6;     // pause
    return m;
}

pico8host* Pico8Core::open(const std::vector<uint8_t>& cart) {
    pico8host_set_script_factory(pico8::make_lua_script);
    auto seed = Pico8Switches::get().seed;
    return pico8host_open(cart.data(), cart.size(), seed ? *seed : freshSeed());
}

Pico8Core::Pico8Core(const std::vector<uint8_t>& cart, const std::string& name) : title_(titleOf(name)), cart_(cart) {
    host_ = open(cart_);
    if (!host_) throw EmulatorError::unsupportedROM(name + " is not a PICO-8 cart Vantile can read.");
}

Pico8Core::~Pico8Core() { pico8host_close(host_); }

void Pico8Core::runFrame() {
    pico8host_buttons(host_, 0, buttonMask(pads_[0], console_));
    pico8host_buttons(host_, 1, buttonMask(pads_[1], 0));
    // A press and release that both arrive between two frames still reach the game, as button down
    // for one frame.
    int buttons = mouseDown_ || mousePressUnseen_ ? 1 : 0;
    mousePressUnseen_ = false;
    pico8host_mouse(host_, mouseX_, mouseY_, buttons);
    pico8host_tick(host_);
    pico8host_render(host_, pixels_.data());
    size_t n = pico8host_audio(host_, sound_.data(), sound_.size());
    for (size_t i = 0; i < n; ++i) {
        float s = float(sound_[i]) / 32768.0f;
        resampler_.push(s, s);
    }
    resampler_.drain(audio_);
    std::array<uint8_t, 256> probe{};
    size_t changed = pico8host_battery_changed(host_, probe.data(), probe.size());
    // This copy outlives the host, so reset can give it to the next one.
    if (changed >= 1) battery_ = std::vector<uint8_t>(probe.begin(), probe.begin() + long(changed));
}

// The new host is opened before the old one is closed, so a failed open leaves the current game
// running.
void Pico8Core::reset() {
    pico8host* fresh = open(cart_);
    if (!fresh) return;
    pico8host_close(host_);
    host_ = fresh;
    if (battery_) pico8host_set_battery(host_, battery_->data(), battery_->size());
    resampler_.clear();
    audio_.clear();
}

void Pico8Core::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) pads_[port] = state;
    else if (port == 2) console_ = state;
}

int Pico8Core::readAudio(int16_t* into, int maxFrames) { return int(audio_.read(into, maxFrames)); }

void Pico8Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data || data->size() != 256) return;
    battery_ = std::move(data);
    pico8host_set_battery(host_, battery_->data(), battery_->size());
}

// The key is looked up at the first state the core saves or loads (a game played
// without states never makes the file) and kept: the rewind buffer saves often.
void Pico8Core::installKey() {
    // keyLooked_ records the attempt, not its success, so a failed lookup is not repeated at every
    // save.
    if (!keyLooked_) {
        key_ = currentStateKey();
        keyLooked_ = true;
    }
    if (key_) pico8host_set_state_key(key_->data(), key_->size());
    else pico8host_set_state_key(nullptr, 0);
}

std::optional<std::vector<uint8_t>> Pico8Core::saveState() {
    installKey();
    uint8_t* buffer = nullptr;
    size_t n = pico8host_save_state(host_, &buffer);
    if (n == 0 || !buffer) {
        pico8host_free(buffer);
        return std::nullopt;
    }
    // The bytes are copied out first because the buffer goes back to the host on the next line.
    std::vector<uint8_t> out(buffer, buffer + n);
    pico8host_free(buffer);
    return out;
}

bool Pico8Core::loadState(const std::vector<uint8_t>& state) {
    installKey();
    if (!pico8host_load_state(host_, state.data(), state.size())) return false;
    // Redrawing here puts the restored screen in pixels_ before another frame runs; sound still
    // queued from before the load is dropped.
    pico8host_render(host_, pixels_.data());
    resampler_.clear();
    audio_.clear();
    return true;
}

void Pico8Core::pointerEvent(double x, double y, bool isDown) {
    mouseX_ = clampPixel(x);
    mouseY_ = clampPixel(y);
    // Only a change from up to down sets the flag; moving with the button held does not.
    if (isDown && !mouseDown_) mousePressUnseen_ = true;
    mouseDown_ = isDown;
}

std::unique_ptr<EmulatorCore> makePico8Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext&) {
    return std::make_unique<Pico8Core>(rom, name);
}

}  // namespace vantile::p8
