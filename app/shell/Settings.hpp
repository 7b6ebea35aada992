#pragma once
// The settings screen's logic: its eighteen lines, built afresh from the stored values
// on every drawing and after every command, what the controller, the keyboard and taps
// do to them, the folder dialogs and the account login.

#include "app/session/MenuInput.hpp"
#include "app/shell/AppModel.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

// One line of the settings list.
struct Setting {
    std::string id, title, value;
    bool enabled = true;
    bool indent = false;
    std::function<void(int)> step;  // -1 left, +1 right; none without left/right
    std::optional<std::vector<std::string>> stops;
    int stop = -1;
    std::function<void(int)> onStop;
    std::function<void()> act;
};

// The entry `step` places after `current` in `list`, wrapping at both ends; a value not
// in the list counts as the first entry.
template <typename T>
T nextIn(const std::vector<T>& list, const T& current, int step) {
    int n = static_cast<int>(list.size());
    int i = 0;
    for (int k = 0; k < n; ++k)
        if (list[k] == current) i = k;
    int j = ((i + step) % n + n) % n;
    return list[j];
}

// Floored modulo: never negative for a positive divisor.
inline int floorMod(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

class LoginDialog;

// The user-defaults key of the thumbnail server ("https://host[:port]").
inline constexpr const char* kThumbnailServer = "Thumbnail Server";

class SettingsModel {
public:
    enum class FolderTarget { roms, bios };

    explicit SettingsModel(AppModel& app);
    ~SettingsModel();

    std::vector<Setting> rows();
    void hear(session::MenuCommand command);
    void tap(int index);
    // The folder browser's answer; none when it was cancelled.
    void folderPicked(const std::optional<std::filesystem::path>& folder);

    int selected() const { return selected_; }
    // Rows the page shows at a time (Page Up and Page Down move that far); set by the view.
    void setPageRows(int rows) { pageRows_ = rows; }
    int current();  // the selection clamped to the lines
    // Whether the bottom bar offers Choose: only a line that does something when chosen
    // (the Saves folder and Game info lines only tell).
    bool offersChoose();
    int tick() const { return tick_; }
    bool chooserOpen() const { return chooserOpen_; }
    FolderTarget chooserTarget() const { return chooserTarget_; }
    LoginDialog* login() { return login_.get(); }
    bool loginOpen() const { return login_ != nullptr; }
    void closeLogin();
    // The thumbnail server as typed: kept as "https://host", removed when empty, a
    // message dialog when it is no https host.
    void setThumbnailServer(const std::string& typed);

private:
    void chooseFolder(const std::string& title, bool isDefault, std::function<void()> useDefault,
                      std::optional<Choice> extra);
    void changed() { ++tick_; }

    AppModel& app_;
    int selected_ = 0;
    int pageRows_ = 8;
    int tick_ = 0;
    bool chooserOpen_ = false;
    FolderTarget chooserTarget_ = FolderTarget::roms;
    std::unique_ptr<LoginDialog> login_;
    session::MenuInput::Subscription subscription_;
    // The keychain answers over the session bus, which may be slow or absent: it is
    // asked again after each change made here, not on every drawing.
    std::optional<std::string> screenScraperUser_;
    int screenScraperTick_ = -1;
};

// The account login shown over the settings. "ss" stores the ScreenScraper login in
// the keychain; any other kind signs in to RetroAchievements and waits for the outcome,
// checking every 0.3 s while the dialog is open.
class LoginDialog {
public:
    enum class Field { user, password };

    LoginDialog(AppModel& app, std::string kind, std::function<void()> onClose);
    ~LoginDialog();  // stops the wait for a sign-in

    const std::string& kind() const { return kind_; }
    uint64_t serial() const { return serial_; }  // new for every dialog opened
    bool isScreenScraper() const { return kind_ == "ss"; }
    std::string title() const;
    std::string prompt() const;
    std::string buttonLabel() const { return busy_ ? "Logging in\u2026" : "Log in"; }

    std::string user, password;
    bool busy() const { return busy_; }
    const std::string& error() const { return error_; }
    std::optional<Field> focus = Field::user;

    void submit();
    void cancel() {
        auto close = onClose_;  // closing destroys this dialog
        close();
    }

private:
    void poll();

    AppModel& app_;
    std::string kind_;
    std::function<void()> onClose_;
    bool busy_ = false;
    std::string error_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uint64_t serial_;
};

// The "Game info" line's text.
std::string infoProgress(int remaining, int gameCount);

}  // namespace vantile::shell
