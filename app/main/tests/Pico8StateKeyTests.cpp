#include "app/main/VantileApp.hpp"
#include "platform/Keychain.hpp"

#include <gtest/gtest.h>

using namespace vantile;

// The key is made once in the keychain and read back the same; a keychain that cannot
// store or holds something else gives none (the core then falls back to its key file).
TEST(Pico8StateKey, MadeOnceInTheKeychainAndRefusedWhenItCannotBeKept) {
    platform::MemorySecretStore store;
    platform::Keychain::use(&store);
    auto first = app::pico8StateKey();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32u);
    auto stored = store.get("PICO-8 State Key");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 64u);
    EXPECT_EQ(app::pico8StateKey(), first);

    store.set(std::string("not a key"), "PICO-8 State Key");
    EXPECT_FALSE(app::pico8StateKey().has_value());
    EXPECT_EQ(store.get("PICO-8 State Key"), std::optional<std::string>("not a key"));  // left alone

    platform::MemorySecretStore locked;
    locked.unavailable = "no secret service";
    platform::Keychain::use(&locked);
    EXPECT_FALSE(app::pico8StateKey().has_value());
    platform::Keychain::use(nullptr);
}
