/*
 * Draws the full-screen pages of the shell (settings, BIOS files, credits, first-run wizard, plain
 * background) and two full-screen layers, the folder browser and the help on adding games. The
 * drawing is immediate mode: a draw call asks its model for the current state, works out the
 * heights, then paints and registers tap targets in the same pass. Heights are summed before a
 * scroll area opens, so the measuring code and the painting code have to agree on fonts, widths
 * and gaps. Taps on rows and buttons are handed to later() as closures instead of changing the
 * model in the middle of a draw. What persists between draws is the model, the scroll positions
 * and a few remembered values, such as the last selection shown.
 */
#include "app/shell/ui/Pages.hpp"

#include "app/library/GameSystem.hpp"
#include "app/shell/BIOSScreenModel.hpp"
#include "app/shell/Credits.hpp"
#include "app/shell/ListMoves.hpp"
#include "app/shell/Settings.hpp"
#include "app/shell/SystemFolders.hpp"
#include "app/shell/Wizard.hpp"
#include "app/shell/ui/DialogViews.hpp"
#include "app/shell/ui/Parts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace vantile::shell::ui {

using session::MenuCommand;

namespace {

// Has to come before anything else on the page: it fills the whole frame and would cover whatever
// the same draw list already held.
void background(const PageFrame& f) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
}

// The list area between the two bars.
Rect listArea(const PageFrame& f) {
    // The height is held at zero, so a window shorter than the two bars together gives an empty
    // list and not a negative one.
    return {0, kTopBarHeight, f.width, std::max(f.height - kTopBarHeight - kBottomBarHeight, 0.0f)};
}

// The stretch of a list to bring into view for its selected row: the first and the last
// row take the list's margins with them, so that Home and End reach the very ends.
std::pair<float, float> rowInView(const std::vector<float>& tops, const std::vector<float>& heights, int row,
                                  float total) {
    // `row` must be a valid index, since it is used unchecked. With two rows of 54 at tops 10 and
    // 64 and a total of 128, row 0 gives (0, 64) and row 1 gives (64, 64): both take in their 10
    // pixel margin. A lone row gets the whole list.
    float top = row == 0 ? 0 : tops[size_t(row)];
    float bottom = row + 1 == static_cast<int>(tops.size()) ? total : tops[size_t(row)] + heights[size_t(row)];
    return {top, bottom - top};
}

// ---------------------------------------------------------------- settings

class SettingsPage final : public Page {
public:
    // The page and its model both work on `app`, which is held by reference and so has to outlive
    // the page.
    explicit SettingsPage(AppModel& app) : app_(app), model_(app) {}

    // Fetches the rows anew on every draw, so the heights, tops and selection below belong to this
    // frame alone.
    void draw(const PageFrame& f) override {
        background(f);
        auto rows = model_.rows();
        // The selection is held to the last row in case the list has become shorter than it. An
        // empty list gives -1, which matches no row in the loop below.
        int cur = std::min(model_.selected(), static_cast<int>(rows.size()) - 1);
        topBarTitle("Settings", f.width, app_.status());
        Rect area = listArea(f);
        float rowH = f.upright ? 66 : 54;
        // Rows grow with their content; the heights are worked out before drawing.
        std::vector<float> heights;
        // Landscape rows get 54, because contentHeight() answers 0 there. Upright rows get 66, or
        // more when their two stacked lines need it.
        for (const auto& r : rows) heights.push_back(std::max(rowH, contentHeight(r, f)));
        // The 20 is a margin of 10 above the rows and 10 below them.
        float total = 20;
        std::vector<float> tops;
        for (float h : heights) {
            // Taking the 20 off again leaves the heights so far, and the 10 is the top margin. Two
            // rows of 54 start at 10 and 64, and the total ends at 128.
            tops.push_back(10 + total - 20);
            total += h;
        }
        // Rows can differ in height, so a page is reckoned from their average, margins included:
        // 128 over two rows is 64. The max() keeps an empty list from dividing by zero.
        model_.setPageRows(pageRows(area.h, total / std::max<size_t>(rows.size(), 1)));
        std::optional<std::pair<float, float>> scrollTo;
        // Scrolls only on the draw where the selection changed; asking on every draw would pull
        // the list back whenever the user scrolled it by hand. The first draw just records the
        // selection, so the page opens at the top.
        if (cur != shownSelection_) {
            if (shownSelection_ >= 0) scrollTo = rowInView(tops, heights, cur, total);
            shownSelection_ = cur;
        }
        scrollArea("##settings", area, total, scroll_, [&](float top) {
            for (size_t i = 0; i < rows.size(); ++i) {
                float y = top + tops[i];
                // A row wholly outside the area is skipped along with its tap targets, so it can't
                // be hit under the bars.
                if (y + heights[i] < area.y || y > area.y + area.h) continue;
                drawRow(rows[i], static_cast<int>(i), static_cast<int>(i) == cur, {0, y, area.w, heights[i]}, f.upright);
            }
        }, scrollTo);
        std::vector<Hint> hints;
        if (model_.offersChoose()) hints.push_back({Glyph::a, "Choose", [this] { model_.hear(MenuCommand::confirm); }});
        hints.push_back({Glyph::b, "Back", [this] { app_.pop(); }});
        bottomBar(hints, "", f.height - kBottomBarHeight, f.width, f.upright);
    }

