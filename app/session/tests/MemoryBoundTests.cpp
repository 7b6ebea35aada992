// Every file the launcher reads beside or instead of the game costs at most what the
// largest real medium of its kind needs: each path runs in a fresh process of this test
// program, whose peak resident memory (from wait4) must stay under 64 MiB although the
// files are of hundreds of MiB (sparse, so the test costs no disk).
#include "app/library/SevenZipGames.hpp"
#include "app/session/GameLauncher.hpp"
#include "app/session/tests/FakeStateCores.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emulation/Emulation.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

// POSIX leaves this declaration to the program; runFresh copies the list to build the child's
// environment.
extern char** environ;

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;
using S = BuiltInSystem;

namespace {

constexpr int64_t MiB = 1024 * 1024, GiB = 1024 * MiB;

// Replaces what the file held. With no bytes it still creates an empty file, which sparse relies
// on when it has no head.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// A file of `size` bytes that starts with `head` and is a hole after it.
void sparse(const fs::path& path, int64_t size, const std::vector<uint8_t>& head = {}) {
    // The file has to exist before resize_file can stretch it, so the head is written first. The
    // added part reads as zeros, and a size below the head's length would cut the head short.
    writeBytes(path, head);
    fs::resize_file(path, static_cast<uintmax_t>(size));
}

// A zip of one deflated member of `size` zero bytes, written in steps (never whole in memory).
void zipOfZeros(const fs::path& path, const std::string& name, int64_t size, const std::vector<uint8_t>& head = {}) {
    // One buffer of 1 MiB is fed to deflate again and again, so an 80 MiB member takes 80 steps.
    // The head is copied into that buffer and must fit in it. Only the packed bytes pile up in
    // memory, and they do so in the parent, not in the process that is measured.
    std::vector<uint8_t> zeros(MiB, 0), packed;
    std::copy(head.begin(), head.end(), zeros.begin());
    z_stream z{};
    // The negative window size asks for raw deflate data without zlib's own header and checksum,
    // which is the form a zip member holds.
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    uLong crc = crc32(0, nullptr, 0);
    std::vector<uint8_t> out(MiB);
    for (int64_t left = size; left > 0;) {
        const uInt step = static_cast<uInt>(std::min<int64_t>(left, int64_t(zeros.size())));
        // Lowered before deflate runs, so that left == 0 marks the last step and selects Z_FINISH;
        // otherwise the stream would never be closed.
        left -= step;
        crc = crc32(crc, zeros.data(), step);
        z.next_in = zeros.data();
        z.avail_in = step;
        // A full output buffer may mean that deflate has more to give, so it is called again until
        // some room is left over. Only then may the input buffer be changed for the next step.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        std::fill_n(zeros.begin(), head.size(), 0);  // the head once, at the start
    }
    deflateEnd(&z);
    std::vector<uint8_t> zip;
    // Zip fields are little-endian: the low byte goes first, and u32 is built from two u16 calls,
    // low half first.
    auto u16 = [&](uint32_t v) { zip.push_back(uint8_t(v)), zip.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // The local and the central header share most of their fields, so one lambda writes both. The
    // central one adds a version in front and, after the name lengths, the comment length, disk
    // number, attributes and the local header's offset, which is 0 because that header opens the
    // file. Sizes are 32-bit fields, so a member must stay below 4 GiB.
    auto header = [&](bool central) {
        u32(central ? 0x02014B50 : 0x04034B50);
        if (central) u16(20);
        u16(20), u16(0), u16(8), u16(0), u16(0);
        u32(uint32_t(crc)), u32(uint32_t(packed.size())), u32(uint32_t(size));
        u16(uint16_t(name.size())), u16(0);
        if (central) u16(0), u16(0), u16(0), u32(0), u32(0);
        zip.insert(zip.end(), name.begin(), name.end());
    };
    header(false);
    zip.insert(zip.end(), packed.begin(), packed.end());
    // The directory's offset is taken before the central header is appended and its size after,
    // since the end record needs both.
    const uint32_t directory = uint32_t(zip.size());
    header(true);
    const uint32_t directorySize = uint32_t(zip.size()) - directory;
    // The end record counts one entry on this disk and one in all, then gives the directory's size
    // and offset and an empty comment.
    u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
    writeBytes(path, zip);
}

// A 7z archive of one member of `size` bytes, `head` then a hole, made by the 7z tool;
// none where the tool is missing (the case then says so).
void sevenZipOf(const fs::path& archive, const std::string& member, int64_t size, const std::vector<uint8_t>& head = {}) {
    // Leaving no archive is not a failure here: the cases that need one look for the file in the
    // fresh process and pass without it.
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) return;
    const fs::path in = archive.parent_path() / "in";
    fs::create_directories(in);
    sparse(in / member, size, head);
    // The cd makes the archive store the member under its bare name, which the expected sentences
    // quote. The archive's path must therefore be absolute, and no path may contain a single
    // quote.
    const std::string command = "cd '" + in.string() + "' && 7z a -bd -y -t7z -mx1 '" + archive.string() + "' '" +
                                member + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove_all(in);
}

// Builds the 20-byte header of a raw tape: a 12-byte signature, the version at 12 and the data
// length at 16 to 19, low byte first. A length of 4 gives 4, 0, 0, 0 there; 1 GiB gives 0, 0, 0,
// 0x40. The length is whatever the case claims and need not match the file.
std::vector<uint8_t> tapeHeader(uint32_t length) {
    std::vector<uint8_t> h(20, 0);
    std::memcpy(h.data(), "C64-TAPE-RAW", 12);
    h[12] = 1;
    for (int i = 0; i < 4; ++i) h[16 + i] = uint8_t(length >> (8 * i));
    return h;
}

// Always answers that there is no firmware, so a core that needs one stops with missingBIOS. The
// zipped tape case uses that as its sign that the tape itself was accepted.
const BIOSLoader noFirmware = [](const std::vector<std::string>&) { return std::optional<std::vector<uint8_t>>(); };

// Turns the expected exception into text that a case can compare. Other exception types pass
// through to the test body, which reports them and fails the case. When nothing is thrown the
// fixed answer matches none of the expected sentences.
std::string refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "no refusal";
}

