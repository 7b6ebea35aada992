// The removal of scratch folders that ended processes left behind.
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended (started, waited for and reaped).
pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(ProcessFolder, FoldersOfEndedProcessesAreRemovedOthersKept) {
    vantile::test::ProcessFolder scratch("vantile-process-folder-test-");
    const fs::path where = scratch.path();
    const std::string prefix = "vantile-ld-fuzz-";
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    const fs::path left = where / (prefix + std::to_string(ended));
    fs::create_directories(left / "lair.laserdisc" / "video");
    std::ofstream(left / "lair.laserdisc" / "lair.txt") << "video\n";
    // Kept: this process's own, a running one's (the parent), other names.
    const fs::path kept[] = {where / (prefix + std::to_string(getpid())), where / (prefix + std::to_string(getppid())),
                             where / (prefix + "notanid"), where / (prefix), where / ("other-" + std::to_string(ended))};
    for (const auto& k : kept) fs::create_directories(k);

    EXPECT_EQ(vantile::test::removeFoldersOfEndedProcesses(where, prefix), 1);
    EXPECT_FALSE(fs::exists(left));
    for (const auto& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
    EXPECT_EQ(vantile::test::removeFoldersOfEndedProcesses(where, prefix), 0);  // nothing more
    EXPECT_EQ(vantile::test::removeFoldersOfEndedProcesses(where / "absent", prefix), 0);
}

}  // namespace