    // The browser is built once, on the first draw that finds the chooser open, and then kept,
    // because it holds the user's place in the folders. The start folder follows the chooser's
    // target.
    void drawOverlays(const PageFrame& f) override {
        if (model_.chooserOpen() && !browser_) {
            bool roms = model_.chooserTarget() == SettingsModel::FolderTarget::roms;
            auto start = roms ? app_.roms().url() : app_.bios().url();
            browser_ = std::make_unique<FolderBrowserLayer>(app_, roms ? "ROM folder" : "BIOS folder", start,
                                                            [this](const std::optional<std::filesystem::path>& folder) {
                                                                // The callback comes from inside the browser, so
                                                                // destroying the browser there would pull the
                                                                // running code from under itself. The folder is
                                                                // captured by value because the reference need not
                                                                // last beyond the callback. The browser goes first,
                                                                // then the model hears the result.
                                                                later([this, folder] {
                                                                    browser_.reset();
                                                                    model_.folderPicked(folder);
                                                                });
                                                            });
        }
        if (browser_) browser_->draw(f);
        if (LoginDialog* login = model_.login()) drawLogin(*login, f);
    }

    // editingLogin_ is only refreshed while the dialog is being drawn, so it can still be true
    // after the dialog has gone; loginOpen() rules that case out.
    bool editing() const override { return editingLogin_ && model_.loginOpen(); }

private:
    // Upright rows stack the title over the value, and this is the height of that block with 12
    // above and below. Landscape rows sit on one line, where 0 lets the minimum height win. The
    // styles and the gap of 2 are those of an unindented row in drawRow().
    float contentHeight(const Setting& s, const PageFrame& f) {
        if (!f.upright) return 0;
        return 12 + lh(style(16, Weight::medium)) + 2 + lh(style(14)) + 12;
    }

