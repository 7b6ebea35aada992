/*
 * Lists the firmware files of the systems that run and how each fares in the BIOS folder. The
 * constructor fixes the list of files once; each appear() then hands a copy of it to a background
 * job, whose map of statuses replaces the old one when it comes back. Until then looking_ is true
 * and the statuses of the check before stay in place.
 */
#include "app/shell/BIOSScreenModel.hpp"

namespace vantile::shell {

using session::MenuCommand;

// The four names tested first are mapped by hand, so disk system firmware counts as nes; any other
// must equal a display name exactly, case included.
std::optional<BuiltInSystem> firmwareSystem(const std::string& name) {
    if (name == "Nintendo Famicom Disk System") return BuiltInSystem::nes;
    if (name == "SNK Neo Geo") return BuiltInSystem::neogeo;
    if (name == "Sinclair ZX Spectrum") return BuiltInSystem::zxspectrum;
    if (name == "Amstrad CPC 6128") return BuiltInSystem::amstradcpc;
    for (BuiltInSystem system : allBuiltInSystems())
        if (displayName(system) == name) return system;
    return std::nullopt;
}

BIOSStatusText biosStatusText(const library::BIOSLibrary::Status* status) {
    using Kind = library::BIOSLibrary::Status::Kind;
    if (status && status->kind == Kind::found) return {"\u2713 Found", Palette::accent()};
    if (status && status->kind == Kind::differs) return {"Different checksum", Palette::star()};
    return {"Not found", Palette::faint()};
}

BIOSScreenModel::BIOSScreenModel(AppModel& app, WorkPool* pool)
    : app_(app), task_(pool ? *pool : *app.environment().pool, *app.environment().main) {
    subscription_ = app_.menuInput().onMenuCommand([this](MenuCommand c) { hear(c); });
    for (const auto& file : app_.biosLibrary().known()) {
        auto system = firmwareSystem(file.system);
        // A file whose system name is not recognised stays in the list; only one whose system is
        // known and does not run is left out.
        if (!system || app_.runs(*system)) files_.push_back(file);
    }
}

void BIOSScreenModel::appear() {
    looking_ = true;
    auto& lib = app_.biosLibrary();
    lib.reset();
    using Map = std::map<std::string, library::BIOSLibrary::Status>;
    // The counter gives each check a key of its own: "check 1", then "check 2".
    task_.run<Map>(
        "check " + std::to_string(++checks_),
        [&lib, files = files_](std::stop_token) {
            Map map;
            for (const auto& file : files) map[file.id()] = lib.status(file);
            return map;
        },
        [this](Map map) {
            statuses_ = std::move(map);
            looking_ = false;
        });
}

std::string BIOSScreenModel::explanation() {
    return "Some systems need the console's own BIOS, which Vantile does not include. It looks in " +
           app_.bios().url().string() + " for each file by its common name, or by its checksum whatever it is called.";
}

void BIOSScreenModel::hear(MenuCommand command) {
    if (command == MenuCommand::confirm || command == MenuCommand::back) app_.pop();
}

}  // namespace vantile::shell
