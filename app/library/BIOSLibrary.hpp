#pragma once
// Finds firmware files in the bios folder by their candidate names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantile {

class BIOSLibrary {
public:
    static BIOSLibrary& shared();
    explicit BIOSLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The bytes of the first candidate found in the bios folder or its subfolders,
    // names compared ignoring case, or absent.
    std::optional<std::vector<uint8_t>> load(const std::vector<std::string>& candidates) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace vantile
