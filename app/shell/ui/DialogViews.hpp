#pragma once
// The dialog host's views (message, choices, name entry) with the frame and button
// they share, the progress panel of a starting game, and the dialog card the login
// dialog uses.

#include "app/shell/DialogHost.hpp"
#include "app/shell/ui/UIKit.hpp"

namespace vantile::shell::ui {

// The dark layer and a centred card; `content` draws at (x, y, width) and returns the
// height it used (measured on the first frame, drawn centred after).
struct CardFrame {
    float measuredHeight = 0;
};
// The button's glyph (the key or pad button of the device last used, as the hint bars
// draw it) and its label; true when tapped.
bool dialogButton(const char* id, float x, float midY, Glyph glyph, const std::string& label,
                  float* widthOut = nullptr);
float dialogButtonWidth(Glyph glyph, const std::string& label);

class DialogHostView {
public:
    explicit DialogHostView(AppModel& app) : host_(app), app_(app) {}
    DialogHost& host() { return host_; }
    // Draws the model's dialog as a layer over everything drawn before.
    void draw(float width, float height);
    bool editing() const { return editing_; }  // the name field has the keys

private:
    void message(const AppDialog::Message& m, float width, float height);
    void choices(const AppDialog::Choices& c, float width, float height);
    void name(const AppDialog::Name& n, float width, float height);

    DialogHost host_;
    AppModel& app_;
    bool editing_ = false;
    ScrollModel scroll_;
    uint64_t scrolledFor_ = 0;
    int shownChoice_ = -1;
};

// The spinner panel shown while a game starts.
void progressPanel(float width, float height);

// The dimmed layer and card of a dialog; returns the card's rectangle. The card is
// `width` wide at most 460 (24 from the edges) and `contentHeight` + 40 tall.
Rect dialogCard(const char* id, float width, float height, float contentHeight, float maxWidth = 460);

// A one-line text field; true when return was pressed in it. Focused, it puts the cursor
// after the text, or with `selectAll` selects the text so that typing replaces it.
bool textField(const char* id, const Rect& r, std::string& value, bool password, bool focusNow, uint32_t outline,
               float outlineWidth, const std::string& placeholder = "", bool* active = nullptr, bool capitalise = true,
               bool selectAll = false);

}  // namespace vantile::shell::ui
