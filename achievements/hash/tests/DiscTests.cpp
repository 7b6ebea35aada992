// The CD reader, the ISO 9660 lookup and the disc methods, on ISO 9660 volumes made by
// xorriso and wrapped in raw sectors, cue sheets and GDI sheets written here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "achievements/hash/Hash.hpp"
#include "achievements/runtime/Runtime.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

using namespace vantile::ach;
namespace cdt = vantile::cdimage::testing;
using Bytes = std::vector<uint8_t>;

namespace {

// The shell's exit status is the answer: 0 means the program was found and ran. Its output is
// thrown away so the test log stays readable.
bool haveXorriso() { return std::system("xorriso -version > /dev/null 2>&1") == 0; }

void writeText(const std::string& path, const std::string& text) { cdt::writeFile(path, Bytes(text.begin(), text.end())); }

// An ISO 9660 image of `files` (name -> bytes), optionally with every block address
// displaced by `displacement` sectors.
Bytes makeIso(const std::vector<std::pair<std::string, Bytes>>& files, long displacement = 0)
{
    // The files go into root/content and the image into root itself, so xorriso does not pack its
    // own half-written output into the volume.
    std::string root = cdt::makeTempFolder();
    std::string dir = root + "/content";
    std::system(("mkdir -p '" + dir + "'").c_str());
    for (const auto& f : files) {
        std::string path = dir + "/" + f.first;
        // Names may hold folders, such as "PSP_GAME/SYSDIR/EBOOT.BIN", so the parent is made
        // first. The path contains at least the slash after dir, so find_last_of finds one.
        std::string parent = path.substr(0, path.find_last_of('/'));
        std::system(("mkdir -p '" + parent + "'").c_str());
        cdt::writeFile(path, f.second);
    }
    std::string iso = root + "/image.iso";
    std::string cmd = "xorriso -as mkisofs -quiet -o '" + iso + "' '" + dir + "' > /dev/null 2>&1";
    // a busy machine can make one run fail: try a few times
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt)
        made = std::system(cmd.c_str()) == 0;
    // An empty result stands for a volume that could not be made; a caller tells it from a real
    // image with empty().
    if (!made)
        return {};
    Bytes image = cdt::readFile(iso);
    // The guard needs more than 17 sectors because the volume descriptor edited below fills sector
    // 16. A displacement of 0 leaves the image as xorriso wrote it.
    if (displacement && image.size() > 17 * 2048) {
        // move every block address of the root directory (one level) by the displacement
        auto shift = [&](size_t at) {
            // ISO 9660 stores such a number twice in eight bytes, first little-endian, then
            // big-endian. Both copies are rewritten so that a reader of either order sees the same
            // address; for i = 0 the low byte goes to at + 0 and to at + 7.
            uint32_t v = uint32_t(image[at]) | (uint32_t(image[at + 1]) << 8) | (uint32_t(image[at + 2]) << 16) |
                         (uint32_t(image[at + 3]) << 24);
            uint32_t n = v + uint32_t(displacement);
            for (int i = 0; i < 4; ++i) {
                image[at + size_t(i)] = uint8_t(n >> (8 * i));
                image[at + 7 - size_t(i)] = uint8_t(n >> (8 * i));
            }
            // The old address is handed back because the bytes have not moved within the image:
            // the directory still has to be found at its original sector.
            return v;
        };
        // The root directory's record starts at byte 156 of the volume descriptor and its block
        // address lies 2 bytes in, hence 158.
        uint32_t root = shift(16 * 2048 + 158);
        size_t pos = size_t(root) * 2048;
        // 33 bytes is the fixed part of a directory record. A record length of 0 ends the walk, so
        // it covers the records up to the first gap and does not go down into subfolders.
        while (pos + 33 < image.size() && image[pos] != 0) {
            shift(pos + 2);
            // A record's first byte is its own length, so adding it leads to the next record. The
            // entries for the folder itself and its parent are moved as well.
            pos += image[pos];
        }
    }
    return image;
}

