// Set assembly over arbitrary file maps against a small synthetic family: every kind of
// placement at the regions' ends, optional regions, rows with and without checksums,
// clipped and overlapping copies. Each input ends in a set or a Model2Error.
//   byte 0   requested set (modulo the names below, one of them unknown)
//   then     entries: flags (bit 0: by name, else by checksum; bit 1: the key is a
//            listed one, else four raw bytes), key, length (one byte), data bytes
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/board/Model2ROMs.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantile::model2;

namespace {

// The fuzz entry and the seeds both index this list with a literal 5, so a sixth name needs those
// two places changed as well. "nope" has no entry in the table below.
const char* const names[] = {"syn", "syna", "synb", "nope", "orphan"};

// Built once and kept for the whole process, because rows() hands out pointers into it.
const Model2SetTable& table() {
    static const Model2SetTable t = [] {
        Model2Set p;
        p.name = "syn";
        p.regions = {{"maincpu", 64, 0}, {"data", 48, 0xFF}, {"cpu3", 16, 0}, {"empty", 0, 0}};
        p.roms = {
            {"maincpu", "p0.bin", 0x1000u, 16, 0, 2},   {"maincpu", "p1.bin", 0x1001u, 16, 2, 2},
            {"data", "d0.bin", std::nullopt, 12, 40, 1}, {"data", "d1.bin", 0x1003u, 9, 45, 3},
            {"data", "d2.bin", 0x1004u, 7, 47, 5},       {"cpu3", "c3.bin", 0x1005u, 20, 0, 0},
            {"empty", "e.bin", 0x1006u, 4, 0, 4},        {"data", "neg.bin", 0x1007u, 4, -3, 9},
        };
        // Copies run in and across regions; the ones naming 60 and 62 sit close to the end of the
        // 64-byte maincpu.
        p.copies = {{"data", "data", 0, 8, 32}, {"maincpu", "maincpu", 60, 0, 8}, {"maincpu", "data", 40, 62, 8}};
        Model2Set a = p;
        a.name = "syna";
        a.parent = "syn";
        // syna differs from its parent in the first row alone, by both name and checksum, so
        // p0.bin does not match that row under either key.
        a.roms[0].name = "a0.bin";
        a.roms[0].crc = 0x2000u;
        Model2Set b = p;
        b.name = "synb";
        b.parent = "syn";
        // Keeps p0.bin, p1.bin and d0.bin, then adds a row whose region "nowhere" is not declared
        // in the set.
        b.roms.resize(3);
        b.roms.push_back({"nowhere", "w.bin", 0x3000u, 2, 0, 0});
        Model2Set orphan;
        orphan.name = "orphan";
        orphan.regions = {{"maincpu", 8, 0}};
        return makeModel2SetTable(std::vector<Model2Set>{p, a, b, orphan});
    }();
    return t;
}

// A row that several sets share appears once for each set, so an index here picks a set's row and
// not a unique file.
std::vector<const Model2ROM*> rows() {
    std::vector<const Model2ROM*> out;
    for (const auto& [n, s] : table())
        for (const auto& r : s.roms) out.push_back(&r);
    return out;
}

// Ten seeds: each requested name, once with files keyed by checksum and once by name, each
// offering a file of the listed length for every row.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    const auto all = rows();
    for (uint8_t which = 0; which < 5; ++which)
        for (uint8_t byName = 0; byName < 2; ++byName) {
            std::vector<uint8_t> in{which};
            for (size_t i = 0; i < all.size(); ++i) {
                const auto len = static_cast<uint8_t>(std::max<int64_t>(all[i]->size, 0));
                in.insert(in.end(), {static_cast<uint8_t>(byName | 2), static_cast<uint8_t>(i), len});
                for (uint8_t k = 0; k < len; ++k) in.push_back(static_cast<uint8_t>(i * 16 + k));
            }
            out.push_back(in);
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const auto all = rows();
    Model2FilesByCRC files;
    Model2FilesByName named;
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t flags = data[at++];
        uint32_t crc = 0;
        std::string name;
        if (flags & 2) {
            const Model2ROM& r = *all[data[at++] % all.size()];
            // A row without a checksum, such as d0.bin, files its bytes under key 0.
            crc = r.crc.value_or(0);
            name = r.name;
        } else {
            if (at + 4 > size) break;
            // The same four bytes serve as a little-endian checksum and as a name: 00 10 00 00
            // gives 0x1000, the checksum of p0.bin.
            crc = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
            name = std::string(reinterpret_cast<const char*>(data + at), 4);
            at += 4;
        }
        if (at >= size) break;
        const size_t want = data[at++];
        // A length beyond the input is cut to what remains, so 20 with 5 bytes left stores a
        // 5-byte file.
        const size_t len = std::min(want, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + len);
        at += len;
        // A later entry with the same key replaces the earlier one.
        if (flags & 1) named[name] = std::move(bytes);
        else files[crc] = std::move(bytes);
    }
    // Only Model2Error counts as a refusal, and it must carry a description; another exception
    // escapes and ends the run. A set that loads must have each declared region at exactly its
    // declared size.
    try {
        const auto roms = Model2ROMs::load(names[data[0] % 5], files, named, table());
        for (const auto& reg : roms.set.regions)
            if (roms.regions.at(reg.name).size() != static_cast<size_t>(std::max<int64_t>(reg.size, 0))) std::abort();
    } catch (const Model2Error& e) {
        if (e.description().empty()) std::abort();
    }
    return 0;
}
