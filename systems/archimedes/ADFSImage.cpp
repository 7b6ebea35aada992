/*
 * Builds a disc image by walking the item tree depth first and handing out 1,024-byte sectors in
 * rising order. A parent reserves the block of each file or subdirectory before filling it, so the
 * address is known when the entry is written. The sector counter and the image are shared by the
 * whole recursion.
 */
#include "systems/archimedes/ADFSImage.hpp"

#include "systems/archimedes/WD1772.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantile::arc {

namespace {
struct Builder {
    std::vector<uint8_t> image = std::vector<uint8_t>(ADFSDisc::size, 0);
    size_t next = 3;  // 1,024-byte sectors: 0 is the map, 1-2 the root

    // Rounds up to whole sectors with a minimum of one, so an empty file still gets its own
    // address: 0 bytes take 1 sector, 1,025 take 2.
    size_t allocate(size_t bytes) {
        size_t at = next;
        next += std::max<size_t>(1, (bytes + 1023) / 1024);
        if (next * 1024 > image.size()) throw std::runtime_error("the ADFS image is full");
        return at;
    }
    void put32(size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void directory(size_t sector, const std::vector<ADFSItem>& items, const std::string& marker) {
        const size_t base = sector * 1024;
        for (size_t i = 0; i < 4; ++i) image[base + 1 + i] = image[base + 2043 + i] = static_cast<uint8_t>(marker[i]);
        // 77 entries end at offset 5 + 26 * 77 = 2,007, clear of the closing marker at 2,043.
        for (size_t i = 0; i < items.size() && i < 77; ++i) {
            const ADFSItem& item = items[i];
            const size_t e = base + 5 + 26 * i;
            for (size_t k = 0; k < 10; ++k) image[e + k] = k < item.name.size() ? static_cast<uint8_t>(item.name[k]) : 13;
            size_t at;
            if (item.directory) {
                at = allocate(2048);
                directory(at, item.children, "Hugo");
                put32(e + 18, 2048, 4);
            } else {
                at = allocate(item.data.size());
                std::copy(item.data.begin(), item.data.end(), image.begin() + static_cast<long>(at * 1024));
                put32(e + 18, static_cast<uint32_t>(item.data.size()), 4);
            }
            put32(e + 10, item.load, 4);
            put32(e + 14, item.exec, 4);
            // Sector 3 becomes disc address 12. Only three bytes are written, as the fourth holds
            // the attributes.
            put32(e + 22, static_cast<uint32_t>(at * 4), 3);
            image[e + 25] = item.directory ? 0x08 : 0x03;
        }
    }
};
}  // namespace

std::vector<uint8_t> makeADFSImage(const std::vector<ADFSItem>& root, const std::string& marker) {
    Builder b;
    b.directory(1, root, marker.size() >= 4 ? marker : std::string("----"));
    return std::move(b.image);
}

}  // namespace vantile::arc
