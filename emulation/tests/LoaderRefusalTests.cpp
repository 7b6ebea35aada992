// Files a user picks that no game of the system could be, launched by path as the app and
// the headless runner do: each refusal is one sentence naming the file and the system,
// and a file or zip member too large is refused before it is read or unpacked.
#include "emulation/Emulation.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "emulation/tests/FreshProcess.hpp"
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace vantile;
namespace fs = std::filesystem;

namespace loader_refusals {

using S = BuiltInSystem;

BIOSLoader noFirmware() {
    return [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; };
}

fs::path folder() {
    static const fs::path dir = [] {
        return vantile::test::scratchFolder("vantile_refusals");
    }();
    return dir;
}

fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A file of `size` bytes that takes no disk: reading it would cost its size in memory.
fs::path sparseFile(const std::string& name, int64_t size) {
    const fs::path path = writeFile(name, {});
    fs::resize_file(path, uint64_t(size));
    return path;
}

// A zip archive holding one deflated member of `size` zero bytes, streamed to the file so
// that the member's declared size is real and its data unpacks to it.
fs::path zipOfZeros(const std::string& name, const std::string& member, uint32_t size) {
    const fs::path path = folder() / name;
    if (fs::exists(path)) return path;
    std::vector<uint8_t> packed;
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> zeros(1 << 20, 0), out(1 << 16);
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t left = size; left > 0 || z.avail_in > 0;) {
        const uint32_t step = std::min<uint32_t>(left, uint32_t(zeros.size()));
        if (z.avail_in == 0 && step > 0) {
            crc = crc32(crc, zeros.data(), step);
            z.next_in = zeros.data();
            z.avail_in = step;
            left -= step;
        }
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&z);
    // The member's local header and data, the directory and the end record.
    std::vector<uint8_t> bytes;
    auto u16 = [&](uint16_t v) { bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    u32(0x04034b50), u16(20), u16(0), u16(8), u16(0), u16(0), u32(uint32_t(crc)), u32(uint32_t(packed.size())), u32(size);
    u16(uint16_t(member.size())), u16(0);
    bytes.insert(bytes.end(), member.begin(), member.end());
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    const uint32_t directory = uint32_t(bytes.size());
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(8), u16(0), u16(0), u32(uint32_t(crc)), u32(uint32_t(packed.size()));
    u32(size), u16(uint16_t(member.size())), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    bytes.insert(bytes.end(), member.begin(), member.end());
    const uint32_t directorySize = uint32_t(bytes.size()) - directory;
    u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
    return writeFile(name, bytes);
}

std::string refusal(S system, const fs::path& path) {
    try {
        Emulation::makeCore(system, path.string(), noFirmware());
    } catch (const EmulatorError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("not a refusal: ") + error.what();
    }
    return "accepted";
}

// One sentence: it ends with its only full stop (file names' dots are followed by no space).
bool oneSentence(const std::string& text) {
    return !text.empty() && text.back() == '.' && text.find(". ") == std::string::npos &&
           text.find('\n') == std::string::npos;
}

std::vector<uint8_t> lynxProgram(uint16_t claimed, size_t size) {
    std::vector<uint8_t> program(size, 0xEA);
    const uint8_t header[] = {0x80, 0x08, 0x02, 0x00, uint8_t(claimed >> 8), uint8_t(claimed), 'B', 'S', '9', '3'};
    std::copy(std::begin(header), std::end(header), program.begin());
    return program;
}

std::vector<uint8_t> lynxCartridge(uint16_t pageSize, size_t bytesAfterHeader) {
    std::vector<uint8_t> cart(64 + bytesAfterHeader, 0xFF);
    std::memcpy(cart.data(), "LYNX", 4);
    cart[4] = uint8_t(pageSize), cart[5] = uint8_t(pageSize >> 8);
    cart[6] = cart[7] = 0;
    cart[8] = 1, cart[9] = 0;
    return cart;
}

// An ATR disk image: its 16-byte header claiming `claimedBytes` of sectors of
// `sectorSize`, followed by `heldBytes` of them.
std::vector<uint8_t> atr(int sectorSize, size_t claimedBytes, size_t heldBytes) {
    const size_t paragraphs = claimedBytes / 16;
    std::vector<uint8_t> image = {0x96, 0x02, uint8_t(paragraphs), uint8_t(paragraphs >> 8),
                                  uint8_t(sectorSize), uint8_t(sectorSize >> 8), uint8_t(paragraphs >> 16)};
    image.resize(16 + heldBytes, 0);
    return image;
}

}  // namespace loader_refusals

