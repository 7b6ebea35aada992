/*
 * Finds firmware images in a folder that can change while the program runs, and reports which of
 * the known ones are there. Lookups go by name, ignoring case, and by checksum, so a renamed file
 * is still found; load also turns to a second folder when the first has nothing usable. The
 * checksum side is a cache, guarded by lock_, filled one file size at a time and valid for one
 * folder. Choosing another folder through the shared BIOSDirectory clears that cache. The two
 * shared objects reach each other only through callbacks that run after construction, so neither
 * needs the other to be made.
 */
#include "app/library/BIOSLibrary.hpp"

#include "app/library/Collation.hpp"
#include "app/base/AppPaths.hpp"
#include "app/base/LaunchArguments.hpp"
#include "emukit/ROMLoader.hpp"
#include "platform/UserDefaults.hpp"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vantile::library {

namespace {
// Firmware is small (the largest known file is 768 KiB); a set archive asked for by
// name may be larger, but nothing near this.
constexpr int64_t kMaxFirmwareBytes = int64_t(512) << 20;

// Plain ASCII names are compared byte by byte here; as soon as either name holds another
// character, the collation code decides, since case folding can then change the number of bytes.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    bool ascii = true;
    for (unsigned char c : a) ascii = ascii && c < 0x80;
    for (unsigned char c : b) ascii = ascii && c < 0x80;
    if (!ascii) return collation::caseFoldedEqual(a, b);
    // Folding A to Z keeps the length, so names of different lengths cannot match, and the loop
    // may index both by `i`.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The folder's entry names sorted by character code ("." and ".." left out).
std::optional<std::vector<std::string>> listNames(const std::filesystem::path& folder) {
    // A folder that cannot be opened gives an absent list, which callers can tell from an empty
    // folder.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes the first match the same on each run: of "BIOS" and
    // "bios" the upper-case one comes first.
    std::sort(names.begin(), names.end());
    return names;
}

// A regular file's bytes; absent for folders, pipes and devices (never blocks on them),
// unreadable files and files over `limit`.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, int64_t limit = kMaxFirmwareBytes) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. The type and size
    // are then checked on the open descriptor and not on the path, so they describe the very file
    // that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // A file of exactly `limit` bytes is still read. The check comes before the buffer is made, so
    // an oversized file costs no memory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may deliver less than was asked for, so it is repeated until the buffer is full.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Ending early means an error, or a file that shrank after its size was taken. Half an image
    // is worse than none, so nothing is returned.
    if (done != bytes.size()) return std::nullopt;
    return bytes;
}

// "neogeo/000-lo.lo" gives "000-lo.lo", and a name without a slash comes back as it is.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

BIOSDirectory& BIOSDirectory::shared() {
    // Made once and kept for the whole run.
    static BIOSDirectory* directory = [] {
        // Created with new and not deleted, so it stays usable while other static objects are torn
        // down at exit.
        auto* d = new BIOSDirectory(LaunchArguments::get(), platform::UserDefaults::standard(), AppPaths::documentsFolder);
        // Only the shared directory gets this callback here; a BIOSDirectory made elsewhere does
        // not touch the shared library unless its owner sets `changed`.
        d->changed = [] { BIOSLibrary::shared().reset(); };
        return d;
    }();
    return *directory;
}

BIOSDirectory::BIOSDirectory(const std::vector<std::string>& arguments, platform::UserDefaults& defaults,
                             std::function<std::filesystem::path(const std::string&)> documentsFolder)
    : FolderLocation({bookmarkKeyName, "--bios", "bios", false}, arguments, defaults, std::move(documentsFolder)) {}

// The base class switches the folder first and the callback runs after it, so whoever reacts
// already sees the new location; choose keeps the same order. An empty `changed` is allowed.
void BIOSDirectory::useDefault() {
    FolderLocation::useDefault();
    if (changed) changed();
}

void BIOSDirectory::choose(const std::filesystem::path& folder) {
    FolderLocation::choose(folder);
    if (changed) changed();
}

