/*
 * Turns the command line into either a printed message or a running shell, and supplies the key
 * for PICO-8 states. The key function is handed over as a callback; it reads the stored text first
 * and makes a random key only when nothing is stored.
 */
#include "app/main/VantileApp.hpp"

#include "emulation/Emulation.hpp"
#include "platform/Keychain.hpp"

#include <sys/random.h>

#include <cstdio>

namespace vantile::app {

namespace {
constexpr const char* pico8KeyAccount = "PICO-8 State Key";
}  // namespace

// Stored as 64 hex digits; anything else in the item is left alone and not used.
std::optional<std::vector<uint8_t>> pico8StateKey() {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Upper-case digits are refused too, as the writer below produces lower case only.
        return -1;
    };
    if (auto stored = platform::Keychain::get(pico8KeyAccount)) {
        // Returning here keeps an unusable item from reaching the code below, which would
        // overwrite it.
        if (stored->size() != 64) return std::nullopt;
        std::vector<uint8_t> key(32);
        for (size_t i = 0; i < key.size(); ++i) {
            int hi = hexValue((*stored)[2 * i]), lo = hexValue((*stored)[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // The first digit is the high half: "1f" gives 1 << 4 | 15 = 31.
            key[i] = uint8_t(hi << 4 | lo);
        }
        return key;
    }
    std::vector<uint8_t> key(32);
    if (getrandom(key.data(), key.size(), 0) != ssize_t(key.size())) return std::nullopt;
    std::string text;
    for (uint8_t b : key) {
        static const char digits[] = "0123456789abcdef";
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    // A non-empty result means the store failed. The key is then withheld, because the next call
    // would make a different one.
    if (!platform::Keychain::set(text, pico8KeyAccount).empty()) return std::nullopt;
    return key;
}

int run(const std::vector<std::string>& commandLine) {
    auto parsed = shell::ui::parseShellArguments(commandLine);
    if (auto* text = std::get_if<std::string>(&parsed)) {
        // The parser returns text for help as well as for errors; only the usage text itself
        // counts as help.
        bool help = *text == shell::ui::shellUsage();
        std::fprintf(stderr, help ? "%s" : "vantile: %s\n", text->c_str());
        if (!help) std::fprintf(stderr, "%s", shell::ui::shellUsage().c_str());
        return help ? 0 : 2;
    }
    Emulation::setPico8StateKeyProvider(pico8StateKey);
    return shell::ui::runShell(std::get<shell::ui::ShellOptions>(parsed));
}

}  // namespace vantile::app
