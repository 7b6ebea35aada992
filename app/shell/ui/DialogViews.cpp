/*
 * Draws the app's open dialog, and the spinner of a starting game, afresh in each frame.
 * DialogHostView::draw picks a view by the dialog's kind; the view adds up its height first, gets
 * a centred card from dialogCard, then walks y down the card by the same amounts, so the sum and
 * the walk must change together. Taps and Return hand a call on the host to later(). Text fields
 * share file-level focus and length state, which textField sets and the input callback uses up, so
 * it serves one active field at a time.
 */
#include "app/shell/ui/DialogViews.hpp"

#include "app/shell/ListMoves.hpp"
#include "app/shell/ui/Parts.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vantile::shell::ui {

namespace {

// The field's length after its last edit, so that text typed in one go (several
// characters in a frame) is known as new.
int lastLength = 0;
// Set by textField when it asks for focus, cleared by the callback's next Always event. ImGui
// calls back only for an active field, which may be a frame later, so the request has to outlive
// the call that made it.
bool placeCursorAtEnd = false;
bool selectAllAtFocus = false;

// Each word begun in the newly typed text starts with a capital letter.
int fieldCallback(ImGuiInputTextCallbackData* data) {
    // Only whether the pointer is null counts; nothing is read through it.
    bool capitalise = data->UserData != nullptr;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        if (placeCursorAtEnd) {
            // Focus puts the cursor after the text instead of selecting it all.
            data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
            placeCursorAtEnd = false;
        }
        if (selectAllAtFocus) {
            // A suggested text, all selected: the first key typed replaces it.
            data->SelectionStart = 0;
            data->CursorPos = data->SelectionEnd = data->BufTextLen;
            selectAllAtFocus = false;
        }
        lastLength = data->BufTextLen;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && capitalise) {
        // ImGui sends one event a frame and an edit takes the place of Always, so lastLength still
        // holds the length before this edit. With "ab" grown to "ab cd", 5 - 2 = 3 characters are
        // new, the scan covers positions 2 to 4 and "c" becomes "C". A deletion gives a negative
        // count and the loop does not run.
        int inserted = data->BufTextLen - lastLength;
        for (int at = std::max(data->CursorPos - inserted, 0); inserted > 0 && at < data->CursorPos; ++at)
            if ((at == 0 || data->Buf[at - 1] == ' ') && std::islower(static_cast<unsigned char>(data->Buf[at]))) {
                data->Buf[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(data->Buf[at])));
                // ImGui takes the changed buffer back only when told; without this the capital
                // would be lost. The length stays the same, so the cursor needs no move.
                data->BufDirty = true;
            }
        lastLength = data->BufTextLen;
    }
    return 0;
}

}  // namespace

// Must add up to what dialogButton draws: the views call this first to set a button against the
// card's right edge.
float dialogButtonWidth(Glyph glyph, const std::string& label) {
    return 10 + buttonGlyphWidth(glyph, 1) + 6 + textWidth(label, style(14)) + 10;
}

bool dialogButton(const char* id, float x, float midY, Glyph glyph, const std::string& label, float* widthOut) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float w = dialogButtonWidth(glyph, label);
    float gw = buttonGlyph(dl, x + 10, midY, glyph, 1, buttonsSwapped());
    TextStyle ls = style(14);
    text(dl, x + 10 + gw + 6, midY - lh(ls) / 2, label, ls, Palette::text());
    if (widthOut) *widthOut = w;
    // The tap area is 36 high, the same as the row the views reserve, which is why they pass y +
    // 18 as the middle.
    return tapTarget(id, {x, midY - 18, w, 36});
}

Rect dialogCard(const char* id, float width, float height, float contentHeight, float maxWidth) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(0, 0, 0, static_cast<int>(kDimOpacity * 255)));
    // 24 points stay free at each side until the minimum of 100 takes over: with a maximum of 460,
    // a width of 1280 gives 460, 400 gives 352 and 120 gives 100.
    float cw = std::min(maxWidth, std::max(width - 48, 100.0f));
    // `contentHeight` already counts the card's own padding. A low window cuts the card but not
    // the content, so a view has to clip or shrink what may not fit.
    float ch = std::min(contentHeight, height - 48);
    Rect card{std::round((width - cw) / 2), std::round((height - ch) / 2), cw, ch};
    dl->AddRectFilled(card.min(), card.max(), colour(Palette::panel()), 16);
    (void)id;
    return card;
}