// Each row gives system, file name, description, size in bytes, MD5 and, where the file belongs in
// an archive, the archive's name. Sums have to be in lower case, as md5() writes them, because
// they are compared exactly. A name may hold folders, which path() walks one by one. Size and sum
// describe the file itself and not its archive. A name listed for two systems, such as
// amiga-os-130.rom, needs the same size and sum in both rows, since row() returns the first.
const std::vector<BIOSFile>& BIOSLibrary::knownFiles() {
    static const std::vector<BIOSFile> table{
        {"Mattel Intellivision", "exec.bin", "Executive ROM", 8192, "62e761035cb657903761800f4437b8af", std::nullopt},
        {"Mattel Intellivision", "grom.bin", "Graphics ROM", 2048, "0cd5946c6473e42e8e4c2137785e427f", std::nullopt},
        {"NEC PC Engine CD-ROM²", "syscard3.pce", "Super CD-ROM² System 3.0", 262144, "38179df8f4ac870017db21ebcbf53114", std::nullopt},
        {"Sega Mega-CD", "bios_CD_U.bin", "Sega CD BIOS (USA)", 131072, "2efd74e3232ff260e371b99f84024f7f", std::nullopt},
        {"Sega Mega-CD", "bios_CD_E.bin", "Mega-CD BIOS (Europe)", 131072, "e66fa1dc5820d254611fdcdba0662372", std::nullopt},
        {"Sega Mega-CD", "bios_CD_J.bin", "Mega-CD BIOS (Japan)", 131072, "278a9397d192149e84e820ac621a8edd", std::nullopt},
        {"Commodore VIC-20", "vic20_basic.bin", "BASIC (901486-01)", 8192, "8b9237706f47a9b3498d8f881ef0244d", std::nullopt},
        {"Commodore VIC-20", "vic20_kernal_pal.bin", "KERNAL, PAL (901486-07)", 8192, "f0587624dcd7685710a8fdb35939617f", std::nullopt},
        {"Commodore VIC-20", "vic20_kernal_ntsc.bin", "KERNAL, NTSC (901486-06)", 8192, "0313e31e5f31e1f739c2377792460d67", std::nullopt},
        {"Commodore VIC-20", "vic20_chargen.bin", "Character ROM (901460-03)", 4096, "d390e340e94e1bef0f2fdfe9fa850993", std::nullopt},
        {"ColecoVision", "colecovision.rom", "ColecoVision BIOS", 8192, "2c66f5911e5b42b8ebe113403548eee7", std::nullopt},
        {"Commodore 64", "c64_basic.bin", "BASIC (901226-01)", 8192, "57af4ae21d4b705c2991d98ed5c1f7b8", std::nullopt},
        {"Commodore 64", "c64_kernal.bin", "KERNAL (901227-03)", 8192, "39065497630802346bce17963f13c092", std::nullopt},
        {"Commodore 64", "c64_chargen.bin", "Character ROM (901225-01)", 4096, "12a4202f5331d45af846af6c58fba946", std::nullopt},
        {"Commodore Plus/4", "plus4_basic.bin", "BASIC 3.5 (318006-01)", 16384, "44a4ae400e3b4f7533a47ae0df1be78c", std::nullopt},
        {"Commodore Plus/4", "plus4_kernal.bin", "KERNAL, PAL (318004-05)", 16384, "89f5263665a8dc10c8f8abc38f5f7eb9", std::nullopt},
        {"Commodore Plus/4", "plus4_kernal_ntsc.bin", "KERNAL, NTSC (318005-05), optional", 16384, "b3c450c36a88b491281d18fdf3e94ab0", std::nullopt},
        {"Commodore Plus/4", "plus4_3plus1_low.bin", "3-plus-1 (317053-01), optional", 16384, "2994d5463ef8524deb4231a9c764767c", std::nullopt},
        {"Commodore Plus/4", "plus4_3plus1_high.bin", "3-plus-1 (317054-01), optional", 16384, "ac34591c820fe607d527e04e95bce465", std::nullopt},
        {"Atari 5200", "5200.rom", "Atari 5200 BIOS", 2048, "281f20ea4320404ec820fb7ec0693b38", std::nullopt},
        {"TRS-80 Color Computer", "bas12.rom", "Color BASIC 1.2, in coco2.zip", 8192, "c933316c7d939532a13648850c1c2aa6", std::string("coco2.zip")},
        {"TRS-80 Color Computer", "extbas11.rom", "Extended Color BASIC 1.1, in coco2.zip", 8192, "21070aa0496142b886c562bf76d7c113", std::string("coco2.zip")},
        {"TRS-80 Color Computer", "disk11.rom", "Disk Extended Color BASIC 1.1, for disks, in coco_fdc_v11.zip", 8192, "8cab28f4b7311b8df63c07bb3b59bfd5", std::string("coco_fdc_v11.zip")},
        {"Commodore PET", "pet_basic1.bin", "BASIC 1 (901447-09, -02, -03, -04), PET 2001", 8192, "f328e785835907006604423222db7bbf", std::nullopt},
        {"Commodore PET", "pet_edit1.bin", "Screen editor 1 (901447-05)", 2048, "ef9bd0e62dfc47eb463fef20d0344826", std::nullopt},
        {"Commodore PET", "pet_kernal1.bin", "Kernal 1 (901447-06, -07)", 4096, "61b7e2fd04d63b0702951ba40899cd72", std::nullopt},
        {"Commodore PET", "pet_chargen1.bin", "Characters, PET 2001 (901447-08)", 2048, "29a82eb54e73ebc5673c718c489b174b", std::nullopt},
        {"Commodore PET", "pet_basic2.bin", "BASIC 2 (901465-01, -02), 3000 series", 8192, "b69739387bebe999227ae0cf25aa1e91", std::nullopt},
        {"Commodore PET", "pet_edit2.bin", "Screen editor 2 (901447-24)", 2048, "cb8e8404c0b28eda10469792dfd1dbc2", std::nullopt},
        {"Commodore PET", "pet_kernal2.bin", "Kernal 2 (901465-03)", 4096, "51a38bfef8f9e72cb64bf7d874b4c8c6", std::nullopt},
        {"Commodore PET", "pet_chargen2.bin", "Characters (901447-10)", 2048, "9880432e633b15998d58884ff34c4e70", std::nullopt},
        {"Commodore PET", "pet_basic4.bin", "BASIC 4 (901465-23, -20, -21), 4000 and 8000 series", 12288, "d22d2a1912a0cdbd9e7c8b103541b2c6", std::nullopt},
        {"Commodore PET", "pet_edit4_40.bin", "Screen editor 4, 40 columns (901498-01)", 2048, "b76d756e7ac8752ae0035f3ce5f1383c", std::nullopt},
        {"Commodore PET", "pet_edit4_80.bin", "Screen editor 4, 80 columns (901474-04)", 2048, "3a0e2ef328040aa30b30a8134426879a", std::nullopt},
        {"Commodore PET", "pet_kernal4.bin", "Kernal 4 (901465-22)", 4096, "16ec21443ea5431ab63d511061054e6f", std::nullopt},
        {"Dragon 32", "d32.rom", "Dragon 32 BASIC (or the set dragon32.zip)", 16384, "3420b96031078a4ef408cad7bf21a33f", std::nullopt},
        {"Philips CD-i", "cdi200.rom", "System ROM (Magnavox CD-i 200), in cdimono1.zip", 524288, "2969341396aa61e0143dc2351aaa6ef6", std::string("cdimono1.zip")},
        {"Philips CD-i", "cdi220b.rom", "System ROM (Philips CD-i 220), in cdimono1.zip, optional", 524288, "ac0d468be366779c9df633be98da250a", std::string("cdimono1.zip")},
        {"Philips CD-i", "fmv ffd9 p7308 r4.1 vmpeg.bin", "Digital Video Cartridge ROM (even bytes), in cdi490a.zip, optional: the films and FMV games", 65536, "7f6980fac207bfcd44c7e985f2377996", std::string("cdi490a.zip")},
        {"Philips CD-i", "fmv 4ba9 p7307 r4.1 vmpeg.bin", "Digital Video Cartridge ROM (odd bytes), in cdi490a.zip, optional: the films and FMV games", 65536, "733bbad4aa0a94fe6583a82c409ca569", std::string("cdi490a.zip")},
        {"Sony PlayStation", "scph5501.bin", "BIOS 3.0, America (SCPH-5501)", 524288, "490f666e1afb15b7362b406ed1cea246", std::nullopt},
        {"Sony PlayStation", "scph5500.bin", "BIOS 3.0, Japan (SCPH-5500), for Japanese discs", 524288, "8dd7d5296a650fac7319bce665a6a53c", std::nullopt},
        {"Sony PlayStation", "scph5502.bin", "BIOS 3.0, Europe (SCPH-5502), for European discs", 524288, "32736f17079d0b2b7024407c39bd3050", std::nullopt},
        {"Atari 400/800", "ATARIOSB.ROM", "Atari 800 OS rev. B (10 KB), for cartridges", 10240, "4177f386a3bac989a981d3fe3388cb6c", std::nullopt},
        {"Atari 400/800", "ATARIOSA.ROM", "Atari 800 OS rev. A (10 KB), optional", 10240, "eb1f32f5d9f382db1bbfb8d7f9cb343a", std::nullopt},
        {"Atari 400/800", "ATARIXL.ROM", "XL/XE OS rev. 2 (16 KB), for disks", 16384, "06daac977823773a3eea3422fd26a703", std::nullopt},
        {"Atari 400/800", "ATARIBAS.ROM", "Atari BASIC rev. C (8 KB), optional", 8192, "0bac0c6a50104045d902df4503a4c30b", std::nullopt},
        {"Commodore Amiga 500", "amiga-os-130.rom", "Kickstart 1.3 (34.5), the usual one", 262144, "82a21c1890cae844b3df741f2762d48d", std::nullopt},
        {"Commodore Amiga 500", "amiga-os-120.rom", "Kickstart 1.2 (33.180), optional", 262144, "85ad74194e87c08904327de1a9443b7a", std::nullopt},
        {"Commodore Amiga 500", "amiga-os-204.rom", "Kickstart 2.04 (37.175), optional", 524288, "dc10d7bdd1b6f450773dfb558477c230", std::nullopt},
        {"Commodore Amiga 500", "amiga-os-310-a600.rom", "Kickstart 3.1 (40.063) from the A600, for WHDLoad games", 524288, "e40a5dfb3d017ba8779faba30cbd1c8e", std::nullopt},
        {"Commodore Amiga 500", "WHDLoad/C/WHDLoad", "WHDLoad 19 or later (the C/WHDLoad program in a WHDLoad folder), for .lha games", 161031, "6670a9571f235ec31b8bbd48fc18f428", std::nullopt},
        {"Commodore Amiga 1200", "amiga-os-310-a1200.rom", "Kickstart 3.1 (40.068), the 1200's", 524288, "646773759326fbac3b2311fd8c8793ee", std::nullopt},
        {"Commodore Amiga 1200", "amiga-os-300-a1200.rom", "Kickstart 3.0 (39.106), optional", 524288, "b7cc148386aa631136f510cd29e42fc3", std::nullopt},
        {"Commodore Amiga 1200", "WHDLoad/C/WHDLoad", "WHDLoad 19 or later (the C/WHDLoad program in a WHDLoad folder), for .lha games", 161031, "6670a9571f235ec31b8bbd48fc18f428", std::nullopt},
        {"Commodore Amiga CD32", "amiga-os-310-cd32.rom", "Kickstart 3.1 (40.060), the CD32's", 524288, "5f8924d013dd57a89cf349f4cdedc6b1", std::nullopt},
        {"Commodore Amiga CD32", "amiga-ext-310-cd32.rom", "Extended ROM (cd.device, the startup animation)", 524288, "bb72565701b1b6faece07d68ea5da639", std::nullopt},
        {"Commodore CDTV", "amiga-os-130.rom", "Kickstart 1.3 (34.5), the CDTV's main ROM", 262144, "82a21c1890cae844b3df741f2762d48d", std::nullopt},
        {"Commodore CDTV", "amiga-ext-130-cdtv.rom", "Extended ROM (cdtv.device, the file system and the startup screen)", 262144, "89da1838a24460e4b93f4f0c5d92d48d", std::nullopt},
        {"Sharp X68000", "x68000/iplrom.dat", "IPL ROM 1.0 (x68000 folder)", 131072, "7fd4caabac1d9169e289f0f7bbf71d8e", std::nullopt},
        {"Sharp X68000", "x68000/cgrom.dat", "Character ROM", 786432, "cb0a5cfcf7247a7eab74bb2716260269", std::nullopt},
        {"SNK Neo Geo", "neo-epo.bin", "AES BIOS (Asia / Europe), in neogeo.zip", 131072, "b11751ad42879c461d64ad2b7b2b0129", std::string("neogeo.zip")},
        {"SNK Neo Geo", "neo-po.bin", "AES BIOS (Japan), in neogeo.zip, optional", 131072, "1ec68104095d4b7236e8c18c77ea501b", std::string("neogeo.zip")},
        {"SNK Neo Geo", "000-lo.lo", "Sprite zoom table, in neogeo.zip", 131072, "fc7599f3f871578fe9a0453662d1c966", std::string("neogeo.zip")},
        {"Sega ST-V", "epr-20091.ic8", "ST-V BIOS (Japan, the one Vantile starts with), in stvbios.zip", 524288, "34175c7ad31acbe44f2baccc7ea065c7", std::string("stvbios.zip")},
        {"Sega ST-V", "epr-17952a.ic8", "ST-V BIOS (USA), in stvbios.zip, optional", 524288, "249b67334cfae53810c1d1e3b93957a3", std::string("stvbios.zip")},
        {"Sega Model 2", "epr-14869c.25", "The I/O board's firmware (Daytona USA, Desert Tank), in model1io.zip", 65536, "2adc12f9781cd689a940ec4bb768c229", std::string("model1io.zip")},
        {"Sega Model 2", "epr-17181.6", "Virtua Cop's I/O board firmware, in model1io2.zip", 65536, "67517388f41cd258af8c87c265aff592", std::string("model1io2.zip")},
        {"Namco System 22", "c71.bin", "The DSPs' internal ROM, in namcoc71.zip", 8192, "223914888d9be9ffe07952d9aa4c4107", std::string("namcoc71.zip")},
        {"Namco System 22", "c74.bin", "The sound processor's internal ROM (System 22, not Super System 22), in namcoc74.zip", 16384, "c78a2c4d6071a227e6d49bc009ef7600", std::string("namcoc74.zip")},
        {"Atari Jaguar", "jagboot.rom", "Boot ROM, optional: the console's logo before each game", 131072, "bcfe348c565d9dedb173822ee6850dea", std::nullopt},
        {"Nintendo Famicom Disk System", "disksys.rom", "Disk System BIOS (the RAM adapter's ROM)", 8192, "ca30b50f880eb660a320674ed365ef7a", std::nullopt},
        {"BBC Micro", "os12.rom", "MOS 1.20, in bbcb.zip", 16384, "0a59a5ba15fe8557b5f7fee32bbd393a", std::string("bbcb.zip")},
        {"BBC Micro", "basic2.rom", "BBC BASIC 2, in bbcb.zip", 16384, "2cc67be4624df4dc66617742571a8e3d", std::string("bbcb.zip")},
        {"BBC Micro", "dnfs120.rom", "Acorn DNFS 1.20, the disc filing system, in bbc_acorn8271.zip", 16384, "5daed103918277e2065dd7e8d23e57a5", std::string("bbc_acorn8271.zip")},
        {"BBC Micro", "saa5050", "SAA5050 teletext characters (Mode 7), in saa5050.zip", 960, "8b3c10a2317808ed94d6c6073b5b3327", std::string("saa5050.zip")},
        {"Acorn Archimedes", "0296,041-02.rom", "RISC OS 3.11, the first of four chips, in aa310.zip", 524288, "3c40d2821595a7334a46ea3b46a5421d", std::string("aa310.zip")},
        {"Acorn Archimedes", "0296,042-02.rom", "RISC OS 3.11, the second chip, in aa310.zip", 524288, "7b096a93cc5ada80bcfb5249bca33768", std::string("aa310.zip")},
        {"Acorn Archimedes", "0296,043-02.rom", "RISC OS 3.11, the third chip, in aa310.zip", 524288, "9dac78cba6034c427d00f78fa94ab63d", std::string("aa310.zip")},
        {"Acorn Archimedes", "0296,044-02.rom", "RISC OS 3.11, the fourth chip, in aa310.zip", 524288, "f6bf5f8908a19a9aacf733633b1cd5cf", std::string("aa310.zip")},
        {"Atari Lynx", "lynxboot.img", "Boot ROM (or the set lynx.zip)", 512, "fcd403db69f54290b51035d82f835e7b", std::nullopt},
        {"Magnavox Odyssey 2", "o2rom.bin", "Odyssey 2 / Videopac BIOS (or the set odyssey2.zip)", 1024, "562d5ebf9e030a40d6fabfc2f33139fd", std::nullopt},
        {"Magnavox Odyssey 2", "charset_i8244.bin", "The 8244's characters, in i8244.zip", 512, "95003d6e85aae2b143b8233db91b5534", std::string("i8244.zip")},
        {"Sega Saturn", "mpr-17933.bin", "BIOS 1.01, America and Europe, for their discs", 524288, "3240872c70984b6cbfda1586cab68dbe", std::nullopt},
        {"Sega Saturn", "sega_101.bin", "BIOS 1.01, Japan, for Japanese discs", 524288, "85ec9ca47d8f6807718151cbcca8b964", std::nullopt},
        {"Sega 32X", "32X_G_BIOS.BIN", "The 68000's vectors (or the set 32x.zip)", 256, "6a5433f6a132a2b683635819a6dcf085", std::string("32x.zip")},
        {"Sega 32X", "32X_M_BIOS.BIN", "The master SH-2's BIOS (or the set 32x.zip)", 2048, "f88354ec482be09aeccd76a97bb75868", std::string("32x.zip")},
        {"Sega 32X", "32X_S_BIOS.BIN", "The slave SH-2's BIOS (or the set 32x.zip)", 1024, "7f041b6a55cd7423a6c08a219335269e", std::string("32x.zip")},
        // Rows without a checksum: found or missing by name and size alone. These cores ask
        // for the files by these names; without a row the BIOS screen would not show them.
        {"Sinclair ZX Spectrum", "zx48.rom", "48K BASIC ROM", 16384, "", std::nullopt},
        {"Sinclair ZX Spectrum", "zx128.rom", "128K ROM (editor, then 48K BASIC), for 128K games", 32768, "", std::nullopt},
        {"Apple II", "iiee.rom", "Enhanced Apple IIe ROM ($C000-$FFFF)", 16384, "", std::nullopt},
        {"Apple II", "iiee_video.rom", "Enhanced Apple IIe character ROM", 4096, "", std::nullopt},
        {"Apple II", "disk2_p5.rom", "Disk II boot ROM (P5)", 256, "", std::nullopt},
        {"Amstrad CPC 6128", "cpc6128.rom", "OS ROM, then BASIC 1.1", 32768, "", std::nullopt},
        {"Amstrad CPC 6128", "amsdos.rom", "AMSDOS disc ROM", 16384, "", std::nullopt},
        {"Vectrex", "exec_rom.bin", "System ROM (Mine Storm built in)", 8192, "", std::nullopt},
    };
    return table;
}

