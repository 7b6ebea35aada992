/*
 * Draws the in-game menu as a centred panel and turns commands, clicks and touches into calls on a
 * GameMenu, which holds the page, the selection and the items. draw() plays the queued commands,
 * measures the page, draws it and refills hits_, the list of rectangles and actions that tap()
 * searches until the next frame. Host callbacks that can end the view are queued in deferred_ and
 * run by runDeferred() as the last step of a pass. scroll_ is moved by the wheel and brought back
 * into range when a scrolling page is drawn.
 */
#include "app/session/ui/GameMenuView.hpp"

#include "app/session/PlayLook.hpp"
#include "app/session/ui/GameScreen.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

namespace vantile::session {

using namespace drawing;

namespace {
// A borrowed pointer, null until set. A view copies it when it is made, so a later change does not
// reach a menu that is already open.
MenuInput* sharedInput = nullptr;

constexpr float kContentMax = 316;
// The parts as drawCards() uses them: margin 7, picture 108, gap 5, caption 17, margin 7, together
// 144.
constexpr float kCardHeight = 7 + 108 + 5 + 17 + 7;

bool inside(const ImVec2& p, const ImVec2& min, const ImVec2& max) {
    // The right and bottom edges are excluded, so of two rectangles that share an edge just one
    // takes a point on it.
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
}
}  // namespace

void setAppMenuInput(MenuInput* input) { sharedInput = input; }
MenuInput* appMenuInput() { return sharedInput; }

GameMenuView::GameMenuView(std::shared_ptr<GameSession> session, GameMenu::Host host, GameMenu::Page first,
                           MenuInput* input)
    : input_(input) {
    // The host's callbacks can drop this view; they wait until it has finished its pass.
    auto defer = [this](std::function<void()>& callback) {
        // An empty callback stays empty, so a test for it inside the menu still gives the right
        // answer.
        if (!callback) return;
        // The queue receives the original callback f, not this wrapper, so a queued call needs
        // nothing from the view and can still run after the view is gone.
        callback = [this, f = callback] { deferred_.push_back(f); };
    };
    defer(host.resume);
    defer(host.quit);
    defer(host.keyboard);
    // The wrapping has to come before this, because the menu takes the host over. setControlsShown
    // and openManual are not wrapped and run at once.
    menu_ = std::make_unique<GameMenu>(std::move(session), std::move(host), first);
    menu_->onShow();
    if (input_)
        subscription_ = input_->subscribe([this](MenuCommand c) {
            if (input_->layer() == MenuInput::Layer::game) heard_.push_back(c);
        });
}

void GameMenuView::runDeferred() {
    // The list moves into a local variable, so it survives if a call destroys the view. A call
    // queued meanwhile waits for the next runDeferred().
    auto calls = std::move(deferred_);
    deferred_.clear();
    // After the first call this view may be gone: touch nothing of it from here on.
    for (auto& call : calls) call();
}

void GameMenuView::hear(MenuCommand command) {
    menu_->hear(command);
    runDeferred();
}

void GameMenuView::tap(float x, float y) {
    ImVec2 p(x, y);
    if (!inside(p, panelMin_, panelMax_)) {
        // A tap beside the panel means back, the same as the launch page's first card.
        menu_->back();
    } else {
        for (const auto& hit : hits_) {
            if (!inside(p, hit.min, hit.max)) continue;
            // Cards and tiles lie in the scrolled content: only their visible part counts.
            auto action = hit.action;
            action();
            // The first match ends the search, so where rectangles overlap the one added earlier
            // wins: page content comes before the buttons at the bottom.
            break;
        }
    }
    runDeferred();
}

bool GameMenuView::handleEvent(const SDL_Event& event, const ScreenFrame& frame) {
    switch (event.type) {
        case SDL_MOUSEBUTTONUP:
            // SDL can also report a touch as a mouse event with this id. Taking both would tap
            // twice, so touches are handled by the finger events alone.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return true;
            // A release counts only if this view saw the press. A button already held when the
            // menu opened therefore chooses nothing, and the exchange clears the mark for the next
            // click.
            if (std::exchange(mousePressed_, false))
                tap(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            return true;
        case SDL_FINGERUP:
            // Finger positions run from 0 to 1, so 0.5 on a frame 800 wide is x 400. Erasing the
            // id both checks that the finger went down here and forgets it.
            if (fingersDown_.erase(event.tfinger.fingerId)) tap(event.tfinger.x * frame.width, event.tfinger.y * frame.height);
            return true;
        case SDL_MOUSEWHEEL:
            // Rolling up gives a positive y and moves towards the top, 40 units a step. No limit
            // is applied here; the drawing of the page clamps the value.
            scroll_ -= static_cast<float>(event.wheel.y) * 40;
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT) mousePressed_ = true;
            return true;
        case SDL_FINGERDOWN:
            fingersDown_.insert(event.tfinger.fingerId);
            return true;
        case SDL_MOUSEMOTION:
        case SDL_FINGERMOTION:
            return true;  // the menu covers the whole screen
        default:
            return false;
    }
}

float GameMenuView::mainHeight(float width) const {
    int cols = std::max(menu_->mainColumns(), 1);
    // Rounds up to whole rows: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, so 3 * 98 + 2 * 12
    // = 318. The 98 and 12 must match those in drawMain().
    int rows = (static_cast<int>(menu_->items().size()) + cols - 1) / cols;
    (void)width;
    return rows * 98.0f + (rows - 1) * 12.0f;
}

void GameMenuView::drawMain(ImDrawList* dl, ImVec2 origin, float width) {
    auto items = menu_->items();
    int cols = std::max(menu_->mainColumns(), 1);
    // With width 676 and 4 columns a share would be (676 - 4 - 36) / 4 = 159, cut to 112. The grid
    // is then 484 wide and starts 96 in, which keeps it centred.
    float colW = std::clamp((width - 4 - 12.0f * (cols - 1)) / cols, 56.0f, 112.0f);
    float gridW = cols * colW + 12.0f * (cols - 1);
    float left = origin.x + (width - gridW) / 2;
    for (size_t i = 0; i < items.size(); ++i) {
        int row = static_cast<int>(i) / cols, col = static_cast<int>(i) % cols;
        ImVec2 min(left + col * (colW + 12), origin.y + row * (98.0f + 12));
        ImVec2 max(min.x + colW, min.y + 98);
        bool selected = static_cast<int>(i) == menu_->selection;
        if (selected) {
            // The selected tile grows by 2.5% on each side, 2.8 across at a width of 112, and its
            // tap area grows with it.
            float gx = colW * 0.025f, gy = 98 * 0.025f;
            min = ImVec2(min.x - gx, min.y - gy);
            max = ImVec2(max.x + gx, max.y + gy);
        }
        dl->AddRectFilled(min, max, white(selected ? 0.22f : 0.07f), 14);
        dl->AddRect(min, max, selected ? white() : white(0.12f), 14, 0, selected ? 2.5f : 1.0f);
        GameMenu::Item item = items[i];
        ImU32 ink = white(menu_->enabled(item) ? 1.0f : 0.35f);
        float size = 13;
        std::string label = menu_->label(item);
        float room = colW - 12;
        // Two lines at most, shrinking to 0.7 of the size before cutting.
        auto cut = [&](float at) {
            // A line ending in three dots is taken as the sign that wrapped() had to cut the
            // label.
            for (const auto& l : wrapped(label, at, room, 2))
                if (l.size() >= 3 && l.compare(l.size() - 3, 3, "...") == 0) return true;
            return false;
        };
        while (size > 13 * 0.7f && cut(size)) size -= 0.5f;
        auto lines = wrapped(label, size, room, 2);
        // Icon, gap and lines are centred as one block: two lines at size 13 make 26 + 8 + 30 =
        // 64, which leaves 17 above and below in a tile of 98.
        float blockH = 26 + 8 + lines.size() * (size + 2);
        float y = (min.y + max.y) / 2 - blockH / 2;
        float cx = (min.x + max.x) / 2;
        symbol(dl, GameMenu::symbol(item), ImVec2(cx, y + 13), 26, ink);
        y += 26 + 8;
        for (const auto& line : lines) {
            text(dl, line, ImVec2(cx - textSize(line, size).x / 2, y), size, ink, true);
            y += size + 2;
        }
        size_t index = i;
        hits_.push_back({min, max, [this, index, item] {
                             // The list is read again at the tap, as it may have changed since the
                             // tile was drawn. The item is found by value, and the selection falls
                             // back to 0 if it is gone.
                             auto now = menu_->items();
                             auto at = std::find(now.begin(), now.end(), item);
                             menu_->selection = at == now.end() ? 0 : static_cast<int>(at - now.begin());
                             (void)index;
                             menu_->choose(item);
                         }});
    }
}

float GameMenuView::cardsHeight(float width) const {
    (void)width;
    int cols = menu_->cardColumns();
    // The launch page has one cell more, for the Start Fresh card. With 4 cards in 3 columns that
    // makes 5 cells in 2 rows: 8 + 2 * 144 + 10 = 306.
    int count = static_cast<int>(menu_->cardList().size()) + (menu_->page == GameMenu::Page::launch ? 1 : 0);
    int rows = (count + cols - 1) / cols;
    return rows == 0 ? 0 : 8 + rows * kCardHeight + (rows - 1) * 10.0f;
}

void GameMenuView::drawCards(ImDrawList* dl, ImVec2 origin, float width, float visible) {
    auto cards = menu_->cardList();
    int cols = menu_->cardColumns();
    float colW = std::max(10.0f, (width - 8 - 10.0f * (cols - 1)) / cols);
    bool launch = menu_->page == GameMenu::Page::launch;
    int offset = launch ? 1 : 0;
    // Keep the selected card in view.
    if (menu_->selection >= 0 && menu_->selection < static_cast<int>(cards.size())) {
        // The selection counts cards while the grid counts cells, so on the launch page card 0
        // sits in cell 1.
        int row = (menu_->selection + offset) / cols;
        float top = 4 + row * (kCardHeight + 10), bottom = top + kCardHeight;
        if (top < scroll_) scroll_ = top;
        // Card 7 in 3 columns without the extra cell is in row 2, from 312 to 456. With 316
        // visible the scroll becomes 456 - 316 + 4 = 144, the bottom margin included. This runs
        // each frame, so the wheel cannot take the selected card out of view.
        if (bottom > scroll_ + visible) scroll_ = bottom - visible + 4;
    }
    // Comes after the step above and after any wheel movement. Content shorter than the visible
    // part has an upper limit of 0 and does not scroll.
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, cardsHeight(width) - visible));
    auto cell = [&](int k) {
        int row = k / cols, col = k % cols;
        ImVec2 min(origin.x + 4 + col * (colW + 10), origin.y + 4 + row * (kCardHeight + 10) - scroll_);
        return std::make_pair(min, ImVec2(min.x + colW, min.y + kCardHeight));
    };
    auto hitIfVisible = [&](ImVec2 min, ImVec2 max, std::function<void()> action) {
        // Clipping the drawing does not clip taps. Without this cut a card scrolled half out would
        // answer taps on the title or the buttons, and one wholly outside leaves no height and is
        // not added.
        ImVec2 a(min.x, std::max(min.y, contentMin_.y)), b(max.x, std::min(max.y, contentMax_.y));
        if (a.y < b.y) hits_.push_back({a, b, std::move(action)});
    };
    if (launch) {
        auto [min, max] = cell(0);
        dl->AddRectFilled(min, max, white(0.06f), 12);
        ImVec2 box(min.x + 7, min.y + 7), boxEnd(max.x - 7, min.y + 7 + 108);
        dl->AddRectFilled(box, boxEnd, IM_COL32(0, 0, 0, 255), 8);
        symbol(dl, "sparkles", ImVec2((box.x + boxEnd.x) / 2, (box.y + boxEnd.y) / 2), 30, white());
        std::string caption = fitted("Start Fresh", 14, colW - 14);
        text(dl, caption, ImVec2((min.x + max.x - textSize(caption, 14).x) / 2, boxEnd.y + 5), 14, white(), true);
        hitIfVisible(min, max, [this] { menu_->back(); });
    }
    for (size_t k = 0; k < cards.size(); ++k) {
        auto [min, max] = cell(static_cast<int>(k) + offset);
        bool selected = static_cast<int>(k) == menu_->selection;
        dl->AddRectFilled(min, max, white(selected ? 0.2f : 0.06f), 12);
        if (selected) dl->AddRect(min, max, white(), 12, 0, 2.5f);
        ImVec2 box(min.x + 7, min.y + 7), boxEnd(max.x - 7, min.y + 7 + 108);
        dl->AddRectFilled(box, boxEnd, IM_COL32(0, 0, 0, 255), 8);
        std::optional<ThumbnailTextures::Texture> picture;
        // The key joins id and caption, so the same id with another caption is looked up as a
        // different picture.
        if (cards[k].thumbnail) picture = thumbnails_.texture(cards[k].id + "@" + cards[k].caption, *cards[k].thumbnail);
        if (picture) {
            float bw = boxEnd.x - box.x, bh = boxEnd.y - box.y;
            // The smaller ratio fits the whole picture: 320x240 in a box of 202x108 scales by 0.45
            // to 144x108, with 29 left free on each side.
            float scale = std::min(bw / picture->width, bh / picture->height);
            float w = picture->width * scale, h = picture->height * scale;
            ImVec2 p(box.x + (bw - w) / 2, box.y + (bh - h) / 2);
            dl->AddImageRounded(picture->id, p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1), white(), 8);
        } else {
            symbol(dl, "play.fill", ImVec2((box.x + boxEnd.x) / 2, (box.y + boxEnd.y) / 2), 28, white(0.5f));
        }
        std::string caption = fitted(cards[k].caption, 14, colW - 14);
        text(dl, caption, ImVec2((min.x + max.x - textSize(caption, 14).x) / 2, boxEnd.y + 5), 14, white(), true);
        // The action keeps its own copy, since the list of cards is gone by the time of the tap.
        GameMenu::Card card = cards[k];
        int index = static_cast<int>(k);
        hitIfVisible(min, max, [this, index, card] {
            menu_->selection = index;
            menu_->pick(card);
        });
    }
}