bool textField(const char* id, const Rect& r, std::string& value, bool password, bool focusNow, uint32_t outline,
               float outlineWidth, const std::string& placeholder, bool* active, bool capitalise, bool selectAll) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(r.min(), r.max(), colour(outline), 6, 0, outlineWidth);
    TextStyle st = style(16);
    ImFont* font = Fonts::face(st, st.size);
    // The 2 taken off here is given back by the frame padding below: in a field 40 high with
    // 16-point text the widget starts at 10 and its text at 12, which centres it.
    ImGui::SetCursorScreenPos(ImVec2(r.x + 10, r.y + (r.h - st.size) / 2 - 2));
    ImGui::PushFont(font);
    // The face may be baked at another size than the one wanted; a 32-pixel face for 16-point text
    // is scaled by 0.5. The scale belongs to the window, so it goes back to 1 before the font is
    // popped.
    ImGui::SetWindowFontScale(st.size / font->FontSize);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(Palette::text()));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 2));
    ImGui::SetNextItemWidth(r.w - 20);
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, 0);
    if (focusNow) {
        // Applies to the next widget, so no other may come between this and InputText. Writing
        // both flags together also drops a request that an earlier field left unused.
        ImGui::SetKeyboardFocusHere();
        placeCursorAtEnd = !selectAll;
        selectAllAtFocus = selectAll;
    }
    // With EnterReturnsTrue the result means that Return was pressed, not that the text changed.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways |
                                ImGuiInputTextFlags_CallbackEdit;
    if (password) flags |= ImGuiInputTextFlags_Password;
    static int marker;
    // The marker's address is just a non-null value that turns capitals on in fieldCallback. A
    // password gets null whatever the caller asked, since changing its letters would make it
    // wrong.
    bool returned = ImGui::InputText(id, &value, flags, fieldCallback, capitalise && !password ? &marker : nullptr);
    // Asks about the last widget submitted, so it has to follow InputText directly.
    if (active) *active = ImGui::IsItemActive();
    ImGui::PopStyleVar();
    // Three frame backgrounds, the text and the navigation highlight. A colour pushed above must
    // be counted here, or it leaks into later widgets.
    ImGui::PopStyleColor(5);
    ImGui::SetWindowFontScale(1);
    ImGui::PopFont();
    if (value.empty() && !placeholder.empty())
        text(dl, r.x + 10, r.y + (r.h - lh(st)) / 2, placeholder, st, Palette::faint());
    return returned;
}

void DialogHostView::draw(float width, float height) {
    host_.sync();
    // Cleared in each frame and set again only by name(), so the flag drops as soon as the name
    // dialog is gone.
    editing_ = false;
    const auto& dialog = app_.dialog();
    if (!dialog) return;
    beginLayer("##dialog", width, height);
    if (const auto* m = dialog->asMessage()) message(*m, width, height);
    else if (const auto* c = dialog->asChoices()) choices(*c, width, height);
    else if (const auto* n = dialog->asName()) name(*n, width, height);
    endLayer();
}

void DialogHostView::message(const AppDialog::Message& m, float width, float height) {
    TextStyle ts = style(18, Weight::semibold), bs = style(14);
    // Repeats dialogCard's width rule less 20 of padding at each side, because the wrapped text
    // must be measured before the card exists. A window 400 wide gives 352 - 40 = 312. Change both
    // together.
    float cw = std::min(460.0f, std::max(width - 48, 100.0f)) - 40;
    TextOptions body{.maxWidth = cw, .lineSpacing = 4};
    float textH = blockHeight(m.text, bs, body);
    float contentH = 20 + lh(ts) + 10 + textH + 10 + 36 + 20;
    Rect card = dialogCard("message", width, height, contentH);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = card.x + 20, y = card.y + 20;
    text(dl, x, y, m.title, ts, Palette::text());
    y += lh(ts) + 10;
    // In a low window the card is shorter than the measured text, which would otherwise run past
    // its edges.
    dl->PushClipRect(card.min(), card.max(), true);
    y += textBlock(dl, x, y, m.text, bs, Palette::secondary(), body) + 10;
    dl->PopClipRect();
    if (dialogButton("##ok", card.x + card.w - 20 - dialogButtonWidth(Glyph::a, "OK"), y + 18, Glyph::a, "OK")) later([this] { host_.close(); });
}