BIOSLibrary& BIOSLibrary::shared() {
    // The folder is passed as a function and asked for at each lookup, so a new choice takes
    // effect without a new library.
    static BIOSLibrary library([] { return BIOSDirectory::shared().url(); }, knownFiles());
    // Initialising a static runs the assignment once, even when several threads arrive together.
    // The flag marks the shared library as the one that heeds --fallback-bios; without it
    // fallback() returns null.
    static const bool follows = library.followsLaunchArguments_ = true;
    (void)follows;
    return library;
}

// Returned as a shared pointer, so a caller can go on using the library even if another thread
// replaces or drops it in the meantime.
std::shared_ptr<BIOSLibrary> BIOSLibrary::fallback() {
    if (!followsLaunchArguments_) return nullptr;
    // "--fallback-bios DIR": firmware looked for there when the BIOS folder lacks it
    // (the run command's folder of the project's stand-ins for the bundled demos).
    auto folder = LaunchArguments::valueAfter(LaunchArguments::get(), "--fallback-bios");
    std::lock_guard<std::mutex> guard(fallbackLock_);
    // Without the option, a library made for an earlier set of arguments is dropped too.
    if (!folder) {
        fallback_.reset();
        return nullptr;
    }
    // Made anew only when the folder's text has changed. Otherwise the same library is kept, and
    // with it the checksums it has already worked out.
    if (!fallback_ || fallbackFolder_ != *folder) {
        std::filesystem::path path = *folder;
        // The path is captured by value, because the lambda outlives this call.
        fallback_ = std::make_shared<BIOSLibrary>([path] { return path; }, knownFiles());
        fallbackFolder_ = *folder;
    }
    return fallback_;
}

