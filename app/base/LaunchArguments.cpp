/*
 * Keeps one process-wide copy of the launch arguments behind a mutex; get returns a copy, so
 * callers can search theirs with valueAfter without holding the lock.
 */
#include "app/base/LaunchArguments.hpp"

#include <algorithm>
#include <mutex>

namespace vantile::LaunchArguments {

namespace {
std::mutex lock;
std::vector<std::string> stored;
}  // namespace

void set(std::vector<std::string> arguments) {
    std::lock_guard<std::mutex> guard(lock);
    stored = std::move(arguments);
}

std::vector<std::string> get() {
    std::lock_guard<std::mutex> guard(lock);
    return stored;
}

std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, const std::string& flag) {
    auto it = std::find(arguments.begin(), arguments.end(), flag);
    // A flag in last place has no argument after it to read.
    if (it == arguments.end() || it + 1 == arguments.end()) return std::nullopt;
    return *(it + 1);
}

}  // namespace vantile::LaunchArguments
