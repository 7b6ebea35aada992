#pragma once
// What the achievement overlay shows, without drawing: the unlock card's header and
// colour, its fade, and the message line's lifetime (cleared 5 s after it last
// changed, unless it changed again meanwhile). Main thread only.

#include "app/session/GameSession.hpp"
#include "app/session/PlayLook.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantile::session {

class AchievementOverlayModel {
public:
    // Runs a task on the main thread after a delay in seconds.
    using PostAfter = std::function<void(double, std::function<void()>)>;
    static constexpr double kLineSeconds = 5.0;
    static constexpr double kFadeSeconds = 0.2;

    // The line the session holds now starts no timer; only later changes do.
    explicit AchievementOverlayModel(std::shared_ptr<GameSession> session, PostAfter postAfter = nullptr);

    // Once per drawn frame, `now` in seconds: notices a new line and the card's changes.
    void update(double now);

    // The card to draw (the shown pop-up, or the one fading out) and its opacity.
    struct Card {
        RAAchievementPopup popup;
        float opacity;
    };
    std::optional<Card> card() const;
    // The card is fading in or out (as of the last update).
    bool fading() const;
    const std::string& line() const { return session_->achievementLine(); }

    static std::string header(const RAAchievementPopup& popup);
    static uint32_t accent(const RAAchievementPopup& popup, Look look);

private:
    std::shared_ptr<GameSession> session_;
    PostAfter postAfter_;
    std::string seenLine_;
    std::optional<RAAchievementPopup> shown_;    // the session's pop-up as last seen
    std::optional<RAAchievementPopup> leaving_;  // fading out
    double changedAt_ = -1;
    double now_ = 0;
};

}  // namespace vantile::session
