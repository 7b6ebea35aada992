#include "systems/model2/board/Model2Link.hpp"

#include <algorithm>

namespace vantile::model2 {

namespace {

// Bytes of a message past its end read 0: with a frame size below 2 the id and size
// messages are cut short.
uint8_t at(const std::vector<uint8_t>& m, size_t i) { return i < m.size() ? m[i] : 0; }

constexpr uint8_t idMessage = 0xFF, sizeMessage = 0xFE, endOfCycle = 0xFC;

}  // namespace

void Model2Link::cnWrite(uint8_t value) {
    cn_ = value & 1;
    if (!(value & 1)) {
        fg_ = zfg_ = 0;
        linkEnable_ = false;
        return;
    }
    linkEnable_ = true;
    linkID_ = linkCount_ = 0;
    linkAlive_ = false;
    linkTimer_ = 232;
    shared_.fill(0);
    shared_[1] = 2;     // role: slave until the game says otherwise
    shared_[0x13] = 0x0E;  // frame size 0x0E00
    shared_[0x14] = 0xC0;  // receive offset 0x01C0
    shared_[0x15] = 0x01;
    tick();
}

void Model2Link::reset() {
    cn_ = fg_ = zfg_ = 0;
    linkEnable_ = linkAlive_ = false;
    ring_.clear();
}

void Model2Link::send(Message m) {
    buffer_ = m;
    ring_.push_back(std::move(m));
    while (ring_.size() > ringLimit) ring_.pop_front();
}

void Model2Link::sendData(uint8_t id) {
    const uint32_t size = frameSize();
    Message m(size + 1);
    m[0] = id;
    for (uint32_t i = 0; i < size; ++i) m[i + 1] = shared_[(i & (sharedSize - 1)) ^ 0x2000];
    send(std::move(m));
}

void Model2Link::message(std::initializer_list<uint8_t> bytes) {
    Message m(frameSize() + 1);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m.size()), m.begin());
    send(std::move(m));
}

void Model2Link::comeUp() {
    linkAlive_ = true;
    shared_[0] = 1;
    shared_[2] = linkID_;
    shared_[3] = linkCount_;
}

void Model2Link::takeData() {
    // One pass takes the messages that were in transit when it began: what it forwards
    // goes round the ring and is met on the next pass.
    for (size_t n = ring_.size(); n > 0 && !ring_.empty(); --n) {
        Message m = std::move(ring_.front());
        ring_.pop_front();
        if (m[0] <= linkCount_) {
            // A data frame, copied no further than the message reaches.
            const uint32_t size = std::min<uint32_t>(frameSize(), static_cast<uint32_t>(m.size() - 1));
            const uint32_t base = receiveOffset() | 0x2000;
            for (uint32_t i = 0; i < size; ++i) shared_[(base + i) & (sharedSize - 1)] = m[i + 1];
            zfg_ ^= 1;
            if (fg_ == 0) {
                if (role() == 0) send(std::move(m));
                else if (role() == 2) sendData(linkID_);
            }
        } else if (m[0] == endOfCycle) {
            linkTimer_ = 0;
            if (!master()) send(std::move(m));
        }
    }
}

void Model2Link::takeDataWhileStarting() {
    // Passes go on while the start-up timer reads 1, each on what the last one left.
    takeData();
    for (int pass = 1; pass < 8 && linkTimer_ == 1 && !ring_.empty(); ++pass) takeData();
}

uint8_t Model2Link::fgRead() {
    if (zfgDelay_ >= 1) --zfgDelay_;
    else if (linkAlive_) takeDataWhileStarting();
    return static_cast<uint8_t>(fg_ | 0x7E | (zfg_ == 0 ? 0x80 : 0));
}

void Model2Link::tick() {
    if (!linkEnable_) return;
    if (!linkAlive_) {
        shared_[0] = 0;
        shared_[2] = shared_[3] = 0xFF;
        zfg_ ^= 1;
        for (size_t n = ring_.size(); n > 0 && !ring_.empty() && !linkAlive_; --n) {
            Message m = std::move(ring_.front());
            ring_.pop_front();
            if (m[0] == sizeMessage) {
                if (fg_ == 0 && role() == 0) {
                    linkID_ = 0;
                    linkCount_ = at(m, 2);
                    send(std::move(m));
                } else if (fg_ == 0 && role() == 2) {
                    linkID_ = at(m, 1);
                    linkCount_ = at(m, 2);
                    if (m.size() > 1) --m[1];
                    send(std::move(m));
                }
                comeUp();
            } else if (m[0] == idMessage) {
                if (master()) {
                    linkID_ = 1;
                    linkCount_ = at(m, 1);
                    linkTimer_ = 0;
                } else {
                    if (fg_ == 0 && role() == 2 && m.size() > 1) ++m[1];
                    send(std::move(m));
                }
            }
        }
        if (!linkAlive_ && ring_.empty() && master()) {
            if (linkTimer_ == 0) {
                message({sizeMessage, linkCount_, linkCount_});
                comeUp();
            } else if (linkTimer_ == 1) {
                message({idMessage, 0x01, 0x00});
            } else {
                --linkTimer_;
            }
        }
    }
    if (linkAlive_) {
        takeDataWhileStarting();
        linkTimer_ = 0;
        if (master()) {
            sendData(linkID_);
            message({endOfCycle, 0x01});
        }
        zfgDelay_ = 2;
    }
}

}  // namespace vantile::model2
