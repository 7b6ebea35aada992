/*
 * Keeps the highlight and the typed text for the dialog held by the model, and turns commands and
 * taps into actions on it. sync() compares the dialog's serial with the one last seen and resets
 * the view state when they differ; command() and tapChoice() call it first, so input that comes
 * before the next draw acts on fresh state.
 */
#include "app/shell/DialogHost.hpp"

#include "app/shell/ListMoves.hpp"

namespace vantile::shell {

using session::MenuCommand;

// 0 is also the answer for an empty list or one with every choice disabled, so callers check the
// range and the enabled flag before acting.
int firstEnabledChoice(const std::vector<Choice>& choices) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].enabled) return static_cast<int>(i);
    return 0;
}

std::string trimmedName(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(space);
    // For " Save 1\n" first is 1 and last is 6, so 6 characters are kept, the inner space among
    // them.
    return text.substr(first, last - first + 1);
}

DialogHost::DialogHost(AppModel& app) : app_(app) {
    subscription_ = app_.menuInput().subscribe([this](MenuCommand c) {
        if (app_.menuInput().layer() == session::MenuInput::Layer::dialog) command(c);
    });
}

void DialogHost::sync() {
    const auto& dialog = app_.dialog();
    // Serial 0 stands for no dialog, so closing one resets the state as well.
    uint64_t serial = dialog ? dialog->serial : 0;
    if (serial == shown_) return;
    shown_ = serial;
    selected_ = 0;
    text_.clear();
    wantsFocus_ = false;
    if (!dialog) return;
    if (const auto* c = dialog->asChoices()) selected_ = firstEnabledChoice(c->choices);
    if (const auto* n = dialog->asName()) {
        text_ = n->initial;
        wantsFocus_ = true;
    }
}

void DialogHost::command(MenuCommand command) {
    sync();
    const auto& dialog = app_.dialog();
    if (!dialog) return;
    if (dialog->asMessage()) {
        if (command == MenuCommand::confirm || command == MenuCommand::back) close();
    } else if (const auto* c = dialog->asChoices()) {
        int count = static_cast<int>(c->choices.size());
        if (auto to = listMove(command, selected_, count, pageRows_)) {
            selected_ = *to;
            return;
        }
        switch (command) {
            case MenuCommand::confirm:
                if (selected_ >= 0 && selected_ < count && c->choices[selected_].enabled) {
                    // The action may replace or clear the dialog that holds it: run a copy.
                    auto action = c->choices[selected_].action;
                    // The host does not close the dialog after an action; closing or replacing it
                    // is up to the action.
                    if (action) action();
                }
                break;
            case MenuCommand::back: close(); break;
            default: break;
        }
    } else if (dialog->asName()) {
        // confirm does nothing in a name dialog; options is what accepts the name.
        if (command == MenuCommand::back) close();
        if (command == MenuCommand::options) done();
    }
}

void DialogHost::tapChoice(int index) {
    sync();
    const auto& dialog = app_.dialog();
    const auto* c = dialog ? dialog->asChoices() : nullptr;
    if (!c || index < 0 || index >= static_cast<int>(c->choices.size())) return;
    selected_ = index;
    // A disabled choice takes the highlight but runs nothing.
    if (!c->choices[index].enabled) return;
    auto action = c->choices[index].action;
    if (action) action();
}

void DialogHost::tapOutside() {
    const auto& dialog = app_.dialog();
    if (dialog && dialog->asChoices()) close();
}

void DialogHost::close() { app_.dialog = std::nullopt; }

void DialogHost::done() {
    const auto& dialog = app_.dialog();
    const auto* n = dialog ? dialog->asName() : nullptr;
    if (!n) return;
    std::string name = trimmedName(text_);
    // A name of nothing but white space leaves the dialog open for more typing.
    if (name.empty()) return;
    auto onDone = n->onDone;  // the dialog is cleared before it runs, and may be replaced by it
    app_.dialog = std::nullopt;
    if (onDone) onDone(name);
}

}  // namespace vantile::shell
