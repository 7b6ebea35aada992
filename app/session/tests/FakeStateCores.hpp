#pragma once
// Deterministic cores with save states for the menu and state tests: the whole state
// is a frame counter and a pseudo-random word, and the picture is drawn from them.

#include "app/achievements/AchievementSession.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/testing/TestCore.hpp"
#include "emukit/StateSerializer.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace vantile::testing {

class SteppingCore : public TestCore {
public:
    SteppingCore() : TestCore(BuiltInSystem::nes, 64, 48) {}

    std::atomic<uint64_t> frame{0};
    uint64_t seed = 12345;
    bool savesStates = true;

    std::string title() const override { return "Stepping"; }
    void runFrame() override {
        ++frame;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        draw();
        std::lock_guard<std::mutex> guard(logLock);
        hashes[frame] = pictureHash();
    }
    // The picture hash of every frame run, by frame number (the latest run wins).
    std::optional<uint64_t> hashAt(uint64_t f) {
        std::lock_guard<std::mutex> guard(logLock);
        auto it = hashes.find(f);
        return it == hashes.end() ? std::nullopt : std::optional<uint64_t>(it->second);
    }
    void forget() {
        std::lock_guard<std::mutex> guard(logLock);
        hashes.clear();
    }
    std::mutex logLock;
    std::map<uint64_t, uint64_t> hashes;
    void draw() {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | static_cast<uint32_t>((seed >> (i % 40)) ^ (frame * 2654435761u));
    }
    uint64_t pictureHash() const { return Checksums::fnv1a(pixels.data(), static_cast<int64_t>(pixels.size())); }
    std::optional<std::vector<uint8_t>> saveState() override {
        if (!savesStates) return std::nullopt;
        StateWriter w;
        w.header("STEP", 1);
        w.u64(frame);
        w.u64(seed);
        return w.data;
    }
    bool loadState(const std::vector<uint8_t>& data) override {
        StateReader r(data);
        if (!r.header("STEP", 1)) return false;
        uint64_t f = r.u64(), s = r.u64();
        if (!r.ok() || r.remaining() != 0) return false;
        frame = f;
        seed = s;
        draw();
        return true;
    }
};

// An achievement session that only answers: its phase, whether hardcore restricts
// loads, and a fixed list of achievements. Given a core, its progress is the core's
// frame number then (so a blob tells which moment it was taken at), and every restore
// is recorded with the blob and the core's frame when it came.
class FakeAchievements : public session::RAGameSession {
public:
    Phase current = Phase::tracking;
    bool hardcore = false;
    std::vector<session::RAListGroup> list;
    const SteppingCore* core = nullptr;

    struct Restore {
        std::optional<std::vector<uint8_t>> blob;
        uint64_t coreFrame;
    };
    static std::vector<uint8_t> blobOf(uint64_t frame) {
        std::vector<uint8_t> b{'P', 'R', 'O', 'G'};
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(frame >> (8 * i)));
        return b;
    }
    std::optional<std::vector<uint8_t>> progress() override {
        if (!core) return std::nullopt;
        std::lock_guard<std::mutex> guard(lock);
        ++progressCalls;
        return blobOf(core->frame.load());
    }
    void restoreProgress(const std::optional<std::vector<uint8_t>>& bytes) override {
        std::lock_guard<std::mutex> guard(lock);
        restores.push_back({bytes, core ? core->frame.load() : 0});
    }
    std::vector<Restore> restored() {
        std::lock_guard<std::mutex> guard(lock);
        return restores;
    }
    int progressTaken() {
        std::lock_guard<std::mutex> guard(lock);
        return progressCalls;
    }
    std::mutex lock;
    std::vector<Restore> restores;
    int progressCalls = 0;

    void begin() override {}
    void doFrame() override {}
    void idle() override {}
    void reset() override {}
    void end() override {}
    bool hardcoreRestricted() const override { return hardcore; }
    Phase phase() const override { return current; }
    std::vector<session::RAListGroup> achievementList() const override { return list; }
};

}  // namespace vantile::testing
