#pragma once
// The communication board of the linked driving cabinets, for one cabinet alone: the
// ring of cabinets is a queue of messages inside this object, so every message sent
// comes back to its sender. A game set up as master finds a ring of one node (node 1 of
// 1) and gets its own frames back; a slave or relay waits for a master that never comes.
// The board ticks it once a frame at line 384; the rest is the i960's register accesses.

#include <array>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <vector>

namespace vantile::model2 {

class Model2Link {
public:
    static constexpr size_t sharedSize = 0x4000;
    // Messages in transit beyond this are dropped oldest first: a node that keeps
    // forwarding what it receives can't grow the queue without end.
    static constexpr size_t ringLimit = 64;

    // The i960's byte accesses to the 16 KiB shared RAM (the offset wraps).
    uint8_t sharedRead(uint32_t offset) const { return shared_[offset & (sharedSize - 1)]; }
    void sharedWrite(uint32_t offset, uint8_t value) { shared_[offset & (sharedSize - 1)] = value; }

    // Control word byte 0: bit 0 switches the board on (and presets the shared RAM) or off.
    void cnWrite(uint8_t value);
    uint8_t cnRead() const { return static_cast<uint8_t>(cn_ | 0xFE); }
    // Control word byte 2: the master flag (bit 16 of the written word) and the FG byte.
    void setFG(bool master) { fg_ = master ? 1 : 0; }
    uint8_t fgRead();

    // Once a frame.
    void tick();
    // The board's reset: off, down, nothing in transit; the shared RAM stays.
    void reset();

    bool enabled() const { return linkEnable_; }
    bool alive() const { return linkAlive_; }
    uint8_t id() const { return linkID_; }
    uint8_t count() const { return linkCount_; }
    int timer() const { return linkTimer_; }
    uint8_t zfg() const { return zfg_; }
    size_t inTransit() const { return ring_.size(); }
    const std::vector<uint8_t>& lastMessage() const { return buffer_; }

private:
    using Message = std::vector<uint8_t>;
    uint32_t frameSize() const { return shared_[0x12] | shared_[0x13] << 8; }
    uint32_t receiveOffset() const { return shared_[0x14] | shared_[0x15] << 8; }
    uint8_t role() const { return shared_[1]; }
    bool master() const { return fg_ == 1 || shared_[1] == 1; }
    void send(Message m);
    void sendData(uint8_t id);
    void message(std::initializer_list<uint8_t> bytes);
    void takeData();
    void takeDataWhileStarting();
    void comeUp();

    std::array<uint8_t, sharedSize> shared_{};
    uint8_t cn_ = 0, fg_ = 0, zfg_ = 0;
    bool linkEnable_ = false, linkAlive_ = false;
    uint8_t linkID_ = 0, linkCount_ = 0;
    int linkTimer_ = 0;
    int zfgDelay_ = 0;
    std::deque<Message> ring_;
    Message buffer_;
};

}  // namespace vantile::model2
