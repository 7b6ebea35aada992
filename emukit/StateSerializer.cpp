#include "emukit/StateSerializer.hpp"

namespace vantile {

const uint8_t* StateReader::take(int64_t n) {
    if (failed_ || n < 0 || remaining() < n) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* p = base_ + position_;
    position_ += static_cast<size_t>(n);
    return p;
}

std::vector<uint8_t> StateReader::bytes() {
    uint32_t length = u32();
    if (failed_) return {};
    if (remaining() < static_cast<int64_t>(length)) {
        failed_ = true;
        return {};
    }
    const uint8_t* p = take(length);
    return std::vector<uint8_t>(p, p + length);
}

void StateReader::raw(void* into, int64_t count) {
    const uint8_t* p = take(count);
    if (p && count > 0 && !skipRaw_) std::memcpy(into, p, static_cast<size_t>(count));
}

std::vector<bool> StateReader::boolArray() {
    uint32_t n = u32();
    if (remaining() < static_cast<int64_t>(n)) {
        failed_ = true;
        return {};
    }
    std::vector<bool> out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) out.push_back(u8() != 0);
    return out;
}

bool StateReader::header(std::string_view tag, int64_t version) {
    // The tag compared where it lies (as bytes() reads it, without its copy: an allocation
    // on every load).
    const uint32_t length = u32();
    const uint8_t* block = take(length);  // null, and the reader failed, where it is cut short
    uint32_t stored = u32();
    if (failed_) return false;
    bool tagMatches = length == tag.size() && (tag.empty() || std::memcmp(block, tag.data(), tag.size()) == 0);
    if (tagMatches && static_cast<int64_t>(stored) == version) return true;
    failed_ = true;
    return false;
}

}  // namespace vantile
