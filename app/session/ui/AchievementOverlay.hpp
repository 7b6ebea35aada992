#pragma once
// Achievement feedback over the running game: the unlock card at the top centre and
// the message banner under it (or in its place). Follows the session's pop-up and
// line; takes no touches.

#include "app/session/AchievementOverlayModel.hpp"
#include "app/session/ui/PlayDrawing.hpp"
#include "app/session/ui/ScreenLayer.hpp"

#include <functional>
#include <memory>

namespace vantile::session {

class GameScreen;

class AchievementOverlay : public ScreenLayer {
public:
    // `clock`: seconds for the card's fade (the media clock when not given).
    AchievementOverlay(std::shared_ptr<GameSession> session, float topInset,
                       AchievementOverlayModel::PostAfter postAfter = nullptr, std::function<double()> clock = nullptr);
    void draw(const ScreenFrame& frame) override;
    bool animating() const override { return model_.fading() || (model_.card() && drawing::badgesLoading()); }

    AchievementOverlayModel& model() { return model_; }
    float topInset;  // points kept clear at the top; negative: the frame's top inset

private:
    AchievementOverlayModel model_;
    std::function<double()> clock_;
};

std::unique_ptr<ScreenLayer> makeAchievementOverlay(GameScreen& screen);

}  // namespace vantile::session
