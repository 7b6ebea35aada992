/*
 * Draws the unlock card and the message banner for each frame, straight onto ImGui's background
 * draw list. Each draw first advances the model to the current clock time, then reads the card and
 * the line from it. Text is fitted, wrapped and measured before a box is drawn, because the box
 * takes its size from the text. A running y position links the two parts, so the banner sits under
 * the card or takes its place.
 */
#include "app/session/ui/AchievementOverlay.hpp"

#include "app/session/PlayLook.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/PlayDrawing.hpp"
#include "platform/Clock.hpp"

#include <algorithm>

namespace vantile::session {

using namespace drawing;

AchievementOverlay::AchievementOverlay(std::shared_ptr<GameSession> session, float inset,
                                       AchievementOverlayModel::PostAfter postAfter, std::function<double()> clock)
    : topInset(inset), model_(std::move(session), std::move(postAfter)), clock_(std::move(clock)) {
    // An empty function would throw when called in draw, so the media clock fills the gap.
    if (!clock_) clock_ = platform::mediaTime;
}

void AchievementOverlay::draw(const ScreenFrame& frame) {
    model_.update(clock_());
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    LookColours look = lookColours(currentLook());
    const float W = frame.width;
    // A negative inset follows the screen's top safe-area inset.
    float y = (topInset < 0 ? frame.insets.top : topInset) + 14;

    if (auto card = model_.card()) {
        const auto& p = card->popup;
        float a = card->opacity;
        ImU32 accent = colour(AchievementOverlayModel::accent(p, currentLook()), a);
        std::string header = AchievementOverlayModel::header(p);
        // Width left for text: 24 for the screen margins, 12 left padding, 56 badge, 12 gap and 18
        // right padding. A 390-point screen leaves 268.
        float room = std::max(60.0f, W - 24 - 12 - 56 - 12 - 18);
        std::string title = fitted(p.title, 16, room);
        auto lines = p.text.empty() ? std::vector<std::string>{} : wrapped(p.text, 13, room, 2);
        float textW = std::max(textSize(header, 12).x, textSize(title, 16).x);
        for (const auto& l : lines) textW = std::max(textW, textSize(l, 13).x);
        // These heights must match the steps of ty below. Two text lines give 36 + 34 = 70 and a
        // card 90 high; with none, the 56-point badge decides and the card is 76 high.
        float columnH = 15 + 1 + 20 + lines.size() * (16.0f + 1);
        float cardW = std::max(300.0f, 12 + 56 + 12 + textW + 18);
        float cardH = 10 + std::max(56.0f, columnH) + 10;
        ImVec2 min((W - cardW) / 2, y), max(min.x + cardW, y + cardH);
        dl->AddRectFilled(min, max, colour(kPanelGround, 0.94f * a), 14);
        dl->AddRect(min, max, accent, 14, 0, 2);
        float mid = y + cardH / 2;
        ImVec2 b(min.x + 12, mid - 28);
        badge(dl, b, 56, p.badgeURL, a);
        float tx = b.x + 56 + 12, ty = mid - columnH / 2;
        text(dl, header, ImVec2(tx, ty), 12, accent, true);
        ty += 15 + 1;
        text(dl, title, ImVec2(tx, ty), 16, white(a), true);
        ty += 20 + 1;
        for (const auto& l : lines) {
            text(dl, l, ImVec2(tx, ty), 13, colour(look.secondaryText, a));
            ty += 17;
        }
        // Moves the banner 8 points below the card; without a card, y stays at the top inset.
        y = max.y + 8;
    }

    const std::string& line = model_.line();
    if (!line.empty()) {
        float room = std::max(40.0f, W - 24 - 36);
        auto lines = wrapped(line, 14, room, 8);
        float textW = 0;
        for (const auto& l : lines) textW = std::max(textW, textSize(l, 14).x);
        // The 36 is 18 points of padding on each side, the 18 is 9 above and below. Three lines
        // give a height of 69.
        float bw = textW + 36, bh = lines.size() * 17.0f + 18;
        ImVec2 min((W - bw) / 2, y), max(min.x + bw, y + bh);
        dl->AddRectFilled(min, max, colour(kPanelGround, 0.95f), 16);
        float ty = y + 9;
        for (const auto& l : lines) {
            text(dl, l, ImVec2((W - textSize(l, 14).x) / 2, ty), 14, white());
            ty += 17;
        }
    }
}

std::unique_ptr<ScreenLayer> makeAchievementOverlay(GameScreen& screen) {
    // The inset of -1 makes draw read the safe area from each frame, so a changed inset is
    // followed.
    return std::make_unique<AchievementOverlay>(screen.sessionPointer(), -1.0f);
}

}  // namespace vantile::session