using namespace loader_refusals;

TEST(LoaderRefusals, EachNamesTheFileAndTheSystemInOneSentence) {
    const auto emptyZip = vantile::testing::buildZip({}).bytes;
    auto cut = vantile::testing::buildZip({{"game.bin", std::vector<uint8_t>(4096, 0x21)}}).bytes;
    cut.resize(cut.size() - 30);  // the end record gone with the directory's tail
    const auto notes = vantile::testing::buildZip({{"readme.txt", {'h', 'i'}}, {"folder/", {}, false}}).bytes;
    const fs::path bigMember = zipOfZeros("big.zip", "game.bin", 96u << 20);
    std::vector<uint8_t> mapper255 = {'N', 'E', 'S', 0x1A, 1, 0, 0xF0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0};
    mapper255.resize(16 + 16384, 0xEA);
    // A header alone, and a version 2 header that gives no program ROM.
    const std::vector<uint8_t> shortNES = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> noProgramNES = {'N', 'E', 'S', 0x1A, 0, 1, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
    noProgramNES.resize(16 + 8192, 0);
    std::vector<uint8_t> nsf = {'N', 'E', 'S', 'M', 0x1A, 1};
    nsf.resize(128 + 1024, 0);
    std::vector<uint8_t> unif = {'U', 'N', 'I', 'F'};
    unif.resize(64, 0);
    // A stored member one of whose bytes changed: its checksum no longer matches.
    auto damagedZip = vantile::testing::buildZip({{"epr-1.bin", std::vector<uint8_t>(4096, 0x5A), false}});
    damagedZip.bytes[damagedZip.localHeaders[0] + 30 + 9 + 100] ^= 1;
    const auto damaged = damagedZip.bytes;
    auto unsignedZip = vantile::testing::buildZip({{"epr-1.bin", std::vector<uint8_t>(4096, 0x5A), false}});
    unsignedZip.bytes[unsignedZip.localHeaders[0]] = 'X';  // the member's local header no longer one
    // A zip inside a zip whose directory claims more than the system's largest game.
    auto nested = vantile::testing::buildZip({{"inner.zip", std::vector<uint8_t>(100, 1), false}});
    nested.put32(nested.directoryRecords[0] + 24, 0xFFFFFF00u);

    // A zip holding a zip of notes alone; one three levels deep; a zip holding a tape that is none.
    const auto notesInZip = vantile::testing::buildZip({{"inner.zip", notes}}).bytes;
    const auto zipInZipInZip =
        vantile::testing::buildZip({{"inner.zip", vantile::testing::buildZip({{"third.zip", notes}}).bytes}}).bytes;
    const auto badTapeInZip = vantile::testing::buildZip(
        {{"inner.zip", vantile::testing::buildZip({{"bad.tap", std::vector<uint8_t>(40, 0)}}).bytes}}).bytes;
    // A Game Boy cartridge's header: the logo's place, a title and the board's type.
    auto gbCartridge = [](uint8_t type) {
        std::vector<uint8_t> rom(0x8000, 0);
        rom[0x143] = 0x80;  // for the Color
        rom[0x147] = type;
        return rom;
    };

    const struct {
        S system;
        fs::path file;
        std::string named;   // the file the sentence names (an archive's member where that is what is too large)
        std::string system_; // how the sentence names the system; empty: its display name
        std::string archive = "";  // the archive holding the member named, named too
        std::string detail = "";   // what the system's own sentence says of the file, kept in it
    } cases[] = {
        // Zips without a game, cut short, or with a member larger than any medium.
        {S::nes, writeFile("empty.zip", emptyZip), "empty.zip", ""},
        {S::gba, writeFile("empty.zip", emptyZip), "empty.zip", ""},
        {S::c64, writeFile("empty.zip", emptyZip), "empty.zip", ""},
        {S::plus4, writeFile("notes.zip", notes), "notes.zip", ""},
        {S::lynx, writeFile("notes.zip", notes), "notes.zip", ""},
        {S::msx, writeFile("cut.zip", cut), "cut.zip", ""},
        {S::nes, writeFile("cut.zip", cut), "cut.zip", ""},
        {S::c64, writeFile("cut.zip", cut), "cut.zip", ""},
        {S::coco, writeFile("cut.zip", cut), "cut.zip", ""},
        {S::model2, writeFile("cut.zip", cut), "cut.zip", ""},
        {S::stv, sparseFile("nozip.zip", 64 << 20), "nozip.zip", ""},
        {S::nes, bigMember, "game.bin", "", "big.zip"},
        {S::lynx, bigMember, "game.bin", "", "big.zip"},
        {S::c64, bigMember, "game.bin", "", "big.zip"},
        {S::plus4, bigMember, "game.bin", "", "big.zip"},
        {S::vic20, bigMember, "game.bin", "", "big.zip"},
        {S::model2, bigMember, "game.bin", "", "big.zip"},
        {S::namco22, bigMember, "game.bin", "", "big.zip"},
        // Files larger than any medium of their system.
        {S::apple2, sparseFile("big.dsk", 64 << 20), "big.dsk", ""},
        {S::pico8, sparseFile("big.p8", 64 << 20), "big.p8", ""},
        {S::zxspectrum, sparseFile("big.tzx", 64 << 20), "big.tzx", ""},
        {S::gameandwatch, sparseFile("big.mgw", 64 << 20), "big.mgw", ""},
        {S::amstradcpc, sparseFile("big.dsk", 64 << 20), "big.dsk", ""},
        {S::zcode, sparseFile("big.z5", 64 << 20), "big.z5", ""},
        {S::jaguar, sparseFile("big.j64", 64 << 20), "big.j64", ""},
        // Lynx media: empty, one byte, larger than the RAM, shorter than the header says.
        {S::lynx, writeFile("empty.o", {}), "empty.o", ""},
        {S::lynx, writeFile("one.o", {0x80}), "one.o", ""},
        {S::lynx, sparseFile("big.o", 64 << 20), "big.o", ""},
        {S::lynx, writeFile("short.o", lynxProgram(4096, 100)), "short.o", ""},
        {S::lynx, writeFile("short.lnx", lynxCartridge(1024, 1000)), "short.lnx", ""},
        {S::lynx, writeFile("empty.lnx", {}), "empty.lnx", ""},
        // The disc or cartridge before the firmware.
        {S::amigacd32, writeFile("empty.cue", {}), "empty.cue", ""},
        {S::amigacdtv, writeFile("empty.cue", {}), "empty.cue", ""},
        {S::sega32x, writeFile("empty.32x", {}), "empty.32x", "32X"},
        // The boards' and the NES's own sentences.
        {S::namco22, writeFile("ridgerac.zip", notes), "ridgerac.zip", ""},
        {S::nes, writeFile("mapper255.nes", mapper255), "mapper255.nes", ""},
        // Disc sheets without a track, named with the disc's system.
        {S::cdi, writeFile("empty.cue", {}), "empty.cue", ""},
        {S::saturn, writeFile("empty.cue", {}), "empty.cue", ""},
        {S::segacd, writeFile("empty.cue", {}), "empty.cue", ""},
        {S::pcenginecd, writeFile("empty.cue", {}), "empty.cue", ""},
        // The computers' and consoles' own judgements of a file.
        {S::apple2, writeFile("short.dsk", std::vector<uint8_t>(1000)), "short.dsk", "", "", "143,360 expected"},
        {S::apple2, writeFile("short.nib", std::vector<uint8_t>(1000)), "short.nib", "", "", "232,960 expected"},
        {S::apple2, writeFile("bad.woz", std::vector<uint8_t>(1000)), "bad.woz", "", "", "WOZ disk image"},
        {S::atari2600, writeFile("empty.a26", {}), "empty.a26", ""},
        {S::atari2600, writeFile("tiny.a26", std::vector<uint8_t>(100)), "tiny.a26", ""},
        {S::atari2600, writeFile("odd.a26", std::vector<uint8_t>(5000)), "odd.a26", ""},
        {S::nes, writeFile("hdr.nes", shortNES), "hdr.nes", "", "", "is shorter than its header says"},
        {S::nes, writeFile("tiny.nes", {'N', 'E', 'S'}), "tiny.nes", "", "", "is too short to be"},
        {S::nes, writeFile("noprg.nes", noProgramNES), "noprg.nes", "", "", "says the game has no program ROM"},
        {S::nes, writeFile("song.nes", nsf), "song.nes", "", "", "is an NSF music file"},
        {S::nes, writeFile("board.nes", unif), "board.nes", "", "", "this game needs an iNES (.nes) dump"},
        {S::nes, writeFile("junk.nes", std::vector<uint8_t>(1000)), "junk.nes", "", "", "has no \"NES\" header"},
        {S::zxspectrum, writeFile("bad.z80", std::vector<uint8_t>(10)), "bad.z80", "", "", "is not a snapshot"},
        {S::zxspectrum, writeFile("bad.sna", std::vector<uint8_t>(10)), "bad.sna", "", "", "is not a snapshot"},
        {S::zxspectrum, writeFile("bad.tap", {0xFF}), "bad.tap", "", "", "is not a tape"},
        {S::zxspectrum, writeFile("bad.tzx", std::vector<uint8_t>(10)), "bad.tzx", "", "", "is not a tape"},
        // Short cartridges repeat through their region and tapes play without a block
        // found: only empty ones are no medium.
        {S::coco, writeFile("empty.cas", {}), "empty.cas", "", "", "is not a tape"},
        {S::coco, writeFile("empty.ccc", {}), "empty.ccc", "", "", "is not a cartridge"},
        {S::dragon32, writeFile("empty.cas", {}), "empty.cas", "", "", "is not a tape"},
        {S::dragon32, writeFile("empty.ccc", {}), "empty.ccc", "", "", "is not a cartridge"},
        {S::atari800, writeFile("noise.xfd", std::vector<uint8_t>(100)), "noise.xfd", "", "", "disk image Vantile can read (.atr, .xfd)"},
        {S::atari800, writeFile("big.atr", atr(512, 128, 0)), "big.atr", "", "", "has sectors of 512 bytes"},
        {S::atari800, writeFile("none.atr", atr(128, 0, 0)), "none.atr", "", "", "holds no sectors"},
        {S::atari800, writeFile("odd.car", {'C', 'A', 'R', 'T', 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0}), "odd.car", "", "",
         "(8 or 16 KB, or a CART file of a known board)"},
        {S::supergrafx, writeFile("tiny.sgx", std::vector<uint8_t>(100)), "tiny.sgx", "SuperGrafx", "", "is too small to be a"},
        {S::supergrafx, sparseFile("huge.sgx", 0x400000 + 8192), "huge.sgx", "SuperGrafx"},
        {S::pcengine, writeFile("tiny.pce", std::vector<uint8_t>(100)), "tiny.pce", "PC Engine", "", "is too small to be a"},
        {S::vectrex, sparseFile("big.vec", 65537), "big.vec", ""},
        {S::gameandwatch, writeFile("empty.mgw", {}), "empty.mgw", "", "", "(Invalid ROM (corrupted file?))"},
        // The boards' sets: a zip whose member is damaged, a set no board knows.
        {S::model2, writeFile("damaged.zip", damaged), "damaged.zip", ""},
        {S::namco22, writeFile("damaged.zip", damaged), "damaged.zip", ""},
        {S::model2, writeFile("unsigned.zip", unsignedZip.bytes), "unsigned.zip", ""},
        {S::namco22, writeFile("unsigned.zip", unsignedZip.bytes), "unsigned.zip", ""},
        {S::nes, writeFile("outer.zip", nested.bytes), "inner.zip", "", "outer.zip"},
        // A core's refusal of a game unpacked from a zip names the zip too.
        {S::nes, writeFile("hdr.zip", vantile::testing::buildZip({{"hdr.nes", shortNES}}).bytes), "hdr.nes", "", "hdr.zip"},
        {S::nes, writeFile("noprg.zip", vantile::testing::buildZip({{"x.nes", noProgramNES}}).bytes), "x.nes", "",
         "noprg.zip"},
        {S::atari2600, writeFile("odd.zip", vantile::testing::buildZip({{"odd.a26", std::vector<uint8_t>(5000)}}).bytes),
         "odd.a26", "", "odd.zip"},
        {S::gba, writeFile("outer.zip", nested.bytes), "inner.zip", "", "outer.zip"},
        {S::model2, writeFile("junkset.zip", notes), "junkset.zip", ""},
        {S::namco22, writeFile("junkset.zip", notes), "junkset.zip", ""},
        // The Commodores keep their zips whole: a zip inside is opened one level deep there too.
        {S::c64, writeFile("outer.zip", nested.bytes), "inner.zip", "", "outer.zip"},
        {S::plus4, writeFile("outer.zip", nested.bytes), "inner.zip", "", "outer.zip"},
        {S::c64, writeFile("notesin.zip", notesInZip), "inner.zip", "", "notesin.zip"},
        {S::plus4, writeFile("notesin.zip", notesInZip), "inner.zip", "", "notesin.zip"},
        {S::c64, writeFile("deep.zip", zipInZipInZip), "inner.zip", "", "deep.zip"},
        {S::plus4, writeFile("deep.zip", zipInZipInZip), "inner.zip", "", "deep.zip"},
        {S::c64, writeFile("tapein.zip", badTapeInZip), "inner.zip", "", "tapein.zip"},
        // Sentences that named no system: a Game Boy Color board, a set that is no zip, a tape.
        {S::gameboycolor, writeFile("mbc6.gbc", gbCartridge(0x20)), "mbc6.gbc", ""},
        {S::gameboycolor, writeFile("mbc7.gbc", gbCartridge(0x22)), "mbc7.gbc", ""},
        {S::stv, writeFile("astrass.bin", std::vector<uint8_t>(100)), "astrass.bin", ""},
        {S::model2, writeFile("daytona.bin", std::vector<uint8_t>(100)), "daytona.bin", ""},
        {S::namco22, writeFile("ridgerac.7z", std::vector<uint8_t>(100)), "ridgerac.7z", ""},
        {S::c64, writeFile("short.tap", std::vector<uint8_t>(40, 0)), "short.tap", ""},
        {S::plus4, writeFile("short.tap", std::vector<uint8_t>(40, 0)), "short.tap", ""},
        {S::vic20, writeFile("short.tap", std::vector<uint8_t>(40, 0)), "short.tap", ""},
        {S::pet, writeFile("short.tap", std::vector<uint8_t>(40, 0)), "short.tap", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.system) + " " + c.file.filename().string());
        const std::string text = refusal(c.system, c.file);
        const std::string system = c.system_.empty() ? displayName(c.system) : c.system_;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        if (!c.archive.empty()) EXPECT_NE(text.find(c.archive), std::string::npos) << text;
        EXPECT_NE(text.find(system), std::string::npos) << text;
        if (!c.detail.empty()) EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        EXPECT_TRUE(oneSentence(text)) << text;
    }

    // The System 22's list is cut after eight names, as the Model 2's is.
    const std::string ridgeRacer = refusal(S::namco22, folder() / "ridgerac.zip");
    EXPECT_EQ(ridgeRacer.rfind("ridgerac.zip is missing Namco System 22 ROMs: ", 0), 0u) << ridgeRacer;
    EXPECT_NE(ridgeRacer.find(" and 16 more."), std::string::npos) << ridgeRacer;
    EXPECT_EQ(refusal(S::nes, folder() / "mapper255.nes"),
              "mapper255.nes uses cartridge board (mapper) 255, which Vantile's Nintendo Entertainment System doesn't "
              "have yet.");
    EXPECT_EQ(refusal(S::nes, folder() / "empty.zip"),
              "empty.zip holds no Nintendo Entertainment System game: it lacks a file that could be one.");
    EXPECT_EQ(refusal(S::nes, folder() / "noprg.zip"),
              "In noprg.zip, the header of x.nes says the game has no program ROM, which every Nintendo Entertainment "
              "System game has.");
    EXPECT_EQ(refusal(S::nes, folder() / "cut.zip"),
              "cut.zip lacks the directory that ends every zip file, so no Nintendo Entertainment System game can be "
              "read from it.");
}

