#pragma once
// Shared by the CD fuzz programs: a small disc written once (a data track of 40
// sectors and an audio track of 40) and a fake bus standing in for the machine.

#include "emukit/SpareBuffers.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/amiga/cd/CDBus.hpp"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vantile::amiga::fuzzing {

inline const std::string& discPath() {
    static const std::string cue = [] {
        // Under TMPDIR where it is set, as every temporary file of the project.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantile-cdfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::string folder = pattern;
        static std::string removeAtExit = folder;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        std::vector<char> data(40 * 2048);
        for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
        // A volume descriptor at sector 16, as the machines look for on a data track.
        const char descriptor[] = {1, 'C', 'D', '0', '0', '1', 1};
        std::copy(std::begin(descriptor), std::end(descriptor), data.begin() + 16 * 2048);
        std::ofstream(folder + "/d.iso", std::ios::binary).write(data.data(), std::streamsize(data.size()));
        std::vector<char> audio(40 * 2352);
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = char(i * 7);
        std::ofstream(folder + "/a.bin", std::ios::binary).write(audio.data(), std::streamsize(audio.size()));
        std::ofstream(folder + "/disc.cue") << "FILE \"d.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                               "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n";
        return folder + "/disc.cue";
    }();
    return cue;
}

inline std::shared_ptr<CDImage> disc() {
    static std::shared_ptr<CDImage> d = CDImage::open(discPath());
    return d;
}

class FuzzBus final : public CDBus {
public:
    // The memory kept from bus to bus: a fresh megabyte per input is a new mapping under
    // the sanitizers whose pages all fault in, most of an input's time.
    FuzzBus() { SpareBuffers<uint8_t>::fill(memory, 1 << 20, 0); }
    ~FuzzBus() override { SpareBuffers<uint8_t>::shared().give(std::move(memory)); }
    FuzzBus(const FuzzBus&) = delete;
    FuzzBus& operator=(const FuzzBus&) = delete;

    int64_t clock = 0;
    std::vector<uint8_t> memory;
    int64_t next = INT64_MAX;
    int64_t ccks() const override { return clock; }
    int64_t cckHz() const override { return 3546895; }
    uint8_t dmaRead8(uint32_t a) const override { return a < memory.size() ? memory[a] : 0; }
    void dmaWrite8(uint32_t a, uint8_t v) override {
        if (a < memory.size()) memory[a] = v;
    }
    void raisePorts() override {}
    void setNextEvent(int64_t due) override { next = due; }
    // Advances the clock by `clocks`, running every event due on the way.
    template <class Device>
    void advance(int64_t clocks, Device& device) {
        const int64_t target = clock + clocks;
        for (int guard = 0; next <= target && guard < 100000; ++guard) {
            clock = std::max(clock, next);
            device.event();
        }
        clock = target;
    }
};

}  // namespace vantile::amiga::fuzzing
