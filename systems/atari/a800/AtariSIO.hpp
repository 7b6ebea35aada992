#pragma once
// The serial bus as the computer sees it, with disk drives D1-D4: it listens to the
// bytes POKEY sends and to the COMMAND line the PIA drives, decodes command frames and
// answers like a drive, byte by byte, at machine-cycle times it schedules itself. The
// machine hands each reply byte to POKEY when its time has come (dueTime/fire).

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "systems/atari/a800/AtariDisk.hpp"

namespace vantile::atari800 {

class AtariSIO {
public:
    enum class Phase : uint8_t { idle, command, data };
    struct Pending {
        enum class Kind : uint8_t { write, percom } kind;
        int unit = 0, sector = 0;
        bool verify = false;
    };
    struct Reply {
        int64_t time;
        uint8_t byte;
    };

    static uint8_t checksum(const uint8_t* bytes, size_t count);

    void reset();
    void commandLine(bool asserted);
    void byteSent(uint8_t byte);
    void fire(int64_t time);
    // The time of the next undelivered reply byte, or the largest Int.
    int64_t dueTime() const {
        return queueHead < queue.size() ? queue[queueHead].time : std::numeric_limits<int64_t>::max();
    }

    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::array<std::shared_ptr<AtariDisk>, 4> drives;
    std::function<int64_t()> now = [] { return int64_t{0}; };
    std::function<int64_t()> byteCycles = [] { return int64_t{940}; };
    std::function<void(uint8_t)> deliver = [](uint8_t) {};
    int64_t lastBusy = std::numeric_limits<int64_t>::min();
    bool commandLow = false;
    std::vector<uint8_t> frame;
    Phase phase = Phase::idle;
    int64_t expected = 0;
    std::optional<Pending> pending;
    std::vector<Reply> queue;
    size_t queueHead = 0;
    int64_t cursor = 0;
    std::array<int64_t, 4> track{};

private:
    void commandFrame(const std::vector<uint8_t>& f);
    void dataFrame(const std::vector<uint8_t>& f);
    void startReply(int64_t after);
    void send(const std::vector<uint8_t>& bytes, int64_t gap);
    void sendData(std::vector<uint8_t> data, int64_t gap);
    int64_t positioning(int unit, const AtariDisk& disk, int sector);
};

}  // namespace vantile::atari800