// Puts the tens in the high four bits and the units in the low four: 45 becomes 0x45. It holds for
// 0 to 99, which covers the minutes, seconds and frames passed here.
uint8_t toBcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// Mode 1 raw sectors (sync, MSF header, data; EDC/ECC left zero) from 2048-byte sectors.
Bytes toRaw(const Bytes& iso, int firstLba)
{
    Bytes out;
    // The bound rounds up, so a short last piece still gets a sector of its own. The vector starts
    // as zeros, which pads that sector.
    for (size_t s = 0; s * 2048 < iso.size(); ++s) {
        Bytes sector(2352, 0);
        sector[0] = 0;
        // Together with the zero at byte 0 and the untouched zero at byte 11 this makes the
        // 12-byte sync mark: 00, ten times FF, 00.
        for (int i = 1; i < 11; ++i)
            sector[size_t(i)] = 0xFF;
        // Disc time runs 150 frames ahead of the block address. Block 0 gives 150, which the next
        // lines turn into minute 150 / 4500 = 0, second (150 / 75) % 60 = 2 and frame 150 % 75 =
        // 0, so 00:02:00.
        int lba = firstLba + int(s) + 150;
        sector[12] = toBcd(lba / 4500);
        sector[13] = toBcd((lba / 75) % 60);
        sector[14] = toBcd(lba % 75);
        // The mode byte: 1 means that 2048 bytes of user data follow the 16 bytes of sync and
        // header.
        sector[15] = 1;
        std::memcpy(sector.data() + 16, iso.data() + s * 2048, std::min<size_t>(2048, iso.size() - s * 2048));
        out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
}

std::string md5Hex(const Bytes& b)
{
    uint8_t d[16];
    // 32 hex digits and the closing zero.
    char out[33];
    ach_md5(b.data(), b.size(), d);
    ach_format_md5(out, d);
    return out;
}

std::string hashFile(uint32_t console, const std::string& path)
{
    char hash[33];
    // "fail" can never equal a 32-digit digest, so one EXPECT_EQ on the result checks both the
    // success of the call and the value.
    return ach_hash_generate_from_file(hash, console, path.c_str()) ? hash : "fail";
}

struct Messages {
    std::vector<std::string> all;
    // The callback is a plain function without state, so it finds its object through the
    // iterator's userdata. A test must set userdata to a Messages before a message can arrive, and
    // the object must live as long as the iterator uses it.
    static void on(const char* m, const ach_hash_iterator* it) { static_cast<Messages*>(it->userdata)->all.push_back(m); }
    bool has(const std::string& t) const
    {
        for (const auto& m : all)
            if (m.find(t) != std::string::npos)
                return true;
        return false;
    }
};

Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The
        // byte comes from bits 16 to 23, as the lowest bits of such a generator repeat quickly.
        // The same size and seed give the same bytes on each run.
        seed = seed * 1103515245 + 12345;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

}  // namespace

class AchDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no test sees an empty dir.
        if (!haveXorriso())
            GTEST_SKIP() << "xorriso is not installed";
        dir = cdt::makeTempFolder();
    }
    std::string dir;
};

