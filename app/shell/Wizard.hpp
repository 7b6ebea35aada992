#pragma once
// The first-run wizard's logic: three steps (games, BIOS files, pictures and
// information) and a summary of the folders in use, with the lines of each step, what
// choosing them does, and the counts of the app's own folders.

#include "app/session/MenuInput.hpp"
#include "app/shell/AppModel.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

// Entries of the folder whose names a system's folder names contain (lower-cased).
int systemsFound(const std::filesystem::path& folder);
// Entries of the folder whose names do not begin with ".".
int filesFound(const std::filesystem::path& folder);

class WizardModel {
public:
    struct Line {
        std::string id, title, detail;
        std::function<void()> action;
    };
    struct FolderRow {
        std::string label, path;
    };

    explicit WizardModel(AppModel& app);

    int step() const { return step_; }
    int current();  // the selection clamped to the lines
    std::string titlePart() const;  // "1 of 3" ... "ready"
    std::string heading() const;
    std::string explanation() const;
    std::vector<FolderRow> summary() const;
    std::vector<Line> lines();
    bool showsBack() const { return step_ >= 2; }

    void hear(session::MenuCommand command);
    void tap(int index);
    void choose();  // the "Choose" hint
    void back();    // the "Back" hint

    // The folder browser: which folder is being chosen, and its answer.
    bool choosingROMs() const { return choosingROMs_; }
    bool choosingBIOS() const { return choosingBIOS_; }
    void folderPicked(const std::optional<std::filesystem::path>& folder);

private:
    void go(int step) {
        step_ = step;
        selected_ = 0;
    }

    AppModel& app_;
    int step_ = 1;
    int selected_ = 0;
    bool choosingROMs_ = false, choosingBIOS_ = false;
    session::MenuInput::Subscription subscription_;
};

}  // namespace vantile::shell