namespace loader_refusals {

// A cue sheet for one track of `sectors` sectors of noise, in the mode given.
fs::path noiseDisc(const std::string& name, const std::string& mode, int sectorSize, int sectors) {
    std::vector<uint8_t> noise(size_t(sectorSize) * size_t(sectors));
    uint32_t x = 2463534242u;
    for (auto& b : noise) x ^= x << 13, x ^= x >> 17, x ^= x << 5, b = uint8_t(x);
    writeFile(name + ".bin", noise);
    const std::string cue = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 " + mode + "\n    INDEX 01 00:00:00\n";
    return writeFile(name + ".cue", std::vector<uint8_t>(cue.begin(), cue.end()));
}

// A cue sheet of the tracks given over one file of `sectors` raw mode-1 sectors (each with
// its sync pattern and header).
fs::path rawDisc(const std::string& name, const std::string& tracks, size_t sectors = 40) {
    std::vector<uint8_t> bytes(2352 * sectors, 0);
    for (size_t at = 0; at < bytes.size(); at += 2352) {
        std::fill_n(bytes.begin() + long(at) + 1, 10, 0xFF);
        bytes[at + 15] = 1;
    }
    writeFile(name + ".bin", bytes);
    const std::string cue = "FILE \"" + name + ".bin\" BINARY\n" + tracks;
    return writeFile(name + ".cue", std::vector<uint8_t>(cue.begin(), cue.end()));
}

// A 32X cartridge's first bytes: the console's name at 0x100 and the last address of its
// ROM at 0x1A4 (which the judgement does not trust: test cartridges give a larger one).
std::vector<uint8_t> marsCartridge(size_t size, uint32_t romEnd) {
    std::vector<uint8_t> cart(size, 0);
    const std::string name = "SEGA 32X        ";
    std::copy(name.begin(), name.end(), cart.begin() + 0x100);
    for (int i = 0; i < 4; ++i) cart[0x1A4 + size_t(i)] = uint8_t(romEnd >> (24 - 8 * i));
    return cart;
}

}  // namespace loader_refusals

