#pragma once
// The logic of the dialog host: which dialog is shown, its view state (the highlighted
// choice, the text being typed), and what taps and menu commands do to it. The host
// closes dialogs by clearing the model's dialog; the dialogs never close themselves.

#include "app/session/MenuInput.hpp"
#include "app/shell/AppModel.hpp"

#include <cstdint>
#include <string>

namespace vantile::shell {

// Choice list geometry: 47 points a row, at most 320 tall; taller lists scroll.
constexpr float kChoiceRowHeight = 47;
constexpr float kChoiceListMax = 320;
inline float choiceListHeight(size_t count) {
    float h = static_cast<float>(count) * kChoiceRowHeight;
    return h < kChoiceListMax ? h : kChoiceListMax;
}
inline bool choiceListScrolls(size_t count) { return static_cast<float>(count) * kChoiceRowHeight > kChoiceListMax; }

// The index a choice list opens on: the first enabled choice, else 0.
int firstEnabledChoice(const std::vector<Choice>& choices);
// A name as entered: white space and line breaks trimmed from both ends.
std::string trimmedName(const std::string& text);

class DialogHost {
public:
    explicit DialogHost(AppModel& app);

    // Starts the view state afresh when another dialog is now shown. Call before drawing.
    void sync();

    int selected() const { return selected_; }
    // Choices the list shows at a time (Page Up and Page Down move that far).
    void setPageRows(int rows) { pageRows_ = rows; }
    const std::string& text() const { return text_; }
    std::string& editText() { return text_; }
    bool wantsFocus() const { return wantsFocus_; }  // the name field takes focus once
    void focusTaken() { wantsFocus_ = false; }

    // Commands reach the dialog only while the menu input's layer is `dialog`.
    void command(session::MenuCommand command);

    // Touch.
    void tapChoice(int index);
    void tapOutside();  // closes a choice dialog only
    void close();       // OK of a message, Close of choices, Cancel of a name
    void done();        // OK or return of a name dialog

private:
    AppModel& app_;
    uint64_t shown_ = 0;
    int selected_ = 0;
    int pageRows_ = 6;
    std::string text_;
    bool wantsFocus_ = false;
    session::MenuInput::Subscription subscription_;
};

}  // namespace vantile::shell