    // Works from left to right with `vx` as the cursor: title, then the stops between their arrows
    // if the row has any, then the value in what room is left. Buttons are collected on the way
    // and become tap targets at the end.
    void drawRow(const Setting& row, int index, bool selected, const Rect& r, bool upright) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (selected) {
            dl->AddRectFilled(r.min(), r.max(), colour(Palette::highlight()));
            dl->AddRectFilled(r.min(), ImVec2(r.x + 4, r.y + r.h), colour(Palette::accent()));
        }
        // The row's own tap comes first, so that its buttons (drawn after) win where they lie.
        float x = r.x + 4 + (row.indent ? 36 : 18);
        TextStyle ts = style(row.indent ? 15 : 16, Weight::medium), vs = style(14);
        // An indented title starts 18 further right and is 18 narrower, so the values line up in
        // one column: 36 + 202 and 18 + 220 both make 238.
        float titleW = row.indent ? 202 : 220;
        float valueX, valueY;
        if (upright) {
            // Title and value are centred in the row as one block, so a row taller than its
            // content keeps equal space above and below.
            float block = lh(ts) + 2 + lh(vs);
            float top = r.y + (r.h - block) / 2;
            text(dl, x, top, ellipsized(row.title, r.w - x - 20, ts, measure()), ts,
                 row.indent ? Palette::secondary() : Palette::text());
            valueX = x;
            valueY = top + lh(ts) + 2;
        } else {
            text(dl, x, r.y + (r.h - lh(ts)) / 2, ellipsized(row.title, titleW, ts, measure()), ts,
                 row.indent ? Palette::secondary() : Palette::text());
            valueX = x + titleW;
            valueY = r.y + (r.h - lh(vs)) / 2;
        }
        float vx = valueX;
        std::vector<std::pair<Rect, std::function<void()>>> buttons;
        if (row.stops) {
            // Draws an arrow, queues its button and moves the cursor on. The target reaches 6
            // pixels beyond the glyph on all sides, to be easier to hit.
            auto arrow = [&](const std::string& a, int delta) {
                float w = textWidth(a, vs) + 12;
                text(dl, vx + 6, valueY, a, vs, Palette::secondary());
                // Copied out of the row because the rows are a local of draw() and are gone once
                // it returns, while the closure is handed on to later().
                auto step = row.step;
                buttons.push_back({{vx, valueY - 6, w, lh(vs) + 12}, [step, delta] {
                                       if (step) step(delta);
                                   }});
                vx += w;
            };
            arrow("\u25C0", -1);
            for (size_t i = 0; i < row.stops->size(); ++i) {
                bool on = static_cast<int>(i) == row.stop;
                // The weight is settled before measuring: a bold label is wider than a regular
                // one, and the capsule and the next stop both depend on the width.
                TextStyle cs = style(14, on ? Weight::bold : Weight::regular);
                const std::string& label = (*row.stops)[i];
                float w = textWidth(label, cs) + 20, h = lh(cs) + 8;
                if (on) dl->AddRectFilled(ImVec2(vx, valueY - 4), ImVec2(vx + w, valueY - 4 + h), colour(Palette::accent()), h / 2);
                text(dl, vx + 10, valueY, label, cs, on ? Palette::bar() : Palette::secondary());
                // Copied for the same reason as `step` above; the index is captured by value too.
                auto onStop = row.onStop;
                buttons.push_back({{vx, valueY - 4, w, h}, [onStop, i] {
                                       if (onStop) onStop(static_cast<int>(i));
                                   }});
                vx += w;
            }
            arrow("\u25B6", 1);
            vx += 10;
        }
        // Arrows and stops can use up a narrow row, so at least 10 pixels are passed on and the
        // width can't turn negative.
        float room = std::max(r.x + r.w - 20 - vx, 10.0f);
        text(dl, vx, valueY, ellipsized(row.value, room, vs, measure()), vs,
             row.enabled ? Palette::secondary() : Palette::faint());
        // These targets are registered ahead of the row's own, which lies over the same ground.
        // The dot keeps the ids apart: row 1, button 12 is "##b1.12" and row 11, button 2 is
        // "##b11.2"; without it both would read 112.
        for (size_t b = 0; b < buttons.size(); ++b)
            if (tapTarget("##b" + std::to_string(index) + "." + std::to_string(b), buttons[b].first))
                later(buttons[b].second);
        // The rest of the row: select it and act.
        if (tapTarget("##row" + std::to_string(index), r)) later([this, index] { model_.tap(index); });
    }

    // The card is sized before anything is drawn in it, so the sum in contentH has to match the
    // steps that `y` takes further down. A new line in the dialog needs its height in both places.
    void drawLogin(LoginDialog& login, const PageFrame& f) {
        beginLayer("##login", f.width, f.height);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        TextStyle ts = style(18, Weight::semibold), ps = style(13), es = style(13);
        // The card is at most 460 wide and leaves 24 at either side of a smaller window; the 40 is
        // its inner padding. A 400 pixel window gives 352 - 40 = 312. The floor of 100 keeps the
        // width positive at 60.
        float cw = std::min(460.0f, std::max(f.width - 48, 100.0f)) - 40;
        TextOptions wrap{.maxWidth = cw};
        float promptH = blockHeight(login.prompt(), ps, wrap);
        // The error takes no space while it is empty; otherwise it brings its own gap of 10, as it
        // does when drawn below.
        float errorH = login.error().empty() ? 0 : blockHeight(login.error(), es, wrap) + 10;
        float contentH = 20 + lh(ts) + 10 + promptH + 10 + 40 + 10 + 40 + 10 + errorH + 36 + 20;
        Rect card = dialogCard("login", f.width, f.height, contentH);
        float x = card.x + 20, y = card.y + 20;
        text(dl, x, y, login.title(), ts, Palette::text());
        y += lh(ts) + 10;
        y += textBlock(dl, x, y, login.prompt(), ps, Palette::secondary(), wrap) + 10;
        // A new login dialog puts the keyboard in its user-name field.
        bool focusUser = focusedFor_ != login.serial();
        focusedFor_ = login.serial();
        bool userActive = false, passwordActive = false;
        // The fields work straight on the login's own strings, so submit() needs no copying first.
        // The 50 added after a field is its height of 40 and a gap of 10.
        textField("##user", {x, y, cw, 40}, login.user, false, focusUser, Palette::faint(), 1, "User name", &userActive,
                  false);
        y += 50;
        // A true result from the password field submits the login, just as a tap on the button
        // does.
        if (textField("##password", {x, y, cw, 40}, login.password, true, false, Palette::faint(), 1, "Password",
                      &passwordActive, false))
            later([&login] { login.submit(); });
        // The draw that asks for the focus already counts as editing, whether or not the field
        // reports itself active yet.
        editingLogin_ = userActive || passwordActive || focusUser;
        y += 50;
        if (!login.error().empty()) y += textBlock(dl, x, y, login.error(), es, kLoginError, wrap) + 10;
        TextStyle bs = style(14, Weight::semibold);
        std::string label = login.buttonLabel();
        float bw = textWidth(label, bs) + 28, bh = lh(bs) + 16;
        // The buttons are set from the right edge inwards, as their widths depend on the label.
        // The 18 is half of the 36 that contentH reserves for this row.
        float bx = card.x + card.w - 20 - bw, midY = y + 18;
        dl->AddRectFilled(ImVec2(bx, midY - bh / 2), ImVec2(bx + bw, midY + bh / 2), colour(Palette::accent(), login.busy() ? 0.6f : 1), bh / 2);
        text(dl, bx + 14, midY - lh(bs) / 2, label, bs, Palette::bar());
        // The target is registered even while the login is busy, but a tap then does nothing, so a
        // second submit can't start from here. Cancel has no such check and works meanwhile.
        if (tapTarget("##login-button", {bx, midY - bh / 2, bw, bh}) && !login.busy()) later([&login] { login.submit(); });
        float cancelW = dialogButtonWidth(Glyph::b, "Cancel");
        if (dialogButton("##login-cancel", bx - cancelW - 6, midY, Glyph::b, "Cancel")) later([&login] { login.cancel(); });
        endLayer();
    }

    AppModel& app_;
    SettingsModel model_;
    ScrollModel scroll_;
    // The selection last drawn, or -1 before the first draw with rows.
    int shownSelection_ = -1;
    // Set from the moment the folder chooser is first drawn until a result comes back; null
    // otherwise.
    std::unique_ptr<FolderBrowserLayer> browser_;
    bool editingLogin_ = false;
    // The serial of the login dialog that last received the focus.
    uint64_t focusedFor_ = 0;
};

// ---------------------------------------------------------------- BIOS files

class BIOSPage final : public Page {
public:
    // There is no selected row for the list to follow here, so the scroll model is set to move by
    // keys.
    explicit BIOSPage(AppModel& app) : app_(app), model_(app) {
        model_.appear();
        scroll_.byKeys = true;
    }

