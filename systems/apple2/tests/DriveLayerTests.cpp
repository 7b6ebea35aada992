// The drive and file layer: formats by suffix, images opened without being created,
// and block-image overlays tied to their image's MD5.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/apple2/disk/a2e_dd.hpp"

using namespace vantile::apple2;

namespace {

struct Folder {
    std::string path;
    // mkdtemp fills in the XXXXXX in place, so on success pattern holds the real folder name; on
    // failure path is left empty.
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/VantileApple2-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Folder() {
        // With ec a failed removal is reported there and not thrown; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Replaces an existing file of that name whole. The stream is a temporary that closes at the
    // end of its statement, so the bytes are in the file before the path is returned.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
};

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> driveReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The i >> 9 term adds the block number. Without it all 512-byte blocks would be alike, since 512
// * 7 is a multiple of 256; with it, block 99 under seed 9 starts with 108 and block 100 with 109.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 9));
    return v;
}

struct Drive {
    a2e_dd_system_t dd;
    a2e_dd_t drive;
    Drive() {
        a2e_dd_system_init(&dd);
        drive.name = "SmartPort S:5 D:1";
        a2e_dd_register_drives(&dd, &drive, 1);
    }
    ~Drive() { a2e_dd_system_dispose(&dd); }
    // True only if the file opens and the drive takes it; a null file stops at the && and doesn't
    // reach the drive.
    bool load(const std::string& path, int flags = 2) {
        a2e_dd_file_t* f = a2e_dd_file_load(&dd, path, flags);
        return f && a2e_dd_drive_load(&drive, f) == 0;
    }
};

// 1,600 blocks, well above the 143,360 bytes of a floppy, whose .po image gets no overlay.
constexpr size_t kBlockImage = 800 * 1024;

}  // namespace

TEST(Apple2DriveLayer, FormatsBySuffix) {
    const struct {
        const char* name;
        int format;
    } cases[] = {{"Game.DSK", 5}, {"disk.PO", 3}, {"hd.hdv", 3}, {"image.2mg", 4}, {"x.do", 6},
                 {"x.nib", 7},    {"x.WoZ", 8},   {"README", 0},   {"x.txt", 0}};
    for (const auto& c : cases) EXPECT_EQ(a2e_dd_format_of(c.name), c.format) << c.name;
    Folder dir;
    Drive d;
    // The pattern has no 2IMG signature at its start, so the 64 bytes skipped below follow from
    // the suffix.
    auto bytes = pattern(64 + 1024, 3);
    a2e_dd_file_t* f = a2e_dd_file_load(&d.dd, dir.write("image.2mg", bytes), 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->map, f->start + 64);
    EXPECT_EQ(f->map[0], bytes[64]);
}

TEST(Apple2DriveLayer, ImagesAreOpenedNeverCreated) {
    Folder dir;
    Drive d;
    const std::string missing = dir.path + "/missing.po";
    testing::internal::CaptureStdout();
    EXPECT_EQ(a2e_dd_file_load(&d.dd, missing, 2), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A file the user may only read opens read-only and keeps writes out of it.
    const std::string ro = dir.write("ro.po", pattern(kBlockImage, 1));
    ::chmod(ro.c_str(), 0400);
    // Root may open the file for writing whatever its mode, so the check would mean nothing there.
    if (::geteuid() != 0) {
        a2e_dd_file_t* f = a2e_dd_file_load(&d.dd, ro, 2);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->read_only, 1);
    }
}

