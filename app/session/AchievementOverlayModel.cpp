/*
 * Turns the session's achievement line and pop-up into what a frame should show, by comparing them
 * with the copies kept from the last update. update() has to run before card() and fading(), which
 * work from the time and pop-ups it stored. A changed line schedules its own clearing; a changed
 * pop-up id starts a fade.
 */
#include "app/session/AchievementOverlayModel.hpp"

#include "platform/Threads.hpp"

#include <algorithm>

namespace vantile::session {

AchievementOverlayModel::AchievementOverlayModel(std::shared_ptr<GameSession> session, PostAfter postAfter)
    : session_(std::move(session)), postAfter_(std::move(postAfter)) {
    if (!postAfter_)
        postAfter_ = [](double seconds, std::function<void()> task) {
            platform::mainExecutor().postAfter(seconds, std::move(task));
        };
    seenLine_ = session_->achievementLine();
    // changedAt_ is still negative, so a pop-up already present shows at full opacity without
    // fading in.
    shown_ = session_->achievementPopup();
}

void AchievementOverlayModel::update(double now) {
    now_ = now;
    const std::string& line = session_->achievementLine();
    if (line != seenLine_) {
        seenLine_ = line;
        if (!line.empty()) {
            // The job outlives the overlay and clears only the text that started it.
            std::weak_ptr<GameSession> weak = session_;
            postAfter_(kLineSeconds, [weak, text = line] {
                if (auto s = weak.lock()) s->clearAchievementLine(text);
            });
        }
    }
    const auto& popup = session_->achievementPopup();
    auto id = [](const std::optional<RAAchievementPopup>& p) { return p ? std::optional<int64_t>(p->id) : std::nullopt; };
    // Compares ids alone, so new contents under the same id neither restart the fade nor replace
    // the stored copy.
    if (id(popup) != id(shown_)) {
        leaving_ = shown_;
        shown_ = popup;
        changedAt_ = now;
    }
}

std::optional<AchievementOverlayModel::Card> AchievementOverlayModel::card() const {
    double t = changedAt_ < 0 ? 1.0 : std::clamp((now_ - changedAt_) / kFadeSeconds, 0.0, 1.0);
    // Halfway, at 0.1 s, t is 0.5 and eased is 0.75: an arriving card has opacity 0.75, a leaving
    // one 0.25.
    float eased = static_cast<float>(1.0 - (1.0 - t) * (1.0 - t));  // ease-out
    // When one card replaces another, the new one wins and the old is dropped without fading out.
    if (shown_) return Card{*shown_, eased};
    if (leaving_ && eased < 1.0f) return Card{*leaving_, 1.0f - eased};
    return std::nullopt;
}

bool AchievementOverlayModel::fading() const {
    return changedAt_ >= 0 && now_ - changedAt_ < kFadeSeconds && (shown_ || leaving_);
}

std::string AchievementOverlayModel::header(const RAAchievementPopup& popup) {
    std::string text = popup.isRare ? "Rare achievement unlocked" : "Achievement unlocked";
    if (popup.points >= 1) text += "  \u00B7  " + std::to_string(popup.points) + " points";
    return text;
}

uint32_t AchievementOverlayModel::accent(const RAAchievementPopup& popup, Look look) {
    return popup.isRare ? kRareAccent : lookColours(look).accent;
}

}  // namespace vantile::session
