#pragma once
// The user defaults: readable keys ("Quit Combo", "Menu Hold Seconds", ...) kept in
// one JSON file, read once at start and written atomically after every change. A file
// that cannot be read is kept aside before the next write replaces it.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vantile::platform {

class UserDefaults {
public:
    // The app's defaults, in settings.json of the configuration folder.
    static UserDefaults& standard();

    explicit UserDefaults(std::filesystem::path file);

    bool boolean(const std::string& key, bool fallback = false) const;
    double number(const std::string& key, double fallback = 0) const;
    int64_t integer(const std::string& key, int64_t fallback = 0) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<nlohmann::json> value(const std::string& key) const;
    bool has(const std::string& key) const;

    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }
    // Whether the file was there but could not be read as settings; its bytes were kept
    // beside it as "settings.json.bad" and every value starts from its default.
    bool damaged() const { return damaged_; }
    // Why the last write of the file failed ("Couldn't save the settings: FOLDER:
    // REASON"); empty once a write succeeds. The file on disk keeps its last good bytes.
    std::string writeProblem() const;

private:
    void saveLocked() const;

    std::filesystem::path file_;
    mutable std::mutex lock_;
    nlohmann::json values_ = nlohmann::json::object();
    bool damaged_ = false;
    mutable std::string writeProblem_;  // under lock_
};

}  // namespace vantile::platform