// One volume is offered as plain sectors, as raw sectors and through a cue sheet. The digest
// covers the program, not the container, so the three must agree.
TEST_F(AchDisc, PlayStationFromIsoCueAndRawAgree)
{
    // 5000 bytes are more than the header and text together (2048 + 2048 = 4096), so the last 904
    // bytes show whether the size in the header is obeyed.
    Bytes exe = pattern(5000, 1);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    // Bytes 28 to 31 are a little-endian size: 00 08 00 00 is 0x800.
    exe[28] = 0x00;
    exe[29] = 0x08;  // 2048 bytes of text after the 2048-byte header
    exe[30] = exe[31] = 0;
    // The escapes leave two backslashes in the file. They, the device prefix and the ";1" version
    // must be stripped to reach the name on the disc.
    std::string cnf = "BOOT = cdrom:\\\\SLUS_123.45;1\r\nTCB = 4\r\n";
    Bytes iso = makeIso({{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())}, {"SLUS_123.45", exe}, {"sub/file.txt", {'h', 'i'}}});
    ASSERT_FALSE(iso.empty());
    cdt::writeFile(dir + "/game.iso", iso);
    cdt::writeFile(dir + "/game.bin", toRaw(iso, 0));
    writeText(dir + "/game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::string name = "SLUS_123.45";
    Bytes expected(name.begin(), name.end());
    // The bare program name is hashed ahead of the program's bytes, and the tail past 4096 is left
    // out.
    expected.insert(expected.end(), exe.begin(), exe.begin() + 4096);
    std::string h = md5Hex(expected);
    EXPECT_EQ(hashFile(12, dir + "/game.iso"), h);
    EXPECT_EQ(hashFile(12, dir + "/game.cue"), h);
    // Here the raw file is given directly, without a sheet that names its sector size.
    EXPECT_EQ(hashFile(12, dir + "/game.bin"), h);
    // the cue's candidates begin with PlayStation
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, (dir + "/game.cue").c_str(), nullptr, 0);
    char hash[33];
    ASSERT_EQ(ach_hash_iterate(hash, &it), 1);
    EXPECT_EQ(std::string(hash), h);
    ach_hash_destroy_iterator(&it);

    // ISO lookup: lower case and version suffixes match; paths with folders
    ach_hash_iterator look;
    ach_hash_initialize_iterator(&look, (dir + "/game.iso").c_str(), nullptr, 0);
    void* track = ach_cd_open_track(&look, 1);
    ASSERT_NE(track, nullptr);
    uint32_t size = 0;
    // Sector 0 is the answer for "not found", so any other value means that the file was located.
    EXPECT_NE(ach_cd_find_file_sector(&look, track, "slus_123.45", &size), 0u);
    EXPECT_EQ(size, 5000u);
    // A leading backslash, a folder and a different case in one path: the lookup has to walk from
    // the root into the subfolder.
    EXPECT_NE(ach_cd_find_file_sector(&look, track, "\\SUB\\FILE.TXT", &size), 0u);
    EXPECT_EQ(size, 2u);
    // The size pointer may be null when the caller wants just the sector.
    EXPECT_EQ(ach_cd_find_file_sector(&look, track, "MISSING.BIN", nullptr), 0u);
    EXPECT_EQ(ach_cd_find_file_sector(&look, track, "SUB\\NOPE", nullptr), 0u);
    ach_cd_close_track(&look, track);
    Messages m;
    // The callback is set after the first track has been closed, so m collects nothing but what
    // the next call reports.
    look.userdata = &m;
    look.callbacks.verbose_message = Messages::on;
    EXPECT_EQ(ach_cd_open_track(&look, 2), nullptr);
    EXPECT_TRUE(m.has("Cannot locate secondary tracks without a cue sheet"));
    ach_hash_destroy_iterator(&look);

    // PlayStation 2 reads BOOT2 with the cdrom0: prefix
    std::string cnf2 = "BOOT2 = cdrom0:\\SLPS_250.01;1\n";
    Bytes elf = pattern(3000, 2);
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7FELF"
    // the E would become part of the number.
    std::memcpy(elf.data(), "\x7F" "ELF", 4);
    Bytes iso2 = makeIso({{"SYSTEM.CNF", Bytes(cnf2.begin(), cnf2.end())}, {"SLPS_250.01", elf}});
    cdt::writeFile(dir + "/ps2.iso", iso2);
    std::string n2 = "SLPS_250.01";
    Bytes e2(n2.begin(), n2.end());
    // Unlike the PlayStation program above, all 3000 bytes of this one are hashed after its name.
    e2.insert(e2.end(), elf.begin(), elf.end());
    EXPECT_EQ(hashFile(21, dir + "/ps2.iso"), md5Hex(e2));
}

