// Keeps the tests away from the user's own settings, documents and sound device. Runs
// before any test, as a static initialiser.
#include "emukit/testing/ProcessFolder.hpp"

#include <cstdlib>

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-shell-ui-tests-"};
    TestEnvironment() {
        folder.holdUserFolders();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
} environment;
}  // namespace
