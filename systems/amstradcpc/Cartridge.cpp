/*
 * Turns the bytes of a cartridge file into a list of 16 KiB pages, indexed by page number. A file
 * with the RIFF and AMS! marks is walked chunk by chunk, with short pages padded and gaps filled
 * with zeros; anything else must be a plain run of 1 to 32 whole pages.
 */
#include "systems/amstradcpc/Cartridge.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vantile::cpc {

namespace {

// Little-endian. The top byte is widened before its shift because shifting it as an int could run
// into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The page number of a "cbNN" chunk identifier (letter case ignored), or -1.
int pageNumber(const uint8_t* id) {
    if (std::tolower(id[0]) != 'c' || std::tolower(id[1]) != 'b') return -1;
    int sign = 1, n = 0, i = 2;
    if (id[i] == '+' || id[i] == '-') {
        sign = id[i] == '-' ? -1 : 1;
        ++i;
    }
    if (i == 4) return -1;
    for (; i < 4; ++i) {
        if (id[i] < '0' || id[i] > '9') return -1;
        n = n * 10 + (id[i] - '0');
    }
    // A sign may replace the first digit: "cb+5" is page 5, while "cb-3" and "cb32" fall outside 0
    // to 31 and are refused.
    n *= sign;
    return n >= 0 && n <= 31 ? n : -1;
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> Cartridge::pages(const std::vector<uint8_t>& file) {
    const size_t size = file.size();
    if (size < 12) return std::nullopt;
    const uint8_t* data = file.data();
    if (std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "AMS!", 4) == 0) {
        std::vector<std::vector<uint8_t>> slots(32);
        int highest = -1;
        size_t at = 12;
        // at never exceeds size here, so the unsigned subtraction cannot wrap.
        while (size - at >= 8) {
            const uint64_t length = le32(data + at + 4);
            const int n = pageNumber(data + at);
            if (n >= 0) {
                const size_t start = at + 8;
                // Limited by the chunk, the page and the bytes left, so a truncated last chunk
                // still yields a page, zero-filled at its end. A repeated page number replaces the
                // earlier page.
                const size_t take = static_cast<size_t>(std::min<uint64_t>({length, pageSize, size - start}));
                std::vector<uint8_t> page(pageSize, 0);
                std::copy_n(data + start, take, page.begin());
                slots[static_cast<size_t>(n)] = std::move(page);
                highest = std::max(highest, n);
            }
            // RIFF pads odd chunks to an even length. The sum is 64 bits wide, so a huge length
            // ends the walk instead of wrapping.
            const uint64_t next = at + 8 + length + (length & 1);
            if (next >= size) break;
            at = static_cast<size_t>(next);
        }
        if (highest < 0) return std::nullopt;
        // Pages 0 and 3 alone give four entries, with 1 and 2 filled with zeros below.
        slots.resize(static_cast<size_t>(highest + 1));
        for (auto& s : slots)
            if (s.empty()) s.assign(pageSize, 0);
        return slots;
    }
    if (size % pageSize != 0 || size < pageSize || size > 32 * pageSize) return std::nullopt;
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < size; at += pageSize) out.emplace_back(file.begin() + static_cast<int64_t>(at), file.begin() + static_cast<int64_t>(at + pageSize));
    return out;
}

}  // namespace vantile::cpc