// A core with 8 KiB of battery RAM, so that a session has something to save. Data of another size
// is ignored and the RAM stays as it was.
class SaveCore : public vantile::testing::SteppingCore {
public:
    std::vector<uint8_t> ram = std::vector<uint8_t>(8192, 0);
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return ram; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override {
        if (data && data->size() == ram.size()) ram = *data;
    }
};

// The two halves run in different processes and share nothing but the folder they are given: what
// prepare leaves on disk is all that run can see.
struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;  // in the test's process
    std::function<bool(const fs::path&)> run;      // in a fresh one: true when bounded as it should be
};

// A device linked under the name of a game, launched as the app does; its refusal is
// `sentence`.
Case deviceAsGame(const char* device, S system, const char* name, const std::string& sentence) {
    // The lambdas run long after this function has returned, so they capture by value. The two
    // char pointers are copied as pointers, which is enough because callers pass string literals.
    return {std::string(device) + " as the " + displayName(system) + " game " + name,
            [=](const fs::path& d) { fs::create_symlink(device, d / name); },
            [=](const fs::path& d) {
                // Without the device the link would lead nowhere, so the case counts as passed.
                if (!fs::exists(device)) return true;  // said below
                return refusal([&] { GameLauncher::makeSession(system, rawValue(system), (d / name).string()); }) ==
                       sentence;
            }};
}

// Shared by the zero and the random device: neither begins with the expected header, so both must
// end in the same sentence.
std::string noNESHeader(const std::string& name) {
    return name + " has no \"NES\" header, so it is neither a " + displayName(S::nes) +
           " game (iNES, .nes) nor a Famicom Disk System disk.";
}

