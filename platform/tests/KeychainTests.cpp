#include "platform/Keychain.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantile::platform {
namespace {

void checkStore(SecretStore& store) {
    store.set("alice", "Test User");
    store.set("secret", "Test Password");
    EXPECT_EQ(store.get("Test User"), "alice");
    store.set("bob", "Test User");
    EXPECT_EQ(store.get("Test User"), "bob");
    store.set("", "Test User");
    EXPECT_FALSE(store.get("Test User"));
    EXPECT_EQ(store.get("Test Password"), "secret");  // accounts are independent
    store.set(std::nullopt, "Test Password");
    EXPECT_FALSE(store.get("Test Password"));
}

TEST(Keychain, MemoryStoreBehindTheTwoCalls) {
    MemorySecretStore memory;
    checkStore(memory);
    Keychain::use(&memory);
    Keychain::set("x", "ScreenScraper User");
    EXPECT_EQ(Keychain::get("ScreenScraper User"), "x");
    Keychain::use(nullptr);
}

// Runs inside a private D-Bus session with an unlocked gnome-keyring (see below).
TEST(Keychain, SecretServiceChild) {
    if (!std::getenv("VANTILE_KEYCHAIN_CHILD")) GTEST_SKIP() << "runs only inside the keyring session";
    SecretServiceStore store("org.vantile.Tests");
    checkStore(store);
}

TEST(Keychain, SecretServiceInPrivateSession) {
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null && "
                    "command -v gdbus >/dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or gdbus missing";
    // The daemon's sockets want a local file system: its home is made under /tmp rather than in the
    // program's temporary folder, which sits in the build tree and may be on a mount without sockets.
    char dir[] = "/tmp/vantile-keyring-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::filesystem::path home = dir;
    std::filesystem::create_directories(home / ".local/share/keyrings");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The child waits for the daemon to own the service's name, so that no call of the store starts
    // a second, locked daemon through bus activation; 77 says the daemon never came.
    std::string log = home.string() + "/log";
    std::string cmd = "HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/.local/share' XDG_RUNTIME_DIR='" +
                      home.string() + "/run' VANTILE_KEYCHAIN_CHILD=1 dbus-run-session -- sh -c "
                      "'printf test | gnome-keyring-daemon --unlock --components=secrets || exit 77; "
                      "gdbus wait --session --timeout 120 org.freedesktop.secrets || exit 77; "
                      "exec \"" + std::string(self) + "\" --gtest_filter=Keychain.SecretServiceChild' >'" + log + "' 2>&1";
    // The child runs one test of this program: a shard number handed down would leave it none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    int rc = std::system(cmd.c_str());
    std::string output;
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
        char buf[4096];
        for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) output.append(buf, got);
        std::fclose(f);
    }
    // The keyring daemon leaves when its bus does, but may still be writing its cache for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        if (!ec) break;
        usleep(100000);
    }
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77)
        GTEST_SKIP() << "the keyring daemon did not start its secret service here:\n" << output;
    EXPECT_EQ(rc, 0) << output;
}

TEST(Keychain, NoSecretServiceStoresNothing) {
    // With no session bus at all, lookups give none and a store says why it kept nothing.
    std::string cmd;
    if (!std::getenv("VANTILE_KEYCHAIN_NOBUS")) {
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        cmd = "env -u DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent VANTILE_KEYCHAIN_NOBUS=1 \"" +
              std::string(self) + "\" --gtest_filter=Keychain.NoSecretServiceStoresNothing >/dev/null 2>&1";
        // The child runs one test of this program: a shard number handed down would leave it none.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return;
    }
    SecretServiceStore store("org.vantile.Tests");
    EXPECT_NE(store.set("value", "Account"), "");
    EXPECT_FALSE(store.get("Account"));
    EXPECT_EQ(store.set(std::nullopt, "Account"), "") << "removing nothing is no failure";
}

}  // namespace
}  // namespace vantile::platform
