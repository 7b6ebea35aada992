/*
 * Holds settings as one JSON object in memory and mirrors it to a file. The constructor loads the
 * file; getters then read memory only, and a missing key or unsuitable type gives the fallback or
 * nothing. Each change rewrites the whole file before returning, under the same lock, so writes
 * keep the order of changes. If a write fails, the new value stays in memory.
 */
#include "platform/UserDefaults.hpp"

#include "platform/Files.hpp"

namespace vantile::platform {

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(configFolder() / "settings.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    if (auto bytes = readFile(file_)) {
        // A damaged file is not trusted: its bytes are kept aside, since the next write
        // replaces it.
        auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
        // With exceptions off, bad syntax gives a discarded value, which is no object. An empty
        // file or valid JSON such as a list also counts as damaged.
        if (parsed.is_object()) {
            values_ = std::move(parsed);
        } else {
            damaged_ = true;
            std::filesystem::path bad = file_;
            bad += ".bad";
            writeFileAtomically(bad, *bytes);
        }
    }
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    // A number also serves as a switch: 0 is false, anything else true.
    if (it->is_number()) return it->get<double>() != 0;
    return fallback;
}

double UserDefaults::number(const std::string& key, double fallback) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return fallback;
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
    return it->get<int64_t>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // A copy, so the caller can use it after the lock is gone.
    return *it;
}

bool UserDefaults::has(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    return values_.contains(key);
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[key] = std::move(value);
    saveLocked();
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    // Erasing an absent key changes nothing, yet the file is still written.
    values_.erase(key);
    saveLocked();
}

// The caller must hold lock_; it is not recursive, so taking it again here would deadlock.
void UserDefaults::saveLocked() const {
    std::string text = values_.dump(2);
    std::string why;
    bool ok = writeFileAtomically(file_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), why);
    writeProblem_ = ok ? std::string() : "Couldn't save the settings: " + why;
}

std::string UserDefaults::writeProblem() const {
    std::lock_guard<std::mutex> guard(lock_);
    return writeProblem_;
}

}  // namespace vantile::platform