// No file is touched here: the folder need not exist yet, and a missing one shows later as files
// that are not found.
BIOSLibrary::BIOSLibrary(std::function<std::filesystem::path()> folder, std::vector<BIOSFile> known)
    : folder_(std::move(folder)), known_(std::move(known)) {}

// Writes each byte as two lower-case digits, the high half first: 0xAF becomes "af". An MD5 of 16
// bytes thus gives 32 characters, the form used in the table.
std::string BIOSLibrary::md5(std::span<const uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Compares the whole name, folders included, so "x68000/iplrom.dat" has a row while "iplrom.dat"
// has none. The pointer leads into known_ and is good as long as the library lives; it is null for
// a name without a row, such as most set archives.
const BIOSFile* BIOSLibrary::row(const std::string& name) const {
    for (const auto& f : known_)
        if (sameIgnoringCase(f.name, name)) return &f;
    return nullptr;
}

// Walks the name one folder at a time and takes the spelling found on disk, so "WHDLoad/C/WHDLoad"
// also finds "whdload/c/whdload" on a file system that tells case apart. The result may be a
// folder; readRegularFile is what turns those away.
std::optional<std::string> BIOSLibrary::path(const std::string& name) {
    std::filesystem::path current = folder_();
    size_t at = 0;
    // With "x68000/cgrom.dat", 16 characters long, the first slash is at 6 and `at` becomes 7. The
    // second pass finds no slash, takes 16 as the end and sets `at` to 17, which ends the loop.
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        std::string component = name.substr(at, slash - at);
        at = slash + 1;
        // A leading or doubled slash gives an empty component, which is passed over.
        if (component.empty()) continue;
        auto names = listNames(current);
        // Also reached when an earlier component turned out to be a file, since a file cannot be
        // listed.
        if (!names) return std::nullopt;
        // listNames leaves out "..", so a name holding it finds no match and cannot climb out of
        // the folder.
        auto match = std::find_if(names->begin(), names->end(), [&](const std::string& n) { return sameIgnoringCase(n, component); });
        if (match == names->end()) return std::nullopt;
        current /= *match;
    }
    return current.string();
}

