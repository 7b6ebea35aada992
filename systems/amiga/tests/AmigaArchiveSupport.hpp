#pragma once
// LHA archives for the Amiga tests: stored entries in level-2 headers, so no packer is needed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantile::amiga::testing {

inline std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A level-2 archive of stored files and "-lhd-" folders (paths ending in "/").
inline std::vector<uint8_t> archiveOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::vector<uint8_t> out;
    for (const auto& [path, data] : files) {
        bool dir = path.ends_with("/");
        std::string folder, name = path;
        if (dir) folder = path, name.clear();
        else if (size_t s = path.rfind('/'); s != std::string::npos) folder = path.substr(0, s), name = path.substr(s + 1);
        std::vector<uint8_t> ext;
        auto addExt = [&](uint8_t type, const std::string& content, bool last) {
            ext.push_back(type);
            ext.insert(ext.end(), content.begin(), content.end());
            (void)last;
            ext.push_back(0), ext.push_back(0);
        };
        std::string dirField = folder;
        for (char& c : dirField)
            if (c == '/') c = char(0xFF);
        addExt(1, name, false);
        if (!dirField.empty()) addExt(2, dirField, true);
        // chain the sizes: each header's last two bytes give the next one's size
        size_t first = name.size() + 3;
        if (!dirField.empty()) {
            size_t second = dirField.size() + 3;
            ext[first - 2] = uint8_t(second), ext[first - 1] = uint8_t(second >> 8);
        }
        uint16_t total = uint16_t(26 + ext.size());
        std::vector<uint8_t> h = {uint8_t(total), uint8_t(total >> 8)};
        std::string method = dir ? "-lhd-" : "-lh0-";
        h.insert(h.end(), method.begin(), method.end());
        for (uint32_t v : {uint32_t(data.size()), uint32_t(data.size()), 0u})
            for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
        h.insert(h.end(), {0x20, 2, 0, 0, 'A', uint8_t(first), uint8_t(first >> 8)});
        h.insert(h.end(), ext.begin(), ext.end());
        h.insert(h.end(), data.begin(), data.end());
        out.insert(out.end(), h.begin(), h.end());
    }
    out.push_back(0);
    return out;
}

}  // namespace vantile::amiga::testing
