/*
 * Builds the inputs a metadata test feeds to the client: a configuration, canned picture replies,
 * game records and a replaced secret store. The functions return independent values; KeychainScope
 * alone changes shared state, for as long as it lives.
 */
#pragma once
// Shared set-up of the metadata tests: the loopback server, a ScreenScraper client
// aimed at it, an in-memory keychain and pictures made on the spot.

#include "app/library/Game.hpp"
#include "app/library/ScreenScraper.hpp"
#include "app/library/tests/FakeServer.hpp"
#include "emukit/PNG.hpp"
#include "platform/Keychain.hpp"

#include <memory>

namespace vantile::library::libtest {

inline ScreenScraperConfig loopbackConfig(const FakeServer& server) {
    ScreenScraperConfig c;
    c.devID = "devid";
    c.devPassword = "devpw";
    c.apiHost = server.host();
    c.timeout = 2;
    c.listTimeout = 2;
    return c;
}

inline std::string pngBytes(int w, int h, uint8_t shade = 0x80) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, shade);
    // The fill also shaded the alpha bytes, so every fourth one (3, 7, 11...) is set back to
    // opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto png = PNG::encodeRGBA(rgba.data(), w, h);
    return std::string(png.begin(), png.end());
}

inline Reply picture(int w, int h) { return Reply{200, pngBytes(w, h), 0, {}, true}; }

inline Game game(const std::string& system, const std::string& path, std::optional<std::string> canonical = {}) {
    Game g;
    g.systemID = system;
    g.path = path;
    g.id = system + "/" + path;
    auto slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cuts at the last dot alone: "a/b.p8.png" gives "b.p8". Without a dot the whole name is kept.
    g.title = file.substr(0, file.find_last_of('.'));
    g.canonical = std::move(canonical);
    g.identified = true;
    return g;
}

struct KeychainScope {
    platform::MemorySecretStore store;
    KeychainScope() { platform::Keychain::use(&store); }
    // This body runs before the store member is destroyed, so the keychain is not left with a
    // pointer to a dead store.
    ~KeychainScope() { platform::Keychain::use(nullptr); }
};

}  // namespace vantile::library::libtest