    void draw(const PageFrame& f) override {
        background(f);
        topBarTitle("BIOS Files", f.width, app_.status());
        Rect area = listArea(f);
        TextStyle es = style(13);
        TextOptions wrap{.maxWidth = area.w - 44, .lineSpacing = 3};
        std::string explanation = model_.explanation();
        // The explanation scrolls along with the rows, so its height, with 12 above and below, is
        // part of the total.
        float explanationH = blockHeight(explanation, es, wrap) + 24;
        const auto& files = model_.files();
        float rowH = rowHeight();
        // While the model is still looking, one line of text stands in for the rows, with 22 above
        // it and 22 below.
        float total = explanationH + (model_.looking() ? lh(style(14)) + 44 : rowH * files.size());
        scrollArea("##bios", area, total, scroll_, [&](float top) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            textBlock(dl, 22, top + 12, explanation, es, Palette::secondary(), wrap);
            float y = top + explanationH;
            if (model_.looking()) {
                text(dl, 22, y + 22, "Looking\u2026", style(14), Palette::faint());
                // Leaves only the list's lambda; the bottom bar is still drawn, so Back works
                // during the search.
                return;
            }
            for (const auto& file : files) {
                // Only visible rows are drawn, but `y` moves on for the hidden ones too, or the
                // rest would slide up.
                if (y + rowH >= area.y && y <= area.y + area.h) drawRow(dl, file, y, area.w);
                y += rowH;
            }
        });
        bottomBar({{Glyph::b, "Back", [this] { app_.pop(); }}}, "", f.height - kBottomBarHeight, f.width, f.upright);
    }

private:
    // The sum of what drawRow() stacks: name, part and MD5 with their gaps. A file without an MD5
    // keeps the full height, which is why the total can be a plain multiplication.
    static float rowHeight() { return 7 + lh(style(14, Weight::medium)) + 1 + lh(style(12)) + 1 + lh(style(11)) + 7; }

    void drawRow(ImDrawList* dl, const library::BIOSFile& file, float y, float width) {
        TextStyle sys = style(14), name = style(14, Weight::medium), part = style(12), status = style(13, Weight::medium);
        TextStyle md5 = style(11);
        md5.mono = true;
        auto it = model_.statuses().find(file.id());
        // A file with no status yet is passed on as a null pointer, so that biosStatusText() picks
        // the text and colour for that case too.
        BIOSStatusText st = biosStatusText(it == model_.statuses().end() ? nullptr : &it->second);
        float statusW = textWidth(st.text, status);
        float h = rowHeight();
        text(dl, 22, y + (h - lh(sys)) / 2, ellipsized(file.system, 150, sys, measure()), sys, Palette::text());
        // The status is measured first and keeps its full width at the right; the name column gets
        // the rest. At width 600 with a status of 80, x is 184 and the room is 600 - 22 - 80 - 12
        // - 184 = 302. Narrow windows still get 40.
        float x = 22 + 150 + 12, room = std::max(width - 22 - statusW - 12 - x, 40.0f);
        float ly = y + 7;
        text(dl, x, ly, ellipsized(file.name, room, name, measure()), name, Palette::text());
        ly += lh(name) + 1;
        text(dl, x, ly, ellipsized(file.part, room, part, measure()), part, Palette::secondary());
        ly += lh(part) + 1;
        if (!file.md5.empty()) text(dl, x, ly, ellipsized("MD5 " + file.md5, room, md5, measure()), md5, Palette::faint());
        text(dl, width - 22 - statusW, y + (h - lh(status)) / 2, st.text, status, st.colour);
    }

    AppModel& app_;
    BIOSScreenModel model_;
    ScrollModel scroll_;
};

// ---------------------------------------------------------------- credits

class CreditsPage final : public Page {
public:
    // Only the licence reader moves by keys; in the list of credits the keys move the selection,
    // and the scrolling follows it.
    explicit CreditsPage(AppModel& app) : app_(app), model_(app) { licenceScroll_.byKeys = true; }

