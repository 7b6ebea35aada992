// Files a user picks that no game of the system could be, launched by path as the app and
// the headless runner do: each refusal is one sentence naming the file and the system,
// and a file or zip member too large is refused before it is read or unpacked.
#include "emulation/Emulation.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "emulation/tests/FreshProcess.hpp"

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
        fs::path d = fs::path(::testing::TempDir()) / ("vantile_refusals_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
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

    const struct {
        S system;
        fs::path file;
        std::string named;   // the file the sentence names (an archive's member where that is what is too large)
        std::string system_; // how the sentence names the system; empty: its display name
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
        {S::nes, bigMember, "game.bin", ""},
        {S::lynx, bigMember, "game.bin", ""},
        {S::c64, bigMember, "game.bin", ""},
        {S::plus4, bigMember, "game.bin", ""},
        {S::vic20, bigMember, "game.bin", ""},
        {S::model2, bigMember, "game.bin", ""},
        {S::namco22, bigMember, "game.bin", ""},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.system) + " " + c.file.filename().string());
        const std::string text = refusal(c.system, c.file);
        const std::string system = c.system_.empty() ? displayName(c.system) : c.system_;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find(system), std::string::npos) << text;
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
    EXPECT_EQ(refusal(S::nes, folder() / "cut.zip"),
              "cut.zip lacks the directory that ends every zip file, so no Nintendo Entertainment System game can be "
              "read from it.");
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