float GameMenuView::achievementsHeight(float width) const {
    // Without groups the height is 54, not 0; the clip rectangle in draw() would otherwise hide
    // the message shown in their place.
    if (menu_->groups.empty()) return 14 + 40;
    float h = 0;
    for (const auto& g : menu_->groups) {
        h += 6 + 12 + 6;
        for (const auto& a : g.achievements) {
            auto row = achievementRow(a);
            float column = 14 + 2 + 2 * 14 + (row.showsProgress ? 2 + 13 : 0);
            h += 8 + std::max(44.0f, column) + 8 + 6;
        }
    }
    (void)width;
    return h;
}

void GameMenuView::drawAchievements(ImDrawList* dl, ImVec2 origin, float width, float visible) {
    LookColours look = lookColours(currentLook());
    if (menu_->groups.empty()) {
        auto lines = wrapped("RetroAchievements has nothing to show for this game yet.", 14, width - 40, 3);
        float y = origin.y + 20;
        for (const auto& l : lines) {
            text(dl, l, ImVec2(origin.x + 20, y), 14, colour(look.secondaryText));
            y += 17;
        }
        return;
    }
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, achievementsHeight(width) - visible));
    float y = origin.y - scroll_;
    for (const auto& g : menu_->groups) {
        y += 6;
        text(dl, g.label, ImVec2(origin.x + 4, y), 12, colour(look.secondaryText), true);
        y += 12 + 6;
        for (const auto& a : g.achievements) {
            auto row = achievementRow(a);
            std::vector<std::string> desc;
            // Room is kept for the wider of the points and the word "Unlocked", even on a row that
            // does not show the word, so titles and descriptions do not run under them.
            float pointsW = std::max(textSize(row.points, 12).x, textSize("Unlocked", 11).x);
            float textRoom = width - 16 - 44 - 12 - 8 - 12 - pointsW;
            if (!a.description.empty()) desc = wrapped(a.description, 12, textRoom, 2);
            float column = 17 + 2 + desc.size() * 15.0f + (row.showsProgress ? 2 + 13 : 0);
            // The badge's 44 is the least content height. A title with one description line needs
            // 17 + 2 + 15 = 34, so the row is 60 high; two lines and a progress bar need 64 and
            // make it 80.
            float h = 8 + std::max(44.0f, column) + 8;
            ImVec2 min(origin.x, y), max(origin.x + width, y + h);
            dl->AddRectFilled(min, max, white(0.06f), 10);
            float mid = y + h / 2;
            badge(dl, ImVec2(min.x + 8, mid - 22), 44, a.badgeURL);
            float tx = min.x + 8 + 44 + 12, ty = mid - column / 2;
            text(dl, fitted(a.title, 14, textRoom), ImVec2(tx, ty), 14, white(), true);
            ty += 17 + 2;
            for (const auto& l : desc) {
                text(dl, l, ImVec2(tx, ty), 12, colour(look.secondaryText));
                ty += 15;
            }
            if (row.showsProgress) {
                ty += 2;
                ImVec2 bar(tx, ty + 4);
                dl->AddRectFilled(bar, ImVec2(bar.x + 140, bar.y + 5), white(0.15f), 2.5f);
                if (row.fillWidth > 0)
                    dl->AddRectFilled(bar, ImVec2(bar.x + row.fillWidth, bar.y + 5), colour(look.accent), 2.5f);
                // The text starts 148 in, 8 past the end of the bar of 140, and its room shrinks
                // by the same 148.
                text(dl, fitted(a.progress, 11, textRoom - 148), ImVec2(bar.x + 148, ty), 11, colour(look.secondaryText));
            }
            float px = max.x - 8;
            float py = mid - (row.showsUnlocked ? 29.0f : 15.0f) / 2;
            text(dl, row.points, ImVec2(px - textSize(row.points, 12).x, py), 12, white());
            if (row.showsUnlocked)
                text(dl, "Unlocked", ImVec2(px - textSize("Unlocked", 11).x, py + 16), 11, colour(look.accent));
            y += h + 6;
        }
    }
}