TEST_F(AchDisc, CueSheetTracksPregapsAndFolders)
{
    Bytes iso = makeIso({{"A.TXT", pattern(100, 3)}});
    Bytes raw = toRaw(iso, 0);
    Bytes audio(2352 * 300, 0x11);
    cdt::writeFile(dir + "/data.bin", raw);
    cdt::writeFile(dir + "/audio.bin", audio);
    // one bin per track: the second track starts after the first file
    writeText(dir + "/two.cue",
              "FILE \"data.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
              "FILE \"audio.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, (dir + "/two.cue").c_str(), nullptr, 0);
    void* t2 = ach_cd_open_track(&it, 2);
    ASSERT_NE(t2, nullptr);
    // Raw sectors are 2352 bytes, so the division gives the length of the first file in sectors.
    uint32_t dataSectors = uint32_t(raw.size() / 2352);
    // The sheet's times restart at zero with each file. INDEX 01 at 00:02:00 is 2 * 75 = 150
    // sectors into audio.bin, and data.bin lies before it.
    EXPECT_EQ(ach_cd_first_track_sector(&it, t2), dataSectors + 150);
    ach_cd_close_track(&it, t2);
    void* last = ach_cd_open_track(&it, ACH_HASH_CDTRACK_LAST);
    ASSERT_NE(last, nullptr);
    ach_cd_close_track(&it, last);
    // No track is numbered 0, so the call has to choose one itself. The expected start at sector 0
    // shows that it took the data track.
    void* largest = ach_cd_open_track(&it, 0);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(ach_cd_first_track_sector(&it, largest), 0u);
    ach_cd_close_track(&it, largest);
    ach_hash_destroy_iterator(&it);

    // two tracks in one bin: the second track's byte offset follows the first's sectors
    Bytes both = audio;
    // The audio fills 300 sectors, or 4 seconds at 75 a second, which is the 00:04:00 of track 2.
    // The data therefore begins at byte 300 * 2352 = 705600. The sector headers of raw still count
    // from block 0 and do not match that place.
    both.insert(both.end(), raw.begin(), raw.end());
    cdt::writeFile(dir + "/both.bin", both);
    writeText(dir + "/both.cue",
              "FILE \"both.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 MODE1/2352\n  INDEX 01 00:04:00\n");
    ach_hash_iterator b;
    ach_hash_initialize_iterator(&b, (dir + "/both.cue").c_str(), nullptr, 0);
    void* data = ach_cd_open_track(&b, ACH_HASH_CDTRACK_FIRST_DATA);
    ASSERT_NE(data, nullptr);
    uint8_t pvd[8];
    uint32_t first = ach_cd_first_track_sector(&b, data);
    // The volume descriptor lies 16 sectors into the track. Its first byte is a type and "CD001"
    // follows, so the comparison starts at pvd + 1. A wrong track offset or an unskipped 16-byte
    // sector header would miss it.
    ASSERT_EQ(ach_cd_read_sector(&b, data, first + 16, pvd, 8), 8u);
    EXPECT_EQ(std::memcmp(pvd + 1, "CD001", 5), 0);
    ach_cd_close_track(&b, data);
    ach_hash_destroy_iterator(&b);

    // long lines move the reading window on; the lines after them are still found
    writeText(dir + "/long.cue", "REM " + std::string(900, 'x') + "\nREM " + std::string(700, 'y') +
                                     "\nFILE \"data.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
    ach_hash_iterator l;
    ach_hash_initialize_iterator(&l, (dir + "/long.cue").c_str(), nullptr, 0);
    // The two REM lines take 905 and 705 bytes with their line ends, so the FILE line begins at
    // byte 1610 of the sheet.
    void* t1 = ach_cd_open_track(&l, 1);
    EXPECT_NE(t1, nullptr);
    ach_cd_close_track(&l, t1);
    ach_hash_destroy_iterator(&l);

    // a sheet may not name files outside its folder
    std::string outside = cdt::makeTempFolder();
    // The file really exists, so for the absolute name a refusal cannot be put down to a missing
    // file.
    cdt::writeFile(outside + "/secret.bin", raw);
    // Two ways out of the folder: climbing with ".." to the other temporary folder by its last
    // path component, and naming it by its full path.
    for (std::string name : {std::string("../") + outside.substr(outside.find_last_of('/') + 1) + "/secret.bin",
                             outside + "/secret.bin"}) {
        writeText(dir + "/escape.cue", "FILE \"" + name + "\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
        // A new collector for each name, so a message from the first round cannot satisfy the
        // check in the second.
        Messages m;
        ach_hash_iterator e;
        ach_hash_initialize_iterator(&e, (dir + "/escape.cue").c_str(), nullptr, 0);
        e.userdata = &m;
        e.callbacks.error_message = Messages::on;
        EXPECT_EQ(ach_cd_open_track(&e, 1), nullptr) << name;
        EXPECT_TRUE(m.has("Could not open")) << name;
        ach_hash_destroy_iterator(&e);
    }
}

TEST_F(AchDisc, SegaCdPcEngineCdAndGdi)
{
    Bytes iso = makeIso({{"A.TXT", pattern(100, 3)}});
    Bytes sega = iso;
    // The first 16 sectors of an ISO 9660 volume are left free for system use, so a disc header
    // can be written there without harming the file system. The PC Engine and Dreamcast parts
    // below rely on this too.
    std::memcpy(sega.data(), "SEGADISCSYSTEM  ", 16);
    cdt::writeFile(dir + "/sega.iso", sega);
    // Just the first 512 bytes count, so the files on the disc have no effect on this digest.
    EXPECT_EQ(hashFile(9, dir + "/sega.iso"), md5Hex(Bytes(sega.begin(), sega.begin() + 512)));
    cdt::writeFile(dir + "/plain.iso", iso);
    // The same volume without the header at its start must be refused, not hashed as something
    // else.
    EXPECT_EQ(hashFile(39, dir + "/plain.iso"), "fail");

    // PC Engine CD: an audio track, then the data track whose sector 1 names the system
    Bytes pce = iso;
    std::memcpy(pce.data() + 2048 + 32, "PC Engine CD-ROM SYSTEM", 23);
    // 22 bytes starting at 106, so the title ends at byte 128 of the sector; the expected digest
    // takes exactly that range.
    std::memcpy(pce.data() + 2048 + 106, "TITLE OF THE GAME     ", 22);
    // The start sector is three bytes, highest first: 0, 0, 2. The program then covers sectors 2,
    // 3 and 4.
    pce[2048 + 0] = 0;
    pce[2048 + 1] = 0;
    pce[2048 + 2] = 2;  // boot sector 2
    pce[2048 + 3] = 3;  // 3 sectors
    // An audio track in front makes sure that the data track is searched for and not assumed to be
    // the first.
    cdt::writeFile(dir + "/audio.bin", Bytes(2352 * 10, 0));
    cdt::writeFile(dir + "/pce.iso", pce);
    writeText(dir + "/pce.cue", "FILE \"audio.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                "FILE \"pce.iso\" BINARY\n TRACK 02 MODE1/2048\n  INDEX 01 00:00:00\n");
    Bytes expected(pce.begin() + 2048 + 106, pce.begin() + 2048 + 128);
    expected.insert(expected.end(), pce.begin() + 2 * 2048, pce.begin() + 5 * 2048);
    EXPECT_EQ(hashFile(76, dir + "/pce.cue"), md5Hex(expected));

    // GDI sheet: track 3 holds IP.BIN and the boot file at displaced addresses
    Bytes boot = pattern(3000, 4);
    // The third track starts at block 45000 of the disc, and the addresses in its directory count
    // from the start of the disc, not of the track. A file at sector 30 of track03.bin must be
    // listed at 45030, hence the displacement.
    Bytes dc = makeIso({{"1ST_READ.BIN", boot}}, 45000);
    ASSERT_FALSE(dc.empty());
    // Spaces fill the header because its text fields are padded with them. The boot file's name at
    // byte 96 has to lose its padding before the lookup.
    Bytes ip(256, ' ');
    std::memcpy(ip.data(), "SEGA SEGAKATANA ", 16);
    std::memcpy(ip.data() + 64, "T-12345    V1.00", 16);
    std::memcpy(ip.data() + 96, "1ST_READ.BIN    ", 16);
    std::memcpy(dc.data(), ip.data(), 256);
    cdt::writeFile(dir + "/track01.bin", toRaw(iso, 0));
    cdt::writeFile(dir + "/track02.raw", Bytes(2352 * 10, 0));
    cdt::writeFile(dir + "/track03.bin", dc);
    // After the track count, each line gives number, start block, type (4 data, 0 audio), sector
    // size, file and offset. Track 3 uses 2048-byte sectors, which is why dc is written without
    // raw headers.
    writeText(dir + "/dc.gdi", "3\n1 0 4 2352 track01.bin 0\n2 600 0 2352 track02.raw 0\n3 45000 4 2048 track03.bin 0\n");
    // The digest takes the 256 header bytes first and then the boot file, 3000 bytes without the
    // padding of its last sector.
    Bytes dcExpected = ip;
    dcExpected.insert(dcExpected.end(), boot.begin(), boot.end());
    {
        Messages m;
        ach_hash_iterator it;
        ach_hash_initialize_iterator(&it, (dir + "/dc.gdi").c_str(), nullptr, 0);
        it.userdata = &m;
        it.callbacks.verbose_message = Messages::on;
        char hash[33];
        // On failure the collected messages are printed, as the return value alone does not tell
        // which step gave up.
        ASSERT_EQ(ach_hash_generate(hash, 40, &it), 1) << ::testing::PrintToString(m.all);
        EXPECT_EQ(std::string(hash), md5Hex(dcExpected));
        EXPECT_TRUE(m.has("Found Dreamcast CD"));
        ach_hash_destroy_iterator(&it);
    }
    // The file name opens a quote that is never closed, and two of the three announced tracks are
    // absent.
    writeText(dir + "/bad.gdi", "3\n3 45000 4 2048 \"track03.bin 0\n");
    EXPECT_EQ(hashFile(40, dir + "/bad.gdi"), "fail");
}

TEST_F(AchDisc, NestedFoldersPspPs3AndNeoGeoCd)
{
    Bytes sfo = pattern(700, 11), eboot = pattern(5000, 12);
    Bytes psp = makeIso({{"PSP_GAME/PARAM.SFO", sfo}, {"PSP_GAME/SYSDIR/EBOOT.BIN", eboot}});
    ASSERT_FALSE(psp.empty());
    cdt::writeFile(dir + "/psp.iso", psp);
    // PARAM.SFO goes first, then EBOOT.BIN. The same bytes serve as the expected value for the PSP
    // disc, the PlayStation 3 disc and the extracted folder.
    Bytes both = sfo;
    both.insert(both.end(), eboot.begin(), eboot.end());
    EXPECT_EQ(hashFile(41, dir + "/psp.iso"), md5Hex(both));
    Bytes ps3 = makeIso({{"PS3_GAME/PARAM.SFO", sfo}, {"PS3_GAME/USRDIR/EBOOT.BIN", eboot}});
    cdt::writeFile(dir + "/ps3.iso", ps3);
    EXPECT_EQ(hashFile(82, dir + "/ps3.iso"), md5Hex(both));
    EXPECT_EQ(hashFile(41, dir + "/ps3.iso"), "fail");  // not a PSP disc
    // an extracted PlayStation 3 game folder
    std::system(("mkdir -p '" + dir + "/GAME/PS3_GAME/USRDIR'").c_str());
    cdt::writeFile(dir + "/GAME/PS3_GAME/PARAM.SFO", sfo);
    cdt::writeFile(dir + "/GAME/PS3_GAME/USRDIR/EBOOT.BIN", eboot);
    // The path given is that of EBOOT.BIN. PARAM.SFO lies one folder further up, in PS3_GAME, so
    // it must be found from that path.
    EXPECT_EQ(hashFile(82, dir + "/GAME/PS3_GAME/USRDIR/EBOOT.BIN"), md5Hex(both));

    Bytes prg1 = pattern(3000, 13), prg2 = pattern(100, 14);
    // FIX.FIX is listed and present on the disc but is not expected in the digest: the .PRG files
    // count, in the order of the list. The byte 0x1A after the last line must not be taken for
    // another entry.
    std::string ipl = "PROG.PRG,0,0\r\nFIX.FIX,0,0\r\nDATA.PRG,0,1000\r\n\x1A";
    Bytes neo = makeIso({{"IPL.TXT", Bytes(ipl.begin(), ipl.end())}, {"PROG.PRG", prg1}, {"DATA.PRG", prg2}, {"FIX.FIX", {1}}});
    cdt::writeFile(dir + "/neo.iso", neo);
    Bytes prgs = prg1;
    prgs.insert(prgs.end(), prg2.begin(), prg2.end());
    EXPECT_EQ(hashFile(56, dir + "/neo.iso"), md5Hex(prgs));
    // A listed program that is not on the disc makes the whole hash fail; it is not skipped.
    std::string bad = "MISSING.PRG,0,0\r\n";
    Bytes neoBad = makeIso({{"IPL.TXT", Bytes(bad.begin(), bad.end())}});
    cdt::writeFile(dir + "/neobad.iso", neoBad);
    EXPECT_EQ(hashFile(56, dir + "/neobad.iso"), "fail");
}

TEST_F(AchDisc, ThreeDoAndPcFx)
{
    // 3DO: volume header in sector 0, root directory in sector 1, LaunchMe in sector 2
    Bytes disc(20 * 2048, 0);
    const uint8_t marker[] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x01};
    // Numbers in this format are stored with the highest byte first. Setting byte 78 to 8 makes
    // bytes 76 to 79 read 0x00000800 = 2048, and byte 103 is the low end of the root directory's
    // block number.
    std::memcpy(disc.data(), marker, 7);
    std::memcpy(disc.data() + 40, "GAME TITLE", 10);
    disc[78] = 0x08;  // block size 2048
    disc[103] = 1;    // root directory block 1
    uint8_t* dir0 = disc.data() + 2048;
    dir0[2] = dir0[3] = 0xFF;  // no further directory block
    dir0[19] = 20;             // entries start at 20
    // One entry of 72 bytes follows the 20-byte directory header: 20 + 72 = 92.
    dir0[15] = 92;             // and end before 92
    uint8_t* entry = dir0 + 20;
    entry[3] = 2;
    entry[14] = 0x08;  // block size 2048
    // 0x0BB8 is 11 * 256 + 184 = 3000.
    entry[18] = 0x0B;
    entry[19] = 0xB8;  // 3000 bytes
    entry[71] = 2;     // first block 2
    std::memcpy(entry + 32, "LaunchMe", 8);
    Bytes launch = pattern(3000, 31);
    std::memcpy(disc.data() + 2 * 2048, launch.data(), launch.size());
    cdt::writeFile(dir + "/3do.iso", disc);
    // The first 132 bytes of the volume header are hashed, then the 3000 bytes of the file, not
    // the two full blocks it occupies.
    Bytes expected(disc.begin(), disc.begin() + 132);
    expected.insert(expected.end(), launch.begin(), launch.end());
    EXPECT_EQ(hashFile(43, dir + "/3do.iso"), md5Hex(expected));
    // dir0 and entry point into disc, so these edits change the image written next. expected is a
    // copy and is not touched.
    dir0[3] = 0;  // the next block points back at the root: the walk still ends
    std::memset(entry + 32, 'x', 8);
    dir0[2] = 0;
    cdt::writeFile(dir + "/3do-none.iso", disc);
    EXPECT_EQ(hashFile(43, dir + "/3do-none.iso"), "fail");

    // PC-FX: the program's sectors named in sector 1 of the data track
    Bytes fx(20 * 2048, 0);
    std::memcpy(fx.data(), "PC-FX:Hu_CD-ROM", 15);
    Bytes info = pattern(128, 32);
    // Here numbers are little-endian: 2, 0, 0 is sector 2 and the next field is 2 sectors, which
    // matches the 4096 bytes of the program. Bytes 35 and 39 keep their pattern values.
    info[32] = 2;
    info[33] = info[34] = 0;
    info[36] = 2;
    info[37] = info[38] = 0;
    std::memcpy(fx.data() + 2048, info.data(), 128);
    Bytes program = pattern(4096, 33);
    std::memcpy(fx.data() + 2 * 2048, program.data(), program.size());
    cdt::writeFile(dir + "/fx.bin", fx);
    writeText(dir + "/fx.cue", "FILE \"fx.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n");
    // All 128 bytes of the info block go into the digest ahead of the program, the sector fields
    // included.
    Bytes fxExpected = info;
    fxExpected.insert(fxExpected.end(), program.begin(), program.end());
    EXPECT_EQ(hashFile(49, dir + "/fx.cue"), md5Hex(fxExpected));
}

TEST_F(AchDisc, JaguarCdBootFromTheSecondSession)
{
    Bytes session1(2352 * 20, 0), session2(2352 * 20, 0);
    Bytes exe = pattern(3000, 41);
    // The header does not begin on a sector or word boundary, so its marker has to be searched
    // for.
    const size_t pos = 10;
    std::memcpy(session2.data() + pos + 64, "ATARI APPROVED DATA HEADER ATRI ", 32);
    // The size comes highest byte first and the program follows directly at pos + 104. The digest
    // covers those bytes alone, without the marker or the size.
    session2[pos + 100] = 0;
    session2[pos + 101] = 0;
    session2[pos + 102] = 0x0B;
    session2[pos + 103] = 0xB8;  // 3000 bytes
    std::memcpy(session2.data() + pos + 104, exe.data(), exe.size());
    cdt::writeFile(dir + "/s1.bin", session1);
    cdt::writeFile(dir + "/s2.bin", session2);
    writeText(dir + "/jag.cue", "REM SESSION 01\nFILE \"s1.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                "REM SESSION 02\nFILE \"s2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    EXPECT_EQ(hashFile(77, dir + "/jag.cue"), md5Hex(exe));
    // The first session's file alone, with no second session in the sheet: there is nothing to
    // boot from, so the hash must fail.
    writeText(dir + "/one.cue", "FILE \"s1.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    EXPECT_EQ(hashFile(77, dir + "/one.cue"), "fail");
}
