// Keeps the tests away from the user's own settings, documents and devices. Runs
// before any test, as a static initialiser.
#include <SDL2/SDL.h>

#include "emukit/testing/ProcessFolder.hpp"

#include <cstdlib>

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-shell-tests-"};
    TestEnvironment() {
        folder.holdUserFolders();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // The games the tests start open SDL's sound; it is closed before the leak check.
    ~TestEnvironment() { SDL_Quit(); }
} environment;
}  // namespace

// SDL keeps a little per-thread error state for each thread that called it (the games'
// emulation threads) and never frees it: not this program's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2"; }