    void draw(const PageFrame& f) override {
        background(f);
        // An open licence takes over the whole page, with its own bars and its own scroll
        // position, so the list is where it was on return.
        if (model_.reading()) return drawLicence(f);
        TextStyle ts = style(18, Weight::semibold), ss = style(14);
        std::string subtitle = model_.subtitle();
        // The bar needs the width of its left part before that part is drawn, so this has to match
        // the lambda below: the subtitle and its gap of 12 count only when not upright.
        float leftW = textWidth("Credits", ts) + (f.upright ? 0 : 12 + textWidth(subtitle, ss));
        topBar("", f.width, leftW, [&](ImDrawList* dl, float x, float midY) {
            x += text(dl, x, midY - lh(ts) / 2, "Credits", ts, Palette::text());
            if (!f.upright) text(dl, x + 12, midY - lh(ss) / 2, subtitle, ss, Palette::secondary());
        });
        Rect area = listArea(f);
        const auto& rows = credits();
        TextStyle ns = style(16, Weight::semibold), ls = style(13), ds = style(13);
        TextOptions wrap{.maxWidth = area.w - 22 - 18 - 8};
        std::vector<float> tops, heights;
        float total = 0;
        for (const auto& c : rows) {
            // The text is measured with the same string, style and wrap that textBlock() draws
            // below. Changing one without the other makes rows overlap or leaves gaps.
            float h = 9 + lh(ns) + 2 + blockHeight(c.does + ". " + c.by + ". " + c.source, ds, wrap) + 9;
            tops.push_back(total);
            heights.push_back(h);
            total += h;
        }
        model_.setPageRows(pageRows(area.h, total / std::max<size_t>(rows.size(), 1)));
        int sel = model_.selected();
        std::optional<std::pair<float, float>> scrollTo;
        // The list is moved only when the model reports a new selection, which leaves scrolling by
        // hand alone.
        if (model_.selectionMoved()) scrollTo = rowInView(tops, heights, sel, total);
        scrollArea("##credits", area, total, scroll_, [&](float top) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            for (size_t i = 0; i < rows.size(); ++i) {
                Rect r{0, top + tops[i], area.w, heights[i]};
                if (r.y + r.h < area.y || r.y > area.y + area.h) continue;
                const Credit& c = rows[i];
                if (static_cast<int>(i) == sel) {
                    dl->AddRectFilled(r.min(), r.max(), colour(Palette::highlight()));
                    dl->AddRectFilled(r.min(), ImVec2(r.x + 4, r.y + r.h), colour(Palette::accent()));
                }
                float x = 22, y = r.y + 9;
                float nw = text(dl, x, y, c.name, ns, Palette::text());
                // The licence shares the name's line and is lowered by half the difference in line
                // height to sit centred against it. Its room ends 30 short of the right edge, and
                // is at least 20 however long the name.
                if (!c.licence.empty())
                    text(dl, x + nw + 10, y + (lh(ns) - lh(ls)) / 2,
                         ellipsized(c.licence, std::max(area.w - x - nw - 40, 20.0f), ls, measure()), ls, Palette::accent());
                textBlock(dl, x, y + lh(ns) + 2, c.does + ". " + c.by + ". " + c.source, ds, Palette::secondary(), wrap);
                if (tapTarget("##credit" + std::to_string(i), r)) later([this, i] { model_.tap(static_cast<int>(i)); });
            }
        }, scrollTo);
        std::vector<Hint> hints;
        // selected() has to be a valid index here, as the row is read unchecked. The hint appears
        // only for a credit that has a licence file to open.
        if (rows[sel].file) hints.push_back({Glyph::a, "Licence", [this] { model_.openLicence(); }});
        hints.push_back({Glyph::b, "Back", [this] { app_.pop(); }});
        bottomBar(hints, "", f.height - kBottomBarHeight, f.width, f.upright);
    }

private:
    void drawLicence(const PageFrame& f) {
        // reading() must not be null: draw() checks it before coming here.
        const Credit& c = *model_.reading();
        TextStyle ts = style(18, Weight::semibold), ls = style(14);
        topBar("", f.width, textWidth(c.name, ts) + 12 + textWidth(c.licence, ls), [&](ImDrawList* dl, float x, float midY) {
            x += text(dl, x, midY - lh(ts) / 2, c.name, ts, Palette::text());
            text(dl, x + 12, midY - lh(ls) / 2, c.licence, ls, Palette::accent());
        });
        Rect area = listArea(f);
        TextStyle body = style(12);
        body.mono = true;
        // Laid out once per text and width: licences run to thousands of lines.
        if (laidFor_ != &c || laidWidth_ != area.w) {
            // The 40 is a margin of 20 on both sides; the runs are drawn from 20 to match.
            laid_ = layoutText(model_.text(), body, {.maxWidth = area.w - 40, .lineSpacing = 4}, measure());
            laidFor_ = &c;
            laidWidth_ = area.w;
        }
        scrollArea("##licence", area, laid_.height + 24, licenceScroll_, [&](float top) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            for (const auto& line : laid_.lines) {
                float y = top + 12 + line.y;
                // The 20 is a fixed allowance for the height of a line, so that one partly under
                // the top bar is still drawn. A larger font would need more.
                if (y + 20 < area.y || y > area.y + area.h) continue;
                for (const auto& run : line.runs) text(dl, 20 + run.x, y, run.text, body, Palette::secondary());
            }
        });
        bottomBar({{Glyph::b, "Back", [this] { model_.closeLicence(); }}}, "", f.height - kBottomBarHeight,
                  f.width, f.upright);
    }

    AppModel& app_;
    CreditsModel model_;
    ScrollModel scroll_, licenceScroll_;
    TextBlock laid_;
    // Compared by address only, to tell whether laid_ still belongs to the licence being read.
    const Credit* laidFor_ = nullptr;
    float laidWidth_ = 0;
};

// ---------------------------------------------------------------- first-run wizard

class WizardPage final : public Page {
public:
    explicit WizardPage(AppModel& app) : app_(app), model_(app) {}

