// Keeps the tests away from the user's own settings, documents, data and keyring, and off
// real audio devices. Runs before any test, as a static initialiser.
#include "emukit/testing/ProcessFolder.hpp"

#include <cstdlib>

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-ra-tests-"};
    TestEnvironment() {
        folder.holdUserFolders();
        setenv("VANTILE_RA_NO_KEYCHAIN", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
} environment;
}  // namespace