// Needed when files change while the folder stays the same: a size that has been indexed is not
// scanned again, so a file added later would not be found by its checksum until this runs.
void BIOSLibrary::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    checksumDirectory_.reset();
    checksumIndex_.clear();
    indexedSizes_.clear();
}

// Adds the checksum of each file of exactly `size` bytes. The folder itself is depth 0 and the
// walk goes down to depth 2, so a/b/c.rom is reached and a/b/c/d.rom is not. The limit also ends a
// walk through links that lead back up.
void BIOSLibrary::scan(const std::filesystem::path& folder, int depth, int64_t size,
                       std::map<std::string, std::string>& found) {
    auto names = listNames(folder);
    // A folder that cannot be read adds nothing, and the rest of the walk goes on.
    if (!names) return;
    for (const auto& name : *names) {
        // Hidden files and folders are left out here, though path() does find them when asked by
        // name.
        if (name.empty() || name[0] == '.') continue;
        std::filesystem::path full = folder / name;
        struct stat st;
        // stat follows links, so a linked file or folder counts as what it points to, and a link
        // to nothing is skipped.
        if (::stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < 2) scan(full, depth + 1, size, found);
            continue;
        }
        // The size is compared before anything is read, so a folder full of large files costs only
        // a stat for each of them.
        if (!S_ISREG(st.st_mode) || st.st_size != size) continue;
        auto bytes = readRegularFile(full.string());
        if (!bytes) continue;
        found.emplace(md5(*bytes), full.string());  // the first file in walk order wins
    }
}