// Parent and child each build this list for themselves and agree on a case only by its index. Its
// order and length must therefore not depend on the process, the environment or the tools
// installed; a case that can't run returns true instead of being left out.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"nothing (the process alone)", [](const fs::path&) {}, [](const fs::path&) { return true; }},
        {"battery save of 1 GiB beside a WonderSwan game",
         [](const fs::path& d) { sparse(d / "Game.sav", GiB); },
         [](const fs::path& d) {
             auto session = std::make_shared<GameSession>(std::make_unique<SaveCore>(), "Game", (d / "Game.sav").string());
             // Drops whatever the session wants to post, as there is no main loop here to run it.
             session->post = [](std::function<void()>) {};
             session->batterySaveLimit = GameLauncher::batterySaveLimit(S::wonderswan, "Game.ws");
             session->start();
             session->stop();
             // Set aside whole and unread, never overwritten by the next save.
             std::error_code ec;
             // The error_code form does not throw. If the file is missing it returns the largest
             // uintmax_t, which differs from the expected size, so the case fails plainly.
             return fs::file_size(d / "Game.sav.unread", ec) == uintmax_t(GiB);
         }},
        {"companion disk of 1 GiB",
         [](const fs::path& d) {
             // The oversized disk lies between two of the normal size. Getting only disk 3 back
             // shows that disk 2 was passed over without ending the search, and that the disk
             // being played is not listed as its own companion.
             sparse(d / "Game (Disk 1).adf", 901120);
             sparse(d / "Game (Disk 2).adf", GiB);
             sparse(d / "Game (Disk 3).adf", 901120);
         },
         [](const fs::path& d) {
             auto disks = GameLauncher::companionDisks((d / "Game (Disk 1).adf").string(), {"adf", "adz"}, false, S::amiga);
             return disks.size() == 1 && disks[0].name == "Game (Disk 3).adf";
         }},
        {"cartridge part of 1 GiB",
         [](const fs::path& d) {
             sparse(d / "Game (Part 1).prg", 4098);
             sparse(d / "Game (Part 2).prg", GiB);
         },
         [](const fs::path& d) { return GameLauncher::cartridgeParts((d / "Game (Part 1).prg").string(), S::vic20).empty(); }},
        {".m3u entry of 1 GiB",
         [](const fs::path& d) {
             // The big entry comes first in the playlist, so finding disk1.dim proves that reading
             // went on after it was skipped.
             sparse(d / "big.dim", GiB);
             sparse(d / "disk1.dim", 4096);
             writeText(d / "Game.m3u", "big.dim\ndisk1.dim\n");
         },
         [](const fs::path& d) {
             auto disks = GameLauncher::playlistDisks((d / "Game.m3u").string(), S::x68000);
             return disks.size() == 1 && disks[0].name == "disk1.dim";
         }},
        {".m3u naming /dev/zero, and a link to it beside the playlist",
         [](const fs::path& d) {
             // Two ways to reach the same device: a path outside the playlist's folder is refused
             // with a sentence, while a link inside the folder passes that rule and is then left
             // out of the list, which ends up empty.
             writeText(d / "Zero.m3u", "/dev/zero\n");
             fs::create_symlink("/dev/zero", d / "zero.dim");
             writeText(d / "Link.m3u", "zero.dim\n");
         },
         [](const fs::path& d) {
             const std::string refused =
                 refusal([&] { GameLauncher::playlistDisks((d / "Zero.m3u").string(), S::x68000); });
             return refused == "Zero.m3u names /dev/zero, which lies outside its folder; a " +
                                   displayName(S::x68000) + " playlist lists the disks beside it." &&
                    GameLauncher::playlistDisks((d / "Link.m3u").string(), S::x68000).empty();
         }},
        {"tape of 128 MiB in a zip",
         [](const fs::path& d) { zipOfZeros(d / "tape.zip", "game.tap", 128 * MiB); },
         [](const fs::path& d) {
             return refusal([&] { ROMLoader::load((d / "tape.zip").string(), S::c64); }) ==
                    "game.tap in tape.zip is larger than any " + displayName(S::c64) + " game.";
         }},
        {"plain tape of 256 MiB whose header says 0 bytes, and one of 1 GiB that says so",
         [](const fs::path& d) {
             // The first header claims no data, so only the 20 header bytes are to be loaded from
             // 256 MiB. The second claims 1 GiB and the file really is that long plus its header,
             // so the header can't shorten the read and the size limit has to refuse it.
             sparse(d / "empty.tap", 256 * MiB, tapeHeader(0));
             sparse(d / "long.tap", GiB + 20, tapeHeader(uint32_t(GiB)));
         },
         [](const fs::path& d) {
             return ROMLoader::load((d / "empty.tap").string(), S::c64).data.size() == 20 &&
                    refusal([&] { ROMLoader::load((d / "long.tap").string(), S::c64); }) ==
                        "long.tap is larger than any " + displayName(S::c64) + " game.";
         }},
        {"7z member of 80 MiB",
         [](const fs::path& d) { sevenZipOf(d / "game.7z", "game.prg", 80 * MiB); },
         [](const fs::path& d) {
             if (!fs::exists(d / "game.7z")) return true;  // no 7z tool to make it: said below
             // Has to come before the load, and in this process: nothing the parent installed
             // carries over to a freshly started program.
             library::SevenZipGames::install();
             return refusal([&] { ROMLoader::load((d / "game.7z").string(), S::c64); }) ==
                    "game.prg in game.7z is larger than any " + displayName(S::c64) + " game.";
         }},
        {"64 MiB .nes whose header says 24 KiB",
         [](const fs::path& d) {
             // The two ones in the header stand for one 16 KiB program bank and one 8 KiB
             // character bank, hence 24 KiB. The file is 64 MiB, but only 16 + 24576 = 24592 bytes
             // belong to the game.
             std::vector<uint8_t> head = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             head.resize(16 + 24 * 1024, 0xEA);
             sparse(d / "Game.nes", 64 * MiB, head);
         },
         [](const fs::path& d) {
             // The app's own road: the game is read as its header says and played.
             auto session = GameLauncher::makeSession(S::nes, "nes", (d / "Game.nes").string());
             return ROMLoader::load((d / "Game.nes").string(), S::nes).data.size() == 16 + 24 * 1024 && session;
         }},
        {"tape of 80 MiB in a zip whose header says 4 bytes",
         [](const fs::path& d) { zipOfZeros(d / "tape.zip", "game.tap", 80 * MiB, tapeHeader(4)); },
         [](const fs::path& d) {
             // The C64 keeps its zip whole: its core unpacks the tape, as far as the header
             // says, and takes it before it asks for the firmware.
             EmulatorError::Kind kind = EmulatorError::Kind::corrupt;
             // The kind starts as corrupt, so a makeCore that returns without throwing does not
             // pass for the expected missingBIOS.
             try {
                 Emulation::makeCore(S::c64, (d / "tape.zip").string(), noFirmware);
             } catch (const EmulatorError& e) {
                 kind = e.kind();
             }
             // The second half unpacks the same zip directly: 20 header bytes plus the 4 claimed
             // make 24, out of a member of 80 MiB. If the member were absent, at would throw and
             // the case would fail.
             return kind == EmulatorError::Kind::missingBIOS &&
                    ROMLoader::zipContents(ROMLoader::readFile((d / "tape.zip").string(), GiB, S::c64), S::c64)
                            .at("game.tap")
                            .size() == 24;
         }},
        {"tape of 80 MiB in a 7z whose header says 4 bytes",
         [](const fs::path& d) { sevenZipOf(d / "tape.7z", "game.tap", 80 * MiB, tapeHeader(4)); },
         [](const fs::path& d) {
             if (!fs::exists(d / "tape.7z")) return true;  // no 7z tool to make it: said below
             library::SevenZipGames::install();
             return ROMLoader::load((d / "tape.7z").string(), S::c64).data.size() == 24;
         }},
        {"headerless tape of 80 MiB, plain and in a zip",
         [](const fs::path& d) {
             // A hole reads as zeros, so these tapes have no signature and no length that could
             // limit the read.
             sparse(d / "noise.tap", 80 * MiB);
             zipOfZeros(d / "noise.zip", "noise.tap", 80 * MiB);
         },
         [](const fs::path& d) {
             // The plain file is refused under its own name, for each of two systems; the zipped
             // one is refused under the zip's name with another sentence.
             const std::string sentence = "noise.tap is not a tape Vantile's " + displayName(S::c64) + " can read.";
             return refusal([&] { ROMLoader::load((d / "noise.tap").string(), S::c64); }) == sentence &&
                    refusal([&] { ROMLoader::load((d / "noise.tap").string(), S::vic20); }) ==
                        "noise.tap is not a tape Vantile's " + displayName(S::vic20) + " can read." &&
                    refusal([&] { GameLauncher::makeSession(S::c64, "c64", (d / "noise.zip").string()); }) ==
                        "noise.zip holds no " + displayName(S::c64) + " tape or program Vantile can read.";
         }},
        {"/dev/zero as the game",
         [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "Zero.sfc"); },
         [](const fs::path& d) {
             // Read once to the bound (the Super Nintendo's 16 MiB and a copier's header),
             // its zeros given back as they are read.
             return refusal([&] { GameLauncher::makeSession(S::snes, "snes", (d / "Zero.sfc").string()); }) ==
                        "Zero.sfc is larger than any " + displayName(S::snes) + " game." &&
                    refusal([&] { ROMLoader::load("/dev/zero", S::snes); }) ==
                        "zero is larger than any " + displayName(S::snes) + " game.";
         }},
        // A device gives no size: it is read only as far as its start decides for the
        // system, else to the bound, where its zeros cost nothing.
        deviceAsGame("/dev/zero", S::nes, "Zero.nes", noNESHeader("Zero.nes")),
        deviceAsGame("/dev/zero", S::amiga, "zero",
                     "zero is not an Amiga disk image (an .adf is 901120 bytes), so the " + displayName(S::amiga) +
                         " can't play it."),
        deviceAsGame("/dev/zero", S::gba, "Zero.gba", "Zero.gba is larger than any " + displayName(S::gba) + " game."),
        deviceAsGame("/dev/zero", S::nes, "Zero.zip",
                     "Zero.zip lacks the directory that ends every zip file, so no " + displayName(S::nes) +
                         " game can be read from it."),
        deviceAsGame("/dev/urandom", S::nes, "Noise.nes", noNESHeader("Noise.nes")),
        {"battery save of 64 MiB beside a NES game",
         [](const fs::path& d) { sparse(d / "Game.sav", 64 * MiB); },
         [](const fs::path& d) {
             // The same course as the WonderSwan case, with the limit for another system. At 64
             // MiB the save alone would fill the whole allowance if it were read into memory.
             auto session = std::make_shared<GameSession>(std::make_unique<SaveCore>(), "Game", (d / "Game.sav").string());
             session->post = [](std::function<void()>) {};
             session->batterySaveLimit = GameLauncher::batterySaveLimit(S::nes, "Game.nes");
             session->start();
             session->stop();
             std::error_code ec;
             return fs::file_size(d / "Game.sav.unread", ec) == uintmax_t(64 * MiB);
         }},
        {"64 MiB .adf",
         [](const fs::path& d) { sparse(d / "Game.adf", 64 * MiB); },
         [](const fs::path& d) {
             return refusal([&] { GameLauncher::makeSession(S::amiga, "amiga", (d / "Game.adf").string()); }) ==
                    "Game.adf is larger than any " + displayName(S::amiga) + " game.";
         }},
    };
    return all;
}