    // The panel grows with its text and the list of lines gets what is left, so the panel is
    // measured in full before its background and its text are drawn over it.
    void draw(const PageFrame& f) override {
        background(f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        topBarTitle("Set up Vantile \u00B7 " + model_.titlePart(), f.width);
        // The explanation panel.
        TextStyle hs = style(20, Weight::semibold), bs = style(14), ls = style(13, Weight::medium), ps = style(13);
        float y = kTopBarHeight, panelTop = y;
        float inner = f.width - 44;
        float bodyH;
        // Step 4 shows a table of labels and paths in place of the explanation. The same choice is
        // made again when drawing, and the two have to agree.
        if (model_.step() == 4) {
            bodyH = 0;
            for (const auto& row : model_.summary())
                bodyH += std::max(lh(ls), blockHeight(row.path, ps, {.maxWidth = inner - 94, .lineLimit = 2})) + 2;
        } else {
            bodyH = blockHeight(model_.explanation(), bs, {.maxWidth = inner, .lineSpacing = 3});
        }
        float panelH = 12 + lh(hs) + 6 + bodyH + 12;
        dl->AddRectFilled(ImVec2(0, panelTop), ImVec2(f.width, panelTop + panelH), colour(Palette::bar(), 0.6f));
        y += 12;
        text(dl, 22, y, model_.heading(), hs, Palette::accent());
        y += lh(hs) + 6;
        if (model_.step() == 4) {
            for (const auto& row : model_.summary()) {
                text(dl, 22, y, row.label, ls, Palette::text());
                // A label column of 82 and a gap of 12 make the 94 taken off the width. In a 600
                // pixel window the paths start at 116 and are 462 wide, ending 22 short of the
                // edge.
                float h = textBlock(dl, 22 + 82 + 12, y, row.path, ps, Palette::secondary(),
                                    {.maxWidth = inner - 94, .lineLimit = 2});
                // A row is as tall as the taller of label and path, just as it was measured, so
                // the last one ends where the panel's padding begins.
                y += std::max(lh(ls), h) + 2;
            }
        } else {
            textBlock(dl, 22, y, model_.explanation(), bs, Palette::secondary(), {.maxWidth = inner, .lineSpacing = 3});
        }
        // The lines.
        auto lines = model_.lines();
        int cur = model_.current();
        // Starts below the panel, whatever its height, and shrinks to nothing when a long
        // explanation fills the window.
        Rect area{0, panelTop + panelH, f.width, std::max(f.height - panelTop - panelH - kBottomBarHeight, 0.0f)};
        scrollArea("##wizard", area, 48.0f * lines.size(), scroll_, [&](float top) {
            ImDrawList* l = ImGui::GetWindowDrawList();
            for (size_t i = 0; i < lines.size(); ++i) {
                Rect r{0, top + 48.0f * i, area.w, 48};
                if (static_cast<int>(i) == cur) {
                    l->AddRectFilled(r.min(), r.max(), colour(Palette::highlight()));
                    l->AddRectFilled(r.min(), ImVec2(r.x + 4, r.y + r.h), colour(Palette::accent()));
                }
                TextStyle t = style(16), d = style(12);
                float dw = textWidth(lines[i].detail, d);
                // The detail keeps its full width at the right and the title is cut to fit. With a
                // width of 600 and a detail of 100 the title gets 452 and ends at 474, which is 8
                // before the detail.
                text(l, 22, r.y + (48 - lh(t)) / 2, ellipsized(lines[i].title, r.w - 22 - 8 - dw - 18, t, measure()), t,
                     Palette::text());
                text(l, r.w - 18 - dw, r.y + (48 - lh(d)) / 2, lines[i].detail, d, Palette::faint());
                if (tapTarget("##line" + std::to_string(i), r)) later([this, i] { model_.tap(static_cast<int>(i)); });
            }
        });
        std::vector<Hint> hints{{Glyph::a, "Choose", [this] { model_.choose(); }}};
        if (model_.showsBack()) hints.push_back({Glyph::b, "Back", [this] { model_.back(); }});
        bottomBar(hints, "", f.height - kBottomBarHeight, f.width, f.upright);
    }

    void drawOverlays(const PageFrame& f) override {
        bool choosing = model_.choosingROMs() || model_.choosingBIOS();
        // One browser serves both choices and is built only when none is open; should both be
        // asked for at once, the ROM folder goes first.
        if (choosing && !browser_) {
            bool roms = model_.choosingROMs();
            browser_ = std::make_unique<FolderBrowserLayer>(
                app_, roms ? "ROM folder" : "BIOS folder", roms ? app_.roms().url() : app_.bios().url(),
                [this](const std::optional<std::filesystem::path>& folder) {
                    // Put off for the same reason as in the settings page: the browser must not be
                    // destroyed from within its own callback.
                    later([this, folder] {
                        browser_.reset();
                        model_.folderPicked(folder);
                    });
                });
        }
        if (browser_) browser_->draw(f);
    }

private:
    AppModel& app_;
    WizardModel model_;
    ScrollModel scroll_;
    std::unique_ptr<FolderBrowserLayer> browser_;
};

// A page with no model, no bars and no tap targets, just the background colour.
class BackgroundPage final : public Page {
public:
    void draw(const PageFrame& f) override { background(f); }
};

}  // namespace

// The page classes are private to this file, so these functions are the way to make one; callers
// see nothing but the Page interface.
std::unique_ptr<Page> makeSettingsPage(AppModel& app) { return std::make_unique<SettingsPage>(app); }
std::unique_ptr<Page> makeBIOSPage(AppModel& app) { return std::make_unique<BIOSPage>(app); }
std::unique_ptr<Page> makeCreditsPage(AppModel& app) { return std::make_unique<CreditsPage>(app); }
std::unique_ptr<Page> makeWizardPage(AppModel& app) { return std::make_unique<WizardPage>(app); }
// Takes the app only to have the same signature as its neighbours; the page has no use for it.
std::unique_ptr<Page> makeBackgroundPage(AppModel&) { return std::make_unique<BackgroundPage>(); }

// ---------------------------------------------------------------- folder browser