// A damaged file is judged before any firmware is asked for: without the firmware the
// sentence is the file's, naming it and the system; the same system's sound file gets
// the firmware's sentence.
TEST(LoaderRefusals, DamagedFilesAreJudgedBeforeTheFirmware) {
    auto junkHeader = marsCartridge(0x2000, 0x1FFF);
    for (size_t i = 0x100; i < 0x200; ++i) junkHeader[i] = uint8_t(i * 7 + 3);  // the header written over
    std::vector<uint8_t> lynxHeader(64, 0);
    std::memcpy(lynxHeader.data(), "LYNX", 4);
    lynxHeader[4] = 0, lynxHeader[5] = 1, lynxHeader[8] = 1;  // pages of 256 bytes, version 1
    std::vector<uint8_t> coleco(8192, 0xFF);
    std::vector<uint8_t> halfATR = atr(128, 92160, 46080);  // a disk copied in part: its sectors load
    std::vector<uint8_t> wideATR = atr(512, 92160, 92160);
    std::vector<uint8_t> wholeATR = atr(128, 92160, 92160);
    std::vector<uint8_t> colecoHeaded = coleco;
    colecoHeaded[0] = 0xAA, colecoHeaded[1] = 0x55;
    std::vector<uint8_t> lynxWhole = lynxHeader;
    lynxWhole.resize(64 + 256 * 256, 0xFF);

    const std::string data = "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const struct {
        S system;
        fs::path file;
        bool damaged;
        std::string detail = "";  // what the file's own sentence says of it
    } cases[] = {
        {S::sega32x, writeFile("cut.32x", marsCartridge(0x600, 0x7FFFF)), true},  // 1.5 KiB of a 512 KiB game
        {S::sega32x, writeFile("reheaded.32x", junkHeader), true},
        {S::sega32x, writeFile("whole.32x", marsCartridge(0x2000, 0x1FFF)), false},
        {S::pcenginecd, noiseDisc("noise", "MODE1/2352", 2352, 40), true},
        {S::pcenginecd, noiseDisc("cooked", "MODE1/2048", 2048, 40), false},  // no raw sectors to judge
        // Discs the drive could not read whole, as the CD-i judges them: raw sectors given a
        // cooked size (where the file is not whole sectors of it too: 128 and 146 raw ones
        // are), tracks listed out of order or twice, a track of no sectors.
        {S::pcenginecd, rawDisc("cut2048", "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"), true,
         "is not a whole NEC PC Engine CD-ROM² disc: cut2048.bin ends in part of a sector"},
        {S::pcenginecd, rawDisc("said2048", "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", 128), true,
         "its sheet gives track 1 sectors of 2,048 bytes, but it holds raw sectors of 2,352"},
        {S::pcenginecd, rawDisc("said2336", "  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n", 146), true,
         "sectors of 2,336 bytes"},
        {S::pcenginecd, rawDisc("reordered", "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:10\n" + data), true,
         "it lists track 1 after track 2"},
        {S::pcenginecd, rawDisc("twice", data + data), true, "it lists track 1 twice"},
        {S::pcenginecd, rawDisc("backwards", "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n"),
         true, "its track 1 holds no sectors"},
        {S::pcenginecd, rawDisc("pastend", data + "  TRACK 02 AUDIO\n    INDEX 01 09:00:00\n"), true,
         "its track 2 holds no sectors"},
        {S::pcenginecd, rawDisc("withsound", data + "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n"), false},
        {S::amigacd32, noiseDisc("noise", "MODE1/2352", 2352, 40), true},
        {S::amigacd32, noiseDisc("noise2048", "MODE1/2048", 2048, 40), true},
        {S::amigacdtv, noiseDisc("noise", "MODE1/2352", 2352, 40), true},
        {S::amigacdtv, noiseDisc("noise2048", "MODE1/2048", 2048, 40), true},
        {S::lynx, writeFile("one.lnx", {0x80}), true},
        {S::lynx, writeFile("header.lnx", lynxHeader), true},
        {S::lynx, writeFile("whole.lnx", lynxWhole), false},
        {S::colecovision, writeFile("noheader.col", coleco), true},
        {S::colecovision, writeFile("headed.col", colecoHeaded), false},
        {S::atari800, writeFile("wide.atr", wideATR), true},
        {S::atari800, writeFile("half.atr", halfATR), false},
        {S::atari800, writeFile("whole.atr", wholeATR), false},
        // The computers and consoles whose files were judged only once the firmware was there.
        {S::x68000, writeFile("bad.xdf", std::vector<uint8_t>(10)), true},
        {S::x68000, writeFile("blank.xdf", std::vector<uint8_t>(1261568)), false},
        {S::amiga, writeFile("bad.adf", std::vector<uint8_t>(1000)), true},
        {S::amiga, writeFile("junk.lha", std::vector<uint8_t>(100, 0x55)), true},
        {S::amiga, writeFile("blank.adf", std::vector<uint8_t>(901120)), false},
        {S::archimedes, writeFile("game.dat", std::vector<uint8_t>(300000)), true},
        {S::archimedes, writeFile("blank.adf", std::vector<uint8_t>(819200)), false},
        {S::odyssey2, writeFile("tiny.bin", std::vector<uint8_t>(100)), true},
        {S::odyssey2, writeFile("whole.bin", std::vector<uint8_t>(4096)), false},
        {S::bbcmicro, writeFile("bad.ssd", std::vector<uint8_t>(300)), true},
        {S::intellivision, writeFile("one.int", {0x12}), true},
        {S::intellivision, writeFile("whole.int", std::vector<uint8_t>(8192)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.system) + " " + c.file.filename().string());
        EmulatorError::Kind kind{};
        std::string text = "accepted";
        try {
            Emulation::makeCore(c.system, c.file.string(), noFirmware());
        } catch (const EmulatorError& error) {
            kind = error.kind();
            text = error.description();
        }
        if (!c.damaged) {
            EXPECT_EQ(kind, EmulatorError::Kind::missingBIOS) << text;
            continue;
        }
        EXPECT_NE(kind, EmulatorError::Kind::missingBIOS) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        EXPECT_NE(text.find(c.file.filename().string()), std::string::npos) << text;
        EXPECT_NE(text.find(displayName(c.system)), std::string::npos) << text;
        EXPECT_TRUE(oneSentence(text)) << text;
    }
}