// The starting status of -1 stands for a child that was not started or not waited for, and it
// fails the check for 0.
struct Outcome {
    int status = -1;
    int64_t peakBytes = 0;
};

// Starts this same program again with a filter for the one test and passes the case's index and
// folder in the environment. It blocks until the child ends, so cases run one at a time.
Outcome runFresh(size_t index, const fs::path& folder) {
    // The link names the running program itself, whatever the current folder or the way it was
    // started.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=MemoryBounds.EachPathInAFreshProcess";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VANTILE_BOUND_CASE=" + std::to_string(index));
    env.push_back("VANTILE_BOUND_DIR=" + folder.string());
    std::vector<char*> envp, argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    // The pointers are taken only after the last string has been added, because a growing vector
    // moves its strings and would leave earlier pointers dangling. Both lists end in a null
    // pointer, as posix_spawn requires.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    Outcome outcome;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return outcome;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return outcome;
    // A child killed by a signal gets 128 plus its number, as in a shell: signal 9 gives 137,
    // which can't be mistaken for the 0 of a passed case.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.peakBytes = int64_t(usage.ru_maxrss) * 1024;  // kibibytes on Linux
    return outcome;
}

}  // namespace

TEST(MemoryBounds, EachPathInAFreshProcess) {
    // The same test plays both parts: with the variable set it is the child and never reaches the
    // loop below, otherwise it is the parent. Without this branch each child would start children
    // of its own.
    if (const char* index = std::getenv("VANTILE_BOUND_CASE")) {
        // The fresh process: one case, then out with its verdict (no test teardown to add to the peak).
        const Case& c = cases().at(std::stoul(index));
        bool ok = false;
        try {
            // An exception leaves ok false, so it ends in exit status 3 like a wrong answer, with
            // its text on stderr.
            ok = c.run(std::getenv("VANTILE_BOUND_DIR"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", c.name.c_str(), e.what());
        }
        // The peak of this process's own memory since it started (wait4's figure also
        // holds the parent's, whose pages the child shared until it ran this program).
        std::ifstream status("/proc/self/status");
        // The line gives kibibytes after its six-character label, so "VmHWM: 20480 kB" is stored
        // as 20971520 bytes. The temporary stream closes at the end of the statement, which
        // matters because _Exit would not flush it.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) std::ofstream(fs::path(std::getenv("VANTILE_BOUND_DIR")) / "peak") << std::stoll(line.substr(6)) * 1024;
        // _Exit does not flush the standard streams either, so pending output has to go out first.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 3);
    }
    // The child has another process id and could not work out this path again, which is why the
    // folder is handed to it.
    const fs::path root = fs::temp_directory_path() / ("vantile-bounds-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = root / std::to_string(i);
        fs::create_directories(folder);
        c.prepare(folder);
        const Outcome outcome = runFresh(i, folder);
        EXPECT_EQ(outcome.status, 0);
        // Stays 0 when the child died before writing its figure, and the check for more than 0
        // then fails instead of letting a missing number pass as a small one.
        int64_t peak = 0;
        std::ifstream(folder / "peak") >> peak;
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 64 * MiB);
        std::printf("%-80s peak %5.1f MiB (with the parent's pages %5.1f MiB)\n", c.name.c_str(), double(peak) / double(MiB),
                    double(outcome.peakBytes) / double(MiB));
        // Removed after each case, so the files of only one case take up disk space at a time.
        fs::remove_all(folder);
    }
    // Cases that passed without running are named here, so that a passing result is not taken for
    // full coverage.
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) std::printf("the 7z case made no archive: no 7z tool\n");
    if (!fs::exists("/dev/urandom")) std::printf("no /dev/urandom: its case was not run\n");
    fs::remove_all(root);
}