FolderBrowserLayer::FolderBrowserLayer(AppModel& app, std::string title, std::filesystem::path start,
                                       FolderBrowser::Done done)
    : browser_(std::move(title), std::move(start), FolderBrowser::standardPlaces(app.environment().documents),
               std::move(done)) {
    // The handler captures `this`, so the layer has to stay at one address while it is subscribed.
    // The pages above hold it through a unique_ptr, which sees to that.
    subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) { browser_.hear(c); });
}

// Covers the whole frame with its own background, since the page that opened it is drawn too. From
// top to bottom come the places, the current path, the folders and the bar.
void FolderBrowserLayer::draw(const PageFrame& f) {
    beginLayer("##folders", f.width, f.height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
    topBarTitle(browser_.title(), f.width);
    TextStyle ps = style(13), places = style(14, Weight::medium), rs = style(16);
    float y = kTopBarHeight + 10;
    // The places, as a row of capsules.
    float x = 22;
    for (size_t i = 0; i < browser_.places().size(); ++i) {
        const auto& place = browser_.places()[i];
        float w = textWidth(place.label, places) + 24, h = lh(places) + 10;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), colour(Palette::panel()), h / 2);
        text(dl, x + 12, y + 5, place.label, places, Palette::text());
        // The path is copied into the closure, so a tap doesn't depend on the browser's list of
        // places staying as it is.
        if (tapTarget("##place" + std::to_string(i), {x, y, w, h}))
            later([this, p = place.path] { browser_.open(p); });
        x += w + 8;
    }
    y += lh(places) + 10 + 10;
    // Only the text on screen goes through safeDisplayName(); the browser goes on working with the
    // real path.
    std::string path = safeDisplayName(browser_.folder().string());
    text(dl, 22, y, ellipsized(path, f.width - 44, ps, measure()), ps, Palette::secondary());
    y += lh(ps) + 8;
    Rect area{0, y, f.width, std::max(f.height - y - kBottomBarHeight, 0.0f)};
    const auto& rows = browser_.rows();
    browser_.setPageRows(pageRows(area.h, 48));
    std::optional<std::pair<float, float>> scrollTo;
    // The folder is compared before the selection, because the index alone can miss a change:
    // going from row 3 of one folder to row 3 of another looks like no move at all. A fresh
    // ScrollModel drops the old folder's position.
    if (browser_.folder() != shownFolder_) {
        shownFolder_ = browser_.folder();
        scroll_ = ScrollModel();
        shownSelection_ = browser_.selected();
        // The list keeps its old position otherwise: the new folder opens at its selection.
        scrollTo = std::make_pair(48.0f * std::max(shownSelection_, 0), 48.0f);
    } else if (browser_.selected() != shownSelection_) {
        shownSelection_ = browser_.selected();
        // Rows are a fixed 48 high, so the stretch follows from the index: row 3 gives (144, 48).
        scrollTo = std::make_pair(48.0f * shownSelection_, 48.0f);
    }
    // An empty folder still gets the height of one row, which holds the message below.
    scrollArea("##folderlist", area, std::max(48.0f * rows.size(), 48.0f), scroll_, [&](float top) {
        ImDrawList* l = ImGui::GetWindowDrawList();
        if (rows.empty()) text(l, 22, top + 14, "No folders here", rs, Palette::faint());
        for (size_t i = 0; i < rows.size(); ++i) {
            Rect r{0, top + 48.0f * i, area.w, 48};
            if (r.y + r.h < area.y || r.y > area.y + area.h) continue;
            if (static_cast<int>(i) == browser_.selected()) {
                l->AddRectFilled(r.min(), r.max(), colour(Palette::highlight()));
                l->AddRectFilled(r.min(), ImVec2(r.x + 4, r.y + r.h), colour(Palette::accent()));
            }
            text(l, 22, r.y + (48 - lh(rs)) / 2, ellipsized(rows[i].label, r.w - 44, rs, measure()), rs,
                 rows[i].parent ? Palette::secondary() : Palette::text());
            if (tapTarget("##folder" + std::to_string(i), r)) later([this, i] { browser_.tap(static_cast<int>(i)); });
        }
    }, scrollTo);
    // Open sends the same confirm command that a controller would, so it acts on the selected row;
    // Choose and Cancel call the browser directly. The caption shows just the last part of the
    // path, "games" for /home/games.
    bottomBar({{Glyph::a, "Open", [this] { browser_.hear(MenuCommand::confirm); }},
               {Glyph::start, "Choose", [this] { browser_.choose(); }},
               {Glyph::b, "Cancel", [this] { browser_.cancel(); }}},
              "This folder: " + safeDisplayName(browser_.folder().filename().string()), f.height - kBottomBarHeight,
              f.width, f.upright);
    endLayer();
}

// ---------------------------------------------------------------- help on adding games

AddGamesLayer::AddGamesLayer(AppModel& app, std::function<void()> onClose) : app_(app), onClose_(std::move(onClose)) {
    // The help is one long text without a selection, so the keys scroll it.
    scroll_.byKeys = true;
    // The controller leaves the page with back, like its hint.
    subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) {
        // Passed to later() so that the layer isn't closed from inside its own menu handler.
        if (c == MenuCommand::back) later(onClose_);
    });
}

