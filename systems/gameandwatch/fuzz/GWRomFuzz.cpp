// Packages made of arbitrary bytes: the reader refuses them or walks every entry.
// Seeded with the demo package's entries cut to a few dozen bytes each, plain and
// bzip2-packed: the demo itself unpacks to a third of a megabyte, and an input of it
// cost as much as a hundred small ones under the sanitizers while its picture bytes
// tell the reader nothing. A bzip2 package may unpack to 1 MiB: at the reader's own
// bound of 64 MiB a few mutated bytes make an input cost a hundred ordinary ones, and
// the bound's refusal is the same.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gameandwatch/gwrom.hpp"

#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define GW_FUZZ_ASAN 1
#endif
#endif

using namespace vantile::gw;

namespace {
// The demo's tar with each entry's bytes cut to at most `keep` (sizes and checksums
// rewritten), ending in the two zero blocks.
std::vector<uint8_t> cutTar(const std::vector<uint8_t>& tar, size_t keep) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + 512 <= tar.size() && tar[at] != 0) {
        std::vector<uint8_t> header(tar.begin() + static_cast<std::ptrdiff_t>(at), tar.begin() + static_cast<std::ptrdiff_t>(at + 512));
        const size_t size = std::strtoull(std::string(reinterpret_cast<const char*>(&header[124]), 12).c_str(), nullptr, 8);
        const size_t kept = std::min(size, keep);
        std::snprintf(reinterpret_cast<char*>(&header[124]), 12, "%011zo", kept);
        std::memset(&header[148], ' ', 8);
        unsigned sum = 0;
        for (uint8_t b : header) sum += b;
        std::snprintf(reinterpret_cast<char*>(&header[148]), 8, "%06o", sum);
        header[155] = ' ';
        out.insert(out.end(), header.begin(), header.end());
        const auto data = tar.begin() + static_cast<std::ptrdiff_t>(at + 512);
        out.insert(out.end(), data, data + static_cast<std::ptrdiff_t>(kept));
        out.resize((out.size() + 511) / 512 * 512, 0);
        at += 512 + (size + 511) / 512 * 512;
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

// Every byte of an entry must lie in the package: a read of each under AddressSanitizer
// (checked by its shadow memory at once there, one byte at a time otherwise).
unsigned touch(const uint8_t* data, size_t size) {
#ifdef GW_FUZZ_ASAN
    if (const void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(data), size))
        return *static_cast<const volatile uint8_t*>(bad);  // reported by the sanitizer
    return size ? data[0] + data[size - 1] : 0;
#else
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    return sum;
#endif
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream tar(VANTILE_GW_STAGE "/demo.tar", std::ios::binary);
        const std::vector<uint8_t> demo{std::istreambuf_iterator<char>(tar), std::istreambuf_iterator<char>()};
        std::vector<uint8_t> plain = cutTar(demo, 48);
        std::vector<uint8_t> packed(plain.size() + plain.size() / 100 + 1024);
        auto length = static_cast<unsigned>(packed.size());
        if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, reinterpret_cast<char*>(plain.data()),
                                     static_cast<unsigned>(plain.size()), 9, 0, 0) == BZ_OK)
            packed.resize(length);
        else
            packed.clear();
        return std::vector<std::vector<uint8_t>>{packed, plain};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gwrom_package package;
    if (gwrom_init(&package, data, size, GWROM_COPY_ALWAYS, size_t(1) << 20) != GWROM_OK) return 0;
    unsigned sum = 0;
    package.iterate(&package, [&](const gwrom_entry& e) {
        sum += touch(e.data, e.size);
        gwrom_entry found;
        char name[101] = {};
        for (int i = 0; i < 100 && e.name[i]; ++i) name[i] = e.name[i];
        package.find(&found, &package, name);
        return 1;
    });
    gwrom_destroy(&package);
    return static_cast<int>(sum & 0);
}
