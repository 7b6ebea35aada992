// Keeps the tests away from the user's own settings, documents, data and keyring, and off
// real audio devices. Runs before any test, as a static initialiser.
#include "emukit/testing/ProcessFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-ra-tests-"};
    TestEnvironment() {
        const auto& root = folder.path();
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("VANTILE_DOCUMENTS", (root / "documents").c_str(), 1);
        setenv("VANTILE_RA_NO_KEYCHAIN", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
} environment;
}  // namespace
