#include "app/shell/AchievementAccount.hpp"

#include "app/achievements/RetroAchievements.hpp"

namespace vantile::shell {

namespace {

class RetroAchievementsAccount final : public AchievementAccount {
public:
    using Service = ::achievements::RetroAchievementsService;

    State state() const override {
        auto s = Service::shared().state();
        if (std::holds_alternative<Service::SignedIn>(s)) return State::signedIn;
        if (std::holds_alternative<Service::Failed>(s)) return State::failed;
        if (std::holds_alternative<Service::Expired>(s)) return State::expired;
        if (std::holds_alternative<Service::SigningIn>(s)) return State::signingIn;
        return State::signedOut;
    }
    std::string failure() const override {
        auto s = Service::shared().state();
        if (const auto* f = std::get_if<Service::Failed>(&s)) return f->text;
        return "";
    }
    std::optional<std::string> storedUser() const override {
        if (auto c = Service::shared().credentials()) return c->username;
        return std::nullopt;
    }
    void signIn(const std::string& user, const std::string& password) override { Service::shared().signIn(user, password); }
    void signOut() override { Service::shared().signOut(); }
    void restore() override { Service::shared().restore(); }
};

}  // namespace

AchievementAccount& retroAchievementsAccount() {
    static RetroAchievementsAccount account;
    return account;
}

}  // namespace vantile::shell