namespace loader_refusals {

// The peak resident size of this process so far, in KiB (VmHWM).
int64_t peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

struct PeakCase {
    S system;
    std::string file;
    bool member = false;  // a zip holding the 96 MiB member, else 256 MiB of bytes that are no archive
    std::string says = "larger than any";
};

const std::vector<PeakCase>& peakCases() {
    static const std::vector<PeakCase> cases = {
        {S::apple2, "peak.dsk"},
        {S::pico8, "peak.p8"},
        {S::zxspectrum, "peak.tap"},
        {S::gameandwatch, "peak.mgw"},
        {S::lynx, "peak.o"},
        {S::nes, "peak.nes"},
        {S::nes, "peak.zip", true},
        {S::lynx, "peak.zip", true},
        {S::c64, "peak.zip", true},
        {S::plus4, "peak.zip", true},
        {S::model2, "daytona.zip", true},
        {S::namco22, "ridgerac.zip", true},
        {S::stv, "astrass.zip", false, "is not a zip file"},
        {S::model2, "daytona.zip", false, "is not a zip file"},
    };
    return cases;
}

}  // namespace loader_refusals

// Run in a process of its own by the test below: one case, its refusal and the growth of
// the peak resident size it cost, written to the file the parent names.
TEST(LoaderPeakMemory, DISABLED_OneCaseInAFreshProcess) {
    const char* index = std::getenv("VANTILE_PEAK_CASE");
    const char* report = std::getenv("VANTILE_PEAK_REPORT");
    const char* file = std::getenv("VANTILE_PEAK_FILE");
    ASSERT_TRUE(index && report && file);
    const PeakCase& c = peakCases().at(size_t(std::atoi(index)));
    const int64_t before = peakKiB();
    const std::string text = refusal(c.system, file);
    const int64_t after = peakKiB();
    std::ofstream(report) << (after - before) << "\n" << text << "\n";
}