void GameMenuView::draw(const ScreenFrame& frame) {
    // Commands that came in since the last frame, in order.
    auto commands = std::move(heard_);
    heard_.clear();
    // Expires together with the view, and as a local it can still be asked after the view is gone.
    std::weak_ptr<bool> alive = alive_;
    for (MenuCommand c : commands) {
        menu_->hear(c);
        if (!deferred_.empty()) {
            runDeferred();
            // One of the calls ended the view, so no member may be touched any more. The commands
            // left over are dropped.
            if (alive.expired()) return;
        }
    }
    menu_->upright = frame.width < frame.height;
    // Rebuilt with each frame, in step with what is on screen: a tap is tested against the frame
    // drawn last.
    hits_.clear();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    LookColours look = lookColours(currentLook());
    const float W = frame.width, H = frame.height;
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(0, 0, 0, 158));  // 0.62

    const float pw = std::min(720.0f, W - 24);
    // 22 is left free on each side. A frame 390 wide gives a panel of 366 and content of 322; from
    // 744 up the content stays at 676.
    const float iw = pw - 44;
    float contentH = 0;
    using P = GameMenu::Page;
    switch (menu_->page) {
        // The main page takes its full height; the others stop at kContentMax and scroll inside
        // it.
        case P::main: contentH = mainHeight(iw); break;
        case P::load:
        case P::rewind:
        case P::launch: contentH = std::min(kContentMax, cardsHeight(iw)); break;
        case P::achievements: contentH = std::min(kContentMax, achievementsHeight(iw)); break;
    }
    bool noticeShown = !menu_->notice.empty();
    // A notice takes the place of the hint, so one block of at most three lines is measured here
    // and drawn below.
    auto hintLines = wrapped(noticeShown ? menu_->notice : menu_->hint(), 13, iw, 3);
    float hintH = hintLines.size() * 16.0f;
    const float titleH = 24, pillH = 34;
    // The fixed parts add up to 126, so content of 316 and a single hint line give 126 + 316 + 16
    // = 458. These terms must follow the steps y takes below.
    float ph = 16 + titleH + 12 + contentH + 12 + hintH + 12 + pillH + 16;
    panelMin_ = ImVec2((W - pw) / 2, std::max(frame.insets.top, (H - ph) / 2));
    panelMax_ = ImVec2(panelMin_.x + pw, panelMin_.y + ph);
    dl->AddRectFilled(panelMin_, panelMax_, colour(kPanelGround, 0.95f), 20);
    dl->AddRect(panelMin_, panelMax_, white(0.14f), 20, 0, 1);

    float y = panelMin_.y + 16;
    std::string title = menu_->title();
    text(dl, title, ImVec2((W - textSize(title, 20).x) / 2, y), 20, white(), true);
    y += titleH + 12;
    ImVec2 origin(panelMin_.x + 22, y);
    // Set before the page is drawn, because drawCards() cuts its tap areas to these bounds.
    contentMin_ = origin;
    contentMax_ = ImVec2(origin.x + iw, y + contentH);
    dl->PushClipRect(contentMin_, contentMax_, true);
    switch (menu_->page) {
        case P::main: drawMain(dl, origin, iw); break;
        case P::load:
        case P::rewind:
        case P::launch: drawCards(dl, origin, iw, contentH); break;
        case P::achievements: drawAchievements(dl, origin, iw, contentH); break;
    }
    dl->PopClipRect();
    if (menu_->page != P::main && contentH >= kContentMax) {
        // The scroll indicator.
        float full = menu_->page == P::achievements ? achievementsHeight(iw) : cardsHeight(iw);
        // The bar's share of the track equals the visible share of the content. Of 460 with 316
        // visible it is about 217 long, and at the full scroll of 144 its lower end meets the
        // bottom. It is drawn after the page, when scroll_ has been clamped.
        float barH = contentH * contentH / full, barY = contentMin_.y + (contentH - barH) * scroll_ / (full - contentH);
        dl->AddRectFilled(ImVec2(contentMax_.x + 6, barY), ImVec2(contentMax_.x + 9, barY + barH), white(0.35f), 1.5f);
    }
    y += contentH + 12;
    for (const auto& line : hintLines) {
        text(dl, line, ImVec2((W - textSize(line, 13).x) / 2, y), 13,
             noticeShown ? colour(menu_->noticeIsError ? kErrorText : look.accent) : colour(look.secondaryText));
        y += 16;
    }
    y += 12;
    auto pills = menu_->buttons();
    std::vector<float> widths;
    float rowW = 0;
    // A button's letter sits in a round badge; a key's name ("Enter", "Esc") in a
    // rounded one as wide as the name.
    auto badgeWidth = [&](const std::string& key) { return std::max(20.0f, textSize(key, 11).x + 12); };
    for (const auto& p : pills) {
        widths.push_back(12 + badgeWidth(p.key) + 7 + textSize(p.title, 13).x + 12);
        rowW += widths.back();
    }
    // The test for an empty list matters because size() is unsigned: 0 - 1 would wrap to a huge
    // number.
    rowW += 10.0f * (pills.empty() ? 0 : pills.size() - 1);
    float x = (W - rowW) / 2;
    for (size_t i = 0; i < pills.size(); ++i) {
        ImVec2 min(x, y), max(x + widths[i], y + pillH);
        dl->AddRectFilled(min, max, white(0.08f), pillH / 2);
        const float bw = badgeWidth(pills[i].key);
        ImVec2 c(x + 12 + bw / 2, y + pillH / 2);
        dl->AddRectFilled(ImVec2(c.x - bw / 2, c.y - 10), ImVec2(c.x + bw / 2, c.y + 10), white(), 10);
        ImVec2 k = textSize(pills[i].key, 11);
        text(dl, pills[i].key, ImVec2(c.x - k.x / 2, c.y - k.y / 2), 11, colour(look.keyLetter), true);
        text(dl, pills[i].title, ImVec2(x + 12 + bw + 7, c.y - textSize(pills[i].title, 13).y / 2), 13, white());
        hits_.push_back({min, max, pills[i].action});
        x += widths[i] + 10;
    }
    // Must stay the last step, as a queued call may destroy the view.
    runDeferred();
}

std::unique_ptr<ScreenLayer> makeGameMenu(GameScreen& screen) {
    GameMenu::Host host;
    // The callbacks hold the screen by reference, so it has to outlive the menu that carries them.
    host.resume = [&screen] { screen.resume(); };
    host.quit = [&screen] { screen.quit(); };
    host.keyboard = [&screen] { screen.showKeyboard(); };
    host.setControlsShown = [&screen](bool shown) { screen.setControlsShown(shown); };
    host.openManual = [&screen](const LibraryGame& game) {
        // The handler is looked up when the manual is asked for, not when the menu is made, so one
        // set later still works and a missing one does nothing.
        if (screen.openManual) screen.openManual(game);
    };
    auto session = screen.sessionPointer();
    auto first = session->asksAtStart ? GameMenu::Page::launch : GameMenu::Page::main;
    auto view = std::make_unique<GameMenuView>(session, std::move(host), first, appMenuInput());
    // The item offers what the screen shows: controls the keyboard has put away are offered.
    view->menu().controlsShown = screen.controlsOnScreen();
    return view;
}

}  // namespace vantile::session
