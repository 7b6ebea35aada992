#pragma once
// The BIOS files screen's logic: every known firmware file with its status in the
// bios folder in use, checked afresh each time the screen opens, off the main thread.

#include "app/session/MenuInput.hpp"
#include "app/shell/AppModel.hpp"

#include <map>
#include <optional>
#include <string>

namespace vantile::shell {

struct BIOSStatusText {
    std::string text;
    uint32_t colour;
};
// The system a known firmware file belongs to, by the system name the BIOS table gives;
// none for a name no system has.
std::optional<BuiltInSystem> firmwareSystem(const std::string& name);

// "✓ Found" in accent, "Different checksum" in star, "Not found" (also for no entry) in faint.
BIOSStatusText biosStatusText(const library::BIOSLibrary::Status* status);

class BIOSScreenModel {
public:
    explicit BIOSScreenModel(AppModel& app, WorkPool* pool = nullptr);

    // Starts the check: "Looking…" until it ends. A check ending after the screen left
    // is dropped.
    void appear();
    bool looking() const { return looking_; }
    const std::map<std::string, library::BIOSLibrary::Status>& statuses() const { return statuses_; }
    // The known files of the systems that run; the others' firmware is not asked for.
    const std::vector<library::BIOSFile>& files() const { return files_; }
    std::string explanation();

    void hear(session::MenuCommand command);

private:
    AppModel& app_;
    bool looking_ = true;
    std::map<std::string, library::BIOSLibrary::Status> statuses_;
    std::vector<library::BIOSFile> files_;
    TaskSlot task_;
    int checks_ = 0;
    session::MenuInput::Subscription subscription_;
};

}  // namespace vantile::shell
