// Keeps the window tests away from the user's own settings, documents and caches: the
// games they start keep checkpoints and battery saves there. Runs before any test, as a
// static initialiser.
#include "emukit/testing/ProcessFolder.hpp"

namespace {
struct TestEnvironment {
    vantile::test::ProcessFolder folder{"vantile-session-ui-tests-"};
    TestEnvironment() { folder.holdUserFolders(); }
} environment;
}  // namespace