void DialogHostView::choices(const AppDialog::Choices& c, float width, float height) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    TextStyle ts = style(18, Weight::semibold), ss = style(13), rs = style(15), ds = style(12);
    float listH = choiceListHeight(c.choices.size());
    float contentH = 16 + lh(ts) + (c.subtitle.empty() ? 0 : lh(ss) + 4) + 8 + listH + 8 + 36 + 16;
    Rect card = dialogCard("choices", width, height, contentH, 440);
    // Tapping the dark layer around the card closes a choice list.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0) && !card.contains(ImGui::GetMousePos()))
        later([this] { host_.tapOutside(); });
    float y = card.y + 16;
    text(dl, card.x + 20, y, ellipsized(c.title, card.w - 40, ts, measure()), ts, Palette::text());
    y += lh(ts);
    if (!c.subtitle.empty()) {
        text(dl, card.x + 20, y + 2, ellipsized(c.subtitle, card.w - 40, ss, measure()), ss, Palette::secondary());
        y += lh(ss) + 4;
    }
    y += 8;
    // The 60 is what stands below the list: a gap of 8, the button row of 36 and 16 of padding.
    // When the card had to be cut, the list alone gives up the height and scrolls, and the Close
    // button stays on the card.
    Rect list{card.x, y, card.w, std::min(listH, card.y + card.h - y - 60)};
    std::optional<std::pair<float, float>> scrollTo;
    uint64_t serial = app_.dialog() ? app_.dialog()->serial : 0;
    // Another serial means another dialog: it starts with a fresh scroll position, and -1 makes
    // its selected row count as moved, so that row is brought into view at once.
    if (scrolledFor_ != serial) {
        scrolledFor_ = serial;
        scroll_ = ScrollModel();
        shownChoice_ = -1;
    }
    int selected = host_.selected();
    host_.setPageRows(pageRows(list.h, kChoiceRowHeight));
    // A long list follows the selection the keys move.
    if (selected != shownChoice_) {
        scrollTo = std::make_pair(selected * kChoiceRowHeight, kChoiceRowHeight);
        // Remembered so that a move asks for scrolling once. Asking in every frame would pull back
        // a list the user has scrolled away from its selection.
        shownChoice_ = selected;
    }
    scrollArea("##choicelist", list, c.choices.size() * kChoiceRowHeight, scroll_, [&](float top) {
        // Fetched again so that the rows go to the window current inside the scroll area, which
        // need not be the one `dl` belongs to.
        ImDrawList* cl = ImGui::GetWindowDrawList();
        for (size_t i = 0; i < c.choices.size(); ++i) {
            const Choice& choice = c.choices[i];
            float ry = top + i * kChoiceRowHeight;
            // `top` already includes the scrolling, so rows wholly outside the list are neither
            // drawn nor tappable, while a row partly in view is kept.
            if (ry + kChoiceRowHeight < list.y || ry > list.y + list.h) continue;
            Rect row{list.x, ry, list.w, kChoiceRowHeight};
            if (static_cast<int>(i) == selected) {
                cl->AddRectFilled(row.min(), row.max(), colour(Palette::highlight()));
                cl->AddRectFilled(row.min(), ImVec2(row.x + 4, row.y + row.h), colour(Palette::accent()));
            }
            // The detail keeps its full width and a gap of 12; the label is shortened to what
            // remains.
            float detailW = choice.detail.empty() ? 0 : textWidth(choice.detail, ds) + 12;
            text(cl, row.x + 20, ry + (kChoiceRowHeight - lh(rs)) / 2,
                 ellipsized(choice.label, row.w - 40 - detailW, rs, measure()), rs,
                 choice.enabled ? Palette::text() : Palette::faint());
            if (!choice.detail.empty())
                text(cl, row.x + row.w - 20 - textWidth(choice.detail, ds), ry + (kChoiceRowHeight - lh(ds)) / 2,
                     choice.detail, ds, Palette::secondary());
            // `enabled` changes just the label's colour here: a tap on a greyed row reaches the
            // host as well. The index is captured by value because the loop moves on.
            if (tapTarget("##choice" + std::to_string(i), row)) later([this, i] { host_.tapChoice(static_cast<int>(i)); });
        }
    }, scrollTo);
    y = list.y + list.h + 8;
    if (dialogButton("##close", card.x + card.w - 14 - dialogButtonWidth(Glyph::b, "Close"), y + 18, Glyph::b, "Close"))
        later([this] { host_.close(); });
}

