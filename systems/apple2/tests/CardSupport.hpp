#pragma once
// Shared by the card and shell tests: a machine running a program at $0300, a run loop
// by cycles, the card ROM fixtures and a private temporary folder.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Apple2TestSupport.hpp"
#include "systems/apple2/cards/a2e_cards.hpp"
#include "systems/apple2/disk/a2e_floppy.hpp"

namespace vantile::apple2::test {

inline std::vector<uint8_t> cardFixture(const std::string& name) {
    return readFile(std::string(VANTILE_APPLE2_CARD_FIXTURES) + "/" + name);
}

// A test program (assembled from tests/programs/) put on a 140 KiB disk image built
// here, from track 0 sector 1 on, and read back from the disk's bit tracks: what the
// machine runs is what the drive layer encodes and decodes.
inline std::vector<uint8_t> diskProgram(const std::string& name) {
    const auto program = readFile(std::string(VANTILE_APPLE2_TEST_PROGRAMS) + "/" + name + ".bin");
    EXPECT_FALSE(program.empty()) << name;
    EXPECT_LE(program.size(), 15u * 256u) << name;
    std::vector<uint8_t> image(A2E_DSK_SIZE, 0);
    std::copy_n(program.begin(), std::min<size_t>(program.size(), 15 * 256), image.begin() + 256);
    auto floppy = std::make_unique<a2e_floppy_t>();
    EXPECT_TRUE(a2e_floppy_load(floppy.get(), a2e_format::dsk, image));
    floppy->tracks[0].flags |= A2E_TRACK_DIRTY;
    ++floppy->seed_dirty;
    std::vector<uint8_t> back(A2E_DSK_SIZE, 0xEE);
    EXPECT_TRUE(a2e_floppy_update_tracks(floppy.get(), a2e_format::dsk, back));
    return std::vector<uint8_t>(back.begin() + 256, back.begin() + 256 + std::ptrdiff_t(program.size()));
}

// A machine with the program at $0300 about to run, interrupts masked.
inline std::unique_ptr<a2e_t> programMachine(const std::vector<uint8_t>& program, uint16_t at = 0x300) {
    auto m = std::make_unique<a2e_t>();
    const auto fw = standIns();
    a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
    std::memcpy(&m->main[at], program.data(), program.size());
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = at;
    m->cpu.s = 0xFF;
    m->cpu.p = A2E_I | A2E_U;
    return m;
}

// Puts a program at $0300 of a running machine.
inline void putProgram(a2e_t* m, const std::vector<uint8_t>& program) {
    std::memcpy(&m->main[0x300], program.data(), std::min<size_t>(program.size(), 0x500));
}

inline void runCycles(a2e_t* m, uint64_t n) {
    // Whole batches while far from the end, then one instruction at a time.
    const uint64_t end = a2e_cycles(m) + n;
    const uint32_t trace = m->trace_cpu;
    while (a2e_cycles(m) < end) {
        m->state = 1;
        m->trace_cpu = end - a2e_cycles(m) > 2 * A2E_FRAME_CYCLES ? trace : 2;
        a2e_run(m);
    }
    m->trace_cpu = trace;
}

inline std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/VantileApple2-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
};

}  // namespace vantile::apple2::test
