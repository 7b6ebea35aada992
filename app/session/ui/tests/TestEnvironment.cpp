// Keeps the window tests away from the user's own settings, documents and caches: the
// games they start keep checkpoints and battery saves there. Runs before any test, as a
// static initialiser.
#include "emukit/testing/ProcessFolder.hpp"

#include <cstdlib>

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-session-ui-tests-"};
    TestEnvironment() {
        const auto& root = folder.path();
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("VANTILE_DOCUMENTS", (root / "documents").c_str(), 1);
    }
} environment;
}  // namespace