void AddGamesLayer::draw(const PageFrame& f) {
    beginLayer("##addgames", f.width, f.height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
    topBarTitle("How to Add Games", f.width);
    auto& env = app_.environment();
    // Gives the path of one of the app's own folders, by the environment's documentsFolder
    // function when there is one and otherwise as a plain subfolder of documents.
    auto own = [&](const std::string& name) {
        return (env.documentsFolder ? env.documentsFolder(name) : env.documents / name).string();
    };
    // These are the folders in use at present, which the user may have moved elsewhere; own()
    // gives the app's own ones, and the third step names those.
    std::string roms = app_.roms().url().string(), bios = app_.bios().url().string();
    // What `a` and `b` hold depends on the kind: a step has its number in `a` and its text in `b`,
    // a system its folder and its name, while headings and paragraphs use `a` alone.
    struct Item {
        enum Kind { heading, step, paragraph, system } kind;
        std::string a, b;
    };
    // The steps speak of this computer's own folders (named by their paths) rather than of
    // copying from a Mac through Finder to a phone or tablet: on a desktop the games are
    // already on the machine that plays them.
    std::vector<Item> items{
        {Item::heading, "On This Computer", ""},
        {Item::step, "1", "Make a folder for each system in **" + roms + "**: nes, snes, megadrive and so on."},
        {Item::step, "2", "Copy your games into them, and your BIOS files into **" + bios + "**."},
        {Item::step, "3", "Games elsewhere, on another drive or a memory card? Choose that folder in Settings > ROM folder "
                           "(and Settings > BIOS folder). Vantile's own folders are " + own("ROMs") + " and " +
                               own("bios") + "."},
        {Item::step, "4", "Open Vantile: it looks through them by itself (Settings > ROM folder > Look for Games Again if "
                          "you add more)."},
        {Item::heading, "The Two Folders", ""},
        {Item::paragraph,
         "**ROMs** holds a folder for each system, named by the common front-end folder convention (the layout most "
         "emulator front ends use), with the games inside: ROMs/nes, ROMs/snes, ROMs/megadrive, ROMs/gba\u2026 Zip files "
         "are fine, and 7z too.",
         ""},
        {Item::paragraph,
         "**bios** holds your BIOS files, with their common file names (another front end's system folder works as it "
         "is). Only some systems need one: Settings > BIOS files lists them.",
         ""},
        {Item::heading, "Each System's Folder", ""},
    };
    // Appended last so that the systems fall under the final heading, "Each System's Folder".
    for (const auto& line : systemFolderLines()) items.push_back({Item::system, line.folder, line.system});
    float inner = f.width - 44;
    TextStyle hs = style(18, Weight::semibold), ts = style(14), ns = style(14, Weight::bold), ms = style(14), ss = style(13);
    ms.mono = true;
    // Serves both for the total and for placing the items, so its styles, widths and options have
    // to match the drawing switch below. A step is at least 24 high, the diameter of its numbered
    // circle.
    auto height = [&](const Item& it) {
        switch (it.kind) {
            case Item::heading: return lh(hs);
            case Item::step: return std::max(24.0f, blockHeight(it.b, ts, {.maxWidth = inner - 36, .markup = true}));
            case Item::paragraph: return blockHeight(it.a, ts, {.maxWidth = inner, .markup = true});
            case Item::system: return std::max(lh(ms), blockHeight(it.b, ss, {.maxWidth = inner / 2, .align = Align::trailing}));
        }
        return 0.0f;
    };
    // The last item leaves a gap of 16 behind it, and the 6 added after the loop makes that 22,
    // the same margin as at the top.
    float total = 22;
    for (const auto& it : items) total += height(it) + 16;
    total += 6;
    Rect area = listArea(f);
    scrollArea("##addgameslist", area, total, scroll_, [&](float top) {
        ImDrawList* l = ImGui::GetWindowDrawList();
        float y = top + 22;
        for (const auto& it : items) {
            float h = height(it);
            // Hidden items are not drawn, yet their height still counts at the end of the loop to
            // keep the later ones in place.
            if (y + h >= area.y && y <= area.y + area.h) {
                switch (it.kind) {
                    case Item::heading: text(l, 22, y, it.a, hs, Palette::accent()); break;
                    case Item::step:
                        // The circle spans 22 to 46 and the text starts at 58. The number is
                        // centred on it by its measured width, so one with two digits would sit
                        // right as well.
                        l->AddCircleFilled(ImVec2(22 + 12, y + 12), 12, colour(Palette::accent()), 24);
                        text(l, 22 + 12 - textWidth(it.a, ns) / 2, y + 12 - lh(ns) / 2, it.a, ns, Palette::bar());
                        textBlock(l, 22 + 36, y, it.b, ts, Palette::text(), {.maxWidth = inner - 36, .markup = true});
                        break;
                    case Item::paragraph:
                        textBlock(l, 22, y, it.a, ts, Palette::text(), {.maxWidth = inner, .markup = true});
                        break;
                    case Item::system:
                        text(l, 22, y, it.a, ms, Palette::text());
                        // The system's name has the right half of the line and is aligned to its
                        // far edge; only this part can wrap, which is why height() measures it
                        // against the folder's single line.
                        textBlock(l, 22 + inner / 2, y, it.b, ss, Palette::secondary(),
                                  {.maxWidth = inner / 2, .align = Align::trailing});
                        break;
                }
            }
            y += h + 16;
        }
    });
    bottomBar({{Glyph::b, "Back", onClose_}}, "", f.height - kBottomBarHeight, f.width, f.upright);
    endLayer();
}

}  // namespace vantile::shell::ui