std::optional<std::string> BIOSLibrary::pathByChecksum(const BIOSFile& file) {
    if (file.md5.empty()) return std::nullopt;  // a row known by name and size only
    // Asked for before lock_ is taken, so the lock is not held while the folder function runs code
    // from elsewhere.
    std::string folder = folder_().string();
    std::lock_guard<std::mutex> guard(lock_);
    // True on the first call, after reset() and when the folder has changed. Paths found in
    // another folder must not be returned for this one.
    if (checksumDirectory_ != folder) {
        checksumDirectory_ = folder;
        checksumIndex_.clear();
        indexedSizes_.clear();
    }
    // Each size is scanned once, and rows of the same size share the result: one walk serves all
    // the 8192-byte files. The size is noted even when nothing turns up, so a missing file does
    // not cause a new walk on every query. The lock stays held throughout, so a second caller
    // waits instead of walking too.
    if (!indexedSizes_.count(file.size)) {
        indexedSizes_.insert(file.size);
        std::map<std::string, std::string> found;
        scan(folder, 0, file.size, found);
        // emplace leaves an entry that is already there alone, so a path once given for a sum
        // stays until the index is cleared.
        for (auto& [sum, path] : found) checksumIndex_.emplace(sum, path);
    }
    auto it = checksumIndex_.find(file.md5);
    if (it == checksumIndex_.end()) return std::nullopt;
    return it->second;
}

