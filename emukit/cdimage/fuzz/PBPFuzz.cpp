// PBP containers. Inputs whose first byte is odd are taken as the whole file; the
// others are laid out as one disc image: the input's next bytes give the table of
// contents and the block lengths, and its rest fills the blocks, which this harness
// deflates itself (so the readers see valid blocks of fuzzed sectors and ECM streams).
#include <zlib.h>

#include <cstring>
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"

using namespace vantile::cdimage;

namespace {

constexpr size_t blockBytes = 16 * 2352;

void putLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& in) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes the shaped container; returns false when the input is used as the whole file.
bool shape(const uint8_t* data, size_t size, const std::string& path) {
    if (size == 0 || (data[0] & 1)) return false;
    size_t at = 1;
    auto take = [&](size_t n) {
        n = std::min(n, size - at);
        std::vector<uint8_t> out(data + at, data + at + n);
        at += n;
        return out;
    };
    const uint64_t base = 0x100;
    std::vector<uint8_t> head(base + 0x4000 + 32 * 4, 0);
    head[1] = 'P';
    head[2] = 'B';
    head[3] = 'P';
    putLE(&head[36], base, 4);
    std::memcpy(&head[base], "PSISOIMG0000", 12);
    std::vector<uint8_t> toc = take(60);
    if (!toc.empty()) std::memcpy(&head[base + 0x800], toc.data(), toc.size());
    std::vector<uint8_t> counts = take(1);
    int blocks = 1 + (counts.empty() ? 0 : counts[0] % 4);
    std::vector<uint8_t> stream;
    for (int b = 0; b < blocks; ++b) {
        std::vector<uint8_t> lengths = take(2);
        size_t length = lengths.size() == 2 ? (lengths[0] | lengths[1] << 8) % 8192 : 0;
        std::vector<uint8_t> content = take(length);
        content.resize(b == blocks - 1 && !lengths.empty() && (lengths[0] & 0x80) ? content.size() + 1 : blockBytes, 0);
        std::vector<uint8_t> stored = deflateRaw(content);
        putLE(&head[base + 0x4000 + 32 * b], stream.size(), 4);
        putLE(&head[base + 0x4000 + 32 * b + 4], stored.size(), 2);
        stream.insert(stream.end(), stored.begin(), stored.end());
    }
    fuzz::put("EBOOT.PBP", head.data(), head.size());
    truncate(path.c_str(), static_cast<off_t>(base + 0x100000));
    fuzz::put("EBOOT.PBP", stream.data(), stream.size(), base + 0x100000);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::folder() + "/EBOOT.PBP";
    if (!shape(data, size, path)) fuzz::put("EBOOT.PBP", data, size);
    CDImage::discCount(path);
    try {
        auto image = CDImage::open(path, static_cast<int>(size % 3));
        uint8_t sector[2352];
        for (int64_t lba = 0; lba < 40; ++lba) image->readSector(lba, sector);
        for (const auto& t : image->tracks()) image->readSector(t.end - 1, sector);
    } catch (const CDImageError&) {
    }
    return 0;
}