// A file or zip member over the system's largest, or an arcade set that is no zip, is
// refused unread: the process's peak memory grows by far less than the 256 MiB file or
// the 96 MiB member.
TEST(LoaderPeakMemory, OversizedFilesAndMembersAreRefusedUnread) {
    if (peakKiB() < 0) GTEST_SKIP() << "no VmHWM in /proc/self/status";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory counts in the peak";
#endif
    const fs::path member = zipOfZeros("big.zip", "game.bin", 96u << 20);
    for (size_t i = 0; i < peakCases().size(); ++i) {
        const PeakCase& c = peakCases()[i];
        SCOPED_TRACE(rawValue(c.system) + " " + c.file);
        fs::path file = folder() / c.file;
        if (c.member) fs::copy_file(member, file, fs::copy_options::overwrite_existing);
        else sparseFile(c.file, int64_t(256) << 20);
        const fs::path report = folder() / ("peak-" + std::to_string(i) + ".txt");
        fs::remove(report);

        const std::string index = std::to_string(i);
        const int status = test::runInFreshProcess("LoaderPeakMemory.DISABLED_OneCaseInAFreshProcess",
                                                   {{"VANTILE_PEAK_CASE", index.c_str()},
                                                    {"VANTILE_PEAK_REPORT", report.c_str()},
                                                    {"VANTILE_PEAK_FILE", file.c_str()}});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::ifstream in(report);
        int64_t grownKiB = -1;
        std::string text;
        in >> grownKiB;
        std::getline(in >> std::ws, text);
        EXPECT_GE(grownKiB, 0);
        EXPECT_LT(grownKiB, 64 * 1024) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(displayName(c.system)), std::string::npos) << text;
        fs::remove(file);
    }
}