void DialogHostView::name(const AppDialog::Name& n, float width, float height) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    TextStyle ts = style(18, Weight::semibold), ns = style(13);
    float contentH = 20 + lh(ts) + 10 + (n.note.empty() ? 0 : lh(ns) + 10) + 40 + 10 + 36 + 20;
    Rect card = dialogCard("name", width, height, contentH);
    float x = card.x + 20, y = card.y + 20;
    text(dl, x, y, n.title, ts, Palette::text());
    y += lh(ts) + 10;
    if (!n.note.empty()) {
        text(dl, x, y, ellipsized(n.note, card.w - 40, ns, measure()), ns, Palette::secondary());
        y += lh(ns) + 10;
    }
    bool focus = host_.wantsFocus();
    // Acknowledged at once, so the field asks for focus in one frame and does not take it back in
    // each later one.
    if (focus) host_.focusTaken();
    bool active = false;
    // A desktop keyboard types its own capitals: the name is kept as typed.
    if (textField("##name", {x, y, card.w - 40, 40}, host_.editText(), false, focus, Palette::accent(), 1.5f, "", &active,
                  false, n.suggested))
        later([this] { host_.done(); });
    // The field may become active only in the next frame; counting the request itself closes that
    // gap.
    editing_ = active || focus;
    y += 40 + 10;
    float okW = dialogButtonWidth(Glyph::a, "OK"), cancelW = dialogButtonWidth(Glyph::b, "Cancel");
    // The two buttons touch, and their inner padding makes the space between them. With a card of
    // 460 and widths of 90 and 60, Cancel starts at 290, OK at 380, and OK ends 20 short of the
    // edge.
    float bx = card.x + card.w - 20 - okW - cancelW;
    if (dialogButton("##cancel", bx, y + 18, Glyph::b, "Cancel")) later([this] { host_.close(); });
    if (dialogButton("##ok", bx + cancelW, y + 18, Glyph::a, "OK")) later([this] { host_.done(); });
}

void progressPanel(float width, float height) {
    beginLayer("##progress", width, height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float size = 37 + 56;  // a large spinner with 28 points around it
    ImVec2 c(width / 2, height / 2);
    dl->AddRectFilled(ImVec2(c.x - size / 2, c.y - size / 2), ImVec2(c.x + size / 2, c.y + size / 2),
                      colour(Palette::panel(), 0.95f), 16);
    // Eight spokes, the lit one turning.
    int lit = static_cast<int>(ImGui::GetTime() * 8) % 8;
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        // Brightness falls off behind the lit spoke. With spoke 3 lit, spoke 3 has alpha 1, spoke
        // 2 has 0.25 + 0.75 * 7/8 = 0.91, and spoke 4, lit longest ago, has 0.34.
        float alpha = 0.25f + 0.75f * static_cast<float>(((i - lit + 8) % 8) == 0 ? 1 : (8 - ((lit - i + 8) % 8)) / 8.0);
        ImVec2 from(c.x + 9 * static_cast<float>(std::cos(a)), c.y + 9 * static_cast<float>(std::sin(a)));
        ImVec2 to(c.x + 18 * static_cast<float>(std::cos(a)), c.y + 18 * static_cast<float>(std::sin(a)));
        dl->AddLine(from, to, colour(Palette::accent(), alpha), 4);
    }
    endLayer();
}

}  // namespace vantile::shell::ui