TEST(Apple2DriveLayer, BlockWritesGoToAPrivateOverlayThatSurvivesReload) {
    Folder dir;
    const auto image = pattern(kBlockImage, 9);
    const std::string path = dir.write("hard.po", image);
    const std::string overlay = dir.path + "/hard.a2ov";
    std::vector<uint8_t> bank(65536);
    for (size_t i = 0; i < 1024; ++i) bank[0x2000 + i] = uint8_t(0xA0 ^ i);
    {
        Drive d;
        ASSERT_TRUE(d.load(path));
        // Loading alone makes no overlay; the first write does.
        EXPECT_EQ(d.drive.overlay.file, nullptr);
        // Copies 2 blocks, 1,024 bytes, from bank address 0x2000 to blocks 100 and 101.
        ASSERT_EQ(a2e_dd_write(&d.drive, bank.data(), 0x2000, 100, 2), 0);
        ASSERT_NE(d.drive.overlay.file, nullptr);
        EXPECT_GE(d.drive.overlay.file->fd, 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(overlay.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(driveReadFile(path), image);  // the image itself is untouched
    // The first drive was disposed of at the end of its block, so what is read now has to come
    // from the files.
    Drive d;
    ASSERT_TRUE(d.load(path));
    ASSERT_NE(d.drive.overlay.file, nullptr);
    std::vector<uint8_t> out(65536);
    // Four blocks from 99 on cross both edges of the written pair: 99 comes from the image to
    // 0x4000, 100 and 101 from the overlay to 0x4200, and 102 from the image again to 0x4600.
    ASSERT_EQ(a2e_dd_read(&d.drive, out.data(), 0x4000, 99, 4), 0);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(out[0x4000 + i], image[99 * 512 + i]) << i;
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(out[0x4200 + i], bank[0x2000 + i]) << i;
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(out[0x4600 + i], image[102 * 512 + i]) << i;
}

TEST(Apple2DriveLayer, AnotherImagesOverlayIsRefusedAndLeftAsItIs) {
    Folder dir;
    const std::string first = dir.write("disk.po", pattern(kBlockImage, 1));
    std::vector<uint8_t> bank(65536, 0x5A);
    {
        Drive d;
        ASSERT_TRUE(d.load(first));
        ASSERT_EQ(a2e_dd_write(&d.drive, bank.data(), 0, 0, 1), 0);
    }
    const std::string overlay = dir.path + "/disk.a2ov";
    const auto before = driveReadFile(overlay);
    ASSERT_FALSE(before.empty());
    // The same name now holds another image: its overlay is refused, the write goes to a
    // memory overlay, and the file on disk keeps every byte.
    const auto second = pattern(kBlockImage, 2);
    std::filesystem::remove(first);
    dir.write("disk.po", second);
    Drive d;
    // The capture spans the load, which refuses the overlay, and the write, which then needs a new
    // one.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(d.load(first));
    EXPECT_EQ(d.drive.overlay.file, nullptr);
    std::fill(bank.begin(), bank.end(), 0x11);
    ASSERT_EQ(a2e_dd_write(&d.drive, bank.data(), 0, 3, 1), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("has mismatched HASH!"), std::string::npos) << out;
    EXPECT_NE(out.find("Allocating a RAM one"), std::string::npos) << out;
    ASSERT_NE(d.drive.overlay.file, nullptr);
    // An fd of -1 shows that no file is behind this overlay, unlike the 0 or more expected of one
    // on disk.
    EXPECT_EQ(d.drive.overlay.file->fd, -1);
    EXPECT_EQ(driveReadFile(overlay), before);
    std::vector<uint8_t> got(65536);
    ASSERT_EQ(a2e_dd_read(&d.drive, got.data(), 0, 3, 1), 0);
    // Block 3 of the second image starts with 2 + 3 = 5, so 0x11 can only come from the memory
    // overlay.
    EXPECT_EQ(got[0], 0x11);
}

TEST(Apple2DriveLayer, FloppySizedPoAndRefusedHeadersGetNoOverlay) {
    Folder dir;
    {
        const std::string floppy = dir.write("floppy.po", pattern(143360, 4));
        Drive d;
        ASSERT_TRUE(d.load(floppy));
        std::vector<uint8_t> bank(65536, 0x77);
        ASSERT_EQ(a2e_dd_write(&d.drive, bank.data(), 0, 5, 1), 0);
        EXPECT_EQ(d.drive.overlay.file, nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/floppy.a2ov"));
        // Read while the drive is still loaded, so the write must reach the file without waiting
        // for disposal. The pattern had 4 + 5 = 9 here.
        EXPECT_EQ(driveReadFile(floppy)[5 * 512], 0x77);  // written into the image itself
    }
    // Overlays with a wrong magic, version or block count, or too short, are refused.
    const std::string path = dir.write("blk.po", pattern(kBlockImage, 6));
    {
        Drive d;
        ASSERT_TRUE(d.load(path));
        std::vector<uint8_t> bank(65536);
        ASSERT_EQ(a2e_dd_write(&d.drive, bank.data(), 0, 0, 1), 0);
    }
    const auto good = driveReadFile(dir.path + "/blk.a2ov");
    // A truncate of 0 keeps the full length. The 'V' case gets past the magic check, so that its
    // 100 bytes are what is refused.
    const struct {
        size_t offset;
        uint8_t value;
        size_t truncate;
        const char* line;
    } cases[] = {{0, 'X', 0, "invalid magic"}, {4, 2, 0, "invalid version"}, {12, 0xFF, 0, "invalid size"},
                 {0, 'V', 100, "invalid size"}, {20, 0x00, 0, "mismatched HASH!"}};
    for (const auto& c : cases) {
        // Starts again from the intact overlay, so that damage doesn't add up from case to case.
        auto bad = good;
        bad[c.offset] = c.value;
        if (c.offset == 20) bad[20] ^= 0xFF;
        if (c.truncate) bad.resize(c.truncate);
        dir.write("blk.a2ov", bad);
        Drive d;
        testing::internal::CaptureStdout();
        // A refused overlay doesn't fail the load; the drive takes the image without it.
        ASSERT_TRUE(d.load(path));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.drive.overlay.file, nullptr) << c.line;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(driveReadFile(dir.path + "/blk.a2ov"), bad) << c.line;
    }
}

// The overlay sits beside its image, the image's suffix replaced; a folder's dot is no suffix.
TEST(Apple2DriveLayer, OverlayPathReplacesTheFileNamesSuffix) {
    // Only the last suffix goes, as x.y.hdv shows. Cutting at the last dot of the whole path would
    // turn /a/games.d/disk into /a/games.a2ov, so the search must not go back past the last slash.
    const struct {
        const char* image;
        const char* overlay;
    } cases[] = {{"/a/b/Disk.po", "/a/b/Disk.a2ov"},
                 {"/a/games.d/disk", "/a/games.d/disk.a2ov"},
                 {"disk", "disk.a2ov"},
                 {"x.y.hdv", "x.y.a2ov"}};
    for (const auto& c : cases) EXPECT_EQ(a2e_dd_overlay_path(c.image), c.overlay) << c.image;
}