// `names` lists the acceptable files, the preferred one first. The order of attempts is the
// preferred file by its checksum if its name is missing, then each name in turn, then the fallback
// folder.
std::optional<std::vector<uint8_t>> BIOSLibrary::load(const std::vector<std::string>& names) {
    std::string first = names.empty() ? std::string() : names.front();
    // Only the first name is looked for by checksum, and only when no file bears it. A renamed
    // copy of the preferred file thereby wins over an alternative that has its proper name.
    if (const BIOSFile* known = row(first); known && !path(known->name)) {
        if (auto found = pathByChecksum(*known))
            if (auto bytes = readRegularFile(*found)) return bytes;
    }
    for (const auto& name : names) {
        auto found = path(name);
        // A file that is missing, unreadable or of the wrong size does not end the search; the
        // next name gets its turn.
        if (!found) continue;
        auto bytes = readRegularFile(*found);
        if (!bytes) continue;
        const BIOSFile* known = row(name);
        // Without a row there is no size to check against, so the bytes go back as they are.
        // Archives asked for by name come this way.
        if (!known) return bytes;
        auto size = static_cast<int64_t>(bytes->size());
        // Only the size is checked here, not the checksum, so another revision of the same length
        // is accepted. For a row of 8192 bytes, files of 8192 and 8704 bytes are usable, and any
        // other length moves on to the next name.
        if (size == known->size) return bytes;
        // A 512-byte header in front of the image: the core gets the image alone, since
        // the cores read firmware at fixed offsets (and cut it to its size) and would
        // otherwise run the header as code.
        if (size == known->size + 512) return std::vector<uint8_t>(bytes->begin() + 512, bytes->end());
    }
    // The whole list is handed on, so the fallback folder goes through the same order of names by
    // itself.
    if (auto other = fallback()) return other->load(names);
    return std::nullopt;
}

