#pragma once
// The credits screen's logic: what the program is built from, with the licence text
// of the rows that have one, and the list and licence states driven by the controller.

#include "app/session/MenuInput.hpp"
#include "app/shell/AppModel.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

struct Credit {
    uint64_t id = 0;
    std::string name, does, by, licence, source;
    std::optional<std::string> file;  // licence text "<file>.txt" in share/licenses
    std::optional<std::string> systemFile;  // else the system's copy (a Debian copyright file)
};

// Built once and kept for the run; the emulators' row names the systems of the factory's
// record, and a system's own rows appear once it has a core.
const std::vector<Credit>& credits();

// The licence text of a credit, or empty when there is none or it cannot be read.
std::string licenceText(const Credit& credit, const std::filesystem::path& share);

class CreditsModel {
public:
    explicit CreditsModel(AppModel& app);

    int selected() const { return selected_; }
    // Rows the page shows at a time (Page Up and Page Down move that far); set by the view.
    void setPageRows(int rows) { pageRows_ = rows; }
    const Credit* reading() const { return reading_; }
    const std::string& text() const { return text_; }
    bool selectionMoved() {  // once per change of the selection (scroll it into view)
        bool moved = moved_;
        moved_ = false;
        return moved;
    }

    void hear(session::MenuCommand command);
    void tap(int index);
    void openLicence();  // the "Licence" hint
    void closeLicence();  // the licence view's "Back"
    std::string subtitle() const;

private:
    void select(int index);

    AppModel& app_;
    int selected_ = 0;
    int pageRows_ = 6;
    bool moved_ = false;
    const Credit* reading_ = nullptr;
    std::string text_;
    session::MenuInput::Subscription subscription_;
};

}  // namespace vantile::shell
