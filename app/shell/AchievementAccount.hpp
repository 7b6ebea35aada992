#pragma once
// What the shell asks of the achievement account: its sign-in state, the stored
// user, signing in and out, and restoring a stored sign-in at start. The app's one
// talks to the RetroAchievements service; tests use a fake.

#include <functional>
#include <optional>
#include <string>

namespace vantile::shell {

class AchievementAccount {
public:
    enum class State { signedOut, signingIn, signedIn, failed, expired };

    virtual ~AchievementAccount() = default;
    virtual State state() const = 0;
    // The complete sentence of a failed sign-in (empty otherwise).
    virtual std::string failure() const = 0;
    // The user of the stored login, when one is stored.
    virtual std::optional<std::string> storedUser() const = 0;
    // Returns at once; the outcome shows in state().
    virtual void signIn(const std::string& user, const std::string& password) = 0;
    virtual void signOut() = 0;
    virtual void restore() = 0;
};

// The app's account over the RetroAchievements service.
AchievementAccount& retroAchievementsAccount();

}  // namespace vantile::shell