// Looks in the row's archive first, then for the loose file by name, then for a copy under another
// name. The first place that settles the question decides. The fallback folder is not asked, so
// the answer describes the BIOS folder alone.
BIOSLibrary::Status BIOSLibrary::status(const BIOSFile& file) {
    if (file.container) {
        // If the archive is missing, unreadable or does not hold the file, no verdict is given
        // here and the search goes on with the loose file.
        if (auto container = path(*file.container)) {
            if (auto bytes = readRegularFile(*container)) {
                try {
                    auto contents = ROMLoader::zipContents(*bytes);
                    for (const auto& [key, data] : contents) {
                        // Only the last part of the entry's path counts, so it does not matter
                        // whether the archive has folders inside.
                        if (!sameIgnoringCase(lastComponent(key), file.name)) continue;
                        std::string sum = md5(data);
                        if (sum == file.md5) return {Status::Kind::found, ""};
                        // The first entry with the right name settles it, and its actual sum is
                        // passed along with the verdict.
                        return {Status::Kind::differs, sum};
                    }
                } catch (const std::exception&) {
                    // A damaged archive: look for the loose file instead.
                }
            }
        }
    }
    if (auto named = path(file.name)) {
        if (auto bytes = readRegularFile(*named)) {
            // With no sum to compare, the size decides by the same rule as in load(), a 512-byte
            // header included. A file of another size is reported as missing and not as differing,
            // since there is no sum to set against the right one.
            if (file.md5.empty()) {
                auto size = static_cast<int64_t>(bytes->size());
                bool fits = size == file.size || size == file.size + 512;
                return {fits ? Status::Kind::found : Status::Kind::missing, ""};
            }
            std::string sum = md5(*bytes);
            // A wrong file under the right name does not hide a good copy elsewhere in the folder:
            // the checksum search is tried before the file is reported as differing.
            if (sum == file.md5 || pathByChecksum(file)) return {Status::Kind::found, ""};
            return {Status::Kind::differs, sum};
        }
    }
    // Reached when no readable file has the name. A row without a checksum always ends as missing
    // here, because pathByChecksum returns nothing for it.
    if (pathByChecksum(file)) return {Status::Kind::found, ""};
    return {Status::Kind::missing, ""};
}

}  // namespace vantile::library
