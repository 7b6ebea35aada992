#pragma once
// Synthetic game folders for the laserdisc tests: the project's board program in a zip
// under a revision's file names, a frame file, and the checked-in test discs.

#include "emukit/tests/ZipBuilder.hpp"
#include "systems/laserdisc/LaserdiscCore.hpp"
#include "systems/laserdisc/LaserdiscVideo.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantile::laserdisc::testing {

namespace fs = std::filesystem;

inline std::vector<uint8_t> fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const fs::path& p, const std::string& text) { writeFile(p, {text.begin(), text.end()}); }

inline fs::path media(const std::string& name) { return fs::path(VANTILE_LASERDISC_MEDIA) / name; }

inline std::vector<uint8_t> boardProgram() { return fileBytes(VANTILE_LASERDISC_BOARD); }

// A zip of stored members.
inline std::vector<uint8_t> zipOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    std::vector<::vantile::testing::ZipMember> stored;
    for (const auto& [name, data] : members) stored.push_back({name, data, false});
    return ::vantile::testing::buildZip(stored).bytes;
}

// The revision's files: u1 holds the program, the others zeros.
inline std::vector<uint8_t> romZip(const std::string& prefix, int files, std::vector<uint8_t> u1 = boardProgram()) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    for (int i = 1; i <= files; ++i)
        members.emplace_back(prefix + std::to_string(i) + ".bin", i == 1 ? u1 : std::vector<uint8_t>(0x2000, 0));
    return zipOf(members);
}

// A temporary directory, removed with the object.
struct TempDir {
    fs::path path;
    TempDir() {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("vantile-ld-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code e;
        fs::remove_all(path, e);
    }
};

// <root>/roms/<game>.zip and <root>/<game>.laserdisc with the disc in its "video" folder.
struct GameFolder {
    TempDir dir;
    fs::path folder;
    explicit GameFolder(const std::string& game = "lair") {
        folder = dir.path / (game + ".laserdisc");
        if (game == "lair") {
            writeFile(dir.path / "roms" / "lair.zip", romZip("dl_f_u", 4));
            fs::create_directories(folder / "video");
            fs::copy_file(media("lair.m2v"), folder / "video" / "lair.m2v");
            fs::copy_file(media("lair.ogg"), folder / "video" / "lair.ogg");
            writeText(folder / "lair.txt", "video\n0 lair.m2v\n");
        } else {
            writeFile(dir.path / "roms" / (game + ".zip"), romZip("sa_a3_u", 5));
            fs::create_directories(folder / "video");
            fs::copy_file(media("ace.m2v"), folder / "video" / "ace.m2v");
            writeText(folder / (game + ".txt"), "video\n0 ace.m2v\n");
        }
    }
    std::unique_ptr<LaserdiscCore> open(std::optional<std::string> data = std::nullopt) const {
        return std::make_unique<LaserdiscCore>(folder.string(), data);
    }
};

// The number a test picture carries: ten patches across its middle, most significant
// bit first, light for a set bit.
inline int pictureCode(const uint32_t* pixels, int width, int top = 0) {
    int n = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const uint32_t p = pixels[static_cast<size_t>(top + 240) * width + bit * (width / 10) + width / 20];
        const int luma = static_cast<int>(((p >> 16 & 255) * 3 + (p >> 8 & 255) * 6 + (p & 255)) / 10);
        n = n * 2 + (luma > 128 ? 1 : 0);
    }
    return n;
}

}  // namespace vantile::laserdisc::testing
