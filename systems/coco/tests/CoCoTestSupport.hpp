#pragma once
// Helpers of the Color Computer tests: the stand-in firmware as a BIOS folder, .cas
// files built from blocks, and cores made from them.

#include "emukit/CoreTypes.hpp"
#include "systems/coco/CoCoCore.hpp"
#include "systems/coco/programs/Programs.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantile::coco::test {

// A BIOS folder with the given files.
inline CoreContext contextWith(std::map<std::string, std::vector<uint8_t>> files) {
    CoreContext context;
    context.loadBIOS = [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return context;
}

inline CoreContext standIns(bool withExtended = true, bool withDisk = true) {
    std::map<std::string, std::vector<uint8_t>> files = {{"bas12.rom", programs::colorBASIC()},
                                                         {"d32.rom", programs::dragonBASIC()}};
    if (withExtended) files["extbas11.rom"] = programs::extendedBASIC();
    if (withDisk) files["disk11.rom"] = programs::diskBASIC();
    return contextWith(files);
}

// One block as the cassette routines write it: leader, sync, type, length, data, checksum.
inline std::vector<uint8_t> casBlock(uint8_t type, const std::vector<uint8_t>& data, int leader = 128) {
    std::vector<uint8_t> out(static_cast<size_t>(leader), 0x55);
    out.push_back(0x3C);
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(data.size()));
    unsigned sum = type + static_cast<unsigned>(data.size());
    for (uint8_t b : data) {
        out.push_back(b);
        sum += b;
    }
    out.push_back(static_cast<uint8_t>(sum));
    out.push_back(0x55);
    return out;
}

// A name block's data: name, file type, ASCII flag, gap flag, exec and load addresses.
inline std::vector<uint8_t> nameData(const std::string& name, uint8_t fileType, uint16_t exec, uint16_t load) {
    std::vector<uint8_t> d(15, ' ');
    for (size_t i = 0; i < name.size() && i < 8; ++i) d[i] = static_cast<uint8_t>(name[i]);
    d[8] = fileType;
    d[9] = 0;
    d[10] = 0;
    d[11] = static_cast<uint8_t>(exec >> 8);
    d[12] = static_cast<uint8_t>(exec);
    d[13] = static_cast<uint8_t>(load >> 8);
    d[14] = static_cast<uint8_t>(load);
    return d;
}

// A whole file: name block, data blocks of up to 255 bytes, end-of-file block.
inline std::vector<uint8_t> casFile(const std::string& name, uint8_t fileType, uint16_t exec, uint16_t load,
                                    const std::vector<uint8_t>& body) {
    auto out = casBlock(0, nameData(name, fileType, exec, load));
    for (size_t at = 0; at < body.size(); at += 255) {
        std::vector<uint8_t> part(body.begin() + static_cast<long>(at),
                                  body.begin() + static_cast<long>(std::min(body.size(), at + 255)));
        auto b = casBlock(1, part, 1);
        out.insert(out.end(), b.begin(), b.end());
    }
    auto eof = casBlock(0xFF, {}, 1);
    out.insert(out.end(), eof.begin(), eof.end());
    return out;
}

inline std::unique_ptr<CoCoCore> makeCore(BuiltInSystem system, const std::vector<uint8_t>& file,
                                          const std::string& name, const CoreContext& context = standIns()) {
    return std::make_unique<CoCoCore>(system, file, name, context);
}

// A file on a test disk: name, extension, type (0 program, 1 data, 2 machine code).
struct DiskFile {
    std::string name, ext;
    uint8_t type = 2;
    std::vector<uint8_t> bytes;
};

// A machine-code file's bytes: one segment and the start address.
inline std::vector<uint8_t> machineCode(uint16_t load, const std::vector<uint8_t>& code, uint16_t exec) {
    std::vector<uint8_t> out;
    out.reserve(code.size() + 10);
    for (uint8_t b : {uint8_t{0x00}, static_cast<uint8_t>(code.size() >> 8), static_cast<uint8_t>(code.size()),
                      static_cast<uint8_t>(load >> 8), static_cast<uint8_t>(load)})
        out.push_back(b);
    out.insert(out.end(), code.begin(), code.end());
    for (uint8_t b : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x00}, static_cast<uint8_t>(exec >> 8),
                      static_cast<uint8_t>(exec)})
        out.push_back(b);
    return out;
}

// A 35-track disk in the Color Computer's own format: FAT and directory on track 17,
// files in granules of nine sectors; `track34` fills that track from its start.
inline std::vector<uint8_t> diskImage(const std::vector<DiskFile>& files, const std::vector<uint8_t>& track34 = {}) {
    std::vector<uint8_t> disk(35 * 4608, 0);
    auto sector = [&](int track, int s) { return disk.begin() + (track * 18 + s - 1) * 256; };
    std::fill(sector(17, 2), sector(17, 2) + 256, 0xFF);
    std::fill(sector(17, 3), sector(17, 12), 0xFF);
    std::copy(track34.begin(), track34.end(), sector(34, 1));
    int granule = 0, entry = 0;
    for (const auto& f : files) {
        auto dir = sector(17, 3) + entry++ * 32;
        std::fill(dir, dir + 32, 0);
        for (int i = 0; i < 11; ++i) {
            const std::string& part = i < 8 ? f.name : f.ext;
            const size_t k = static_cast<size_t>(i < 8 ? i : i - 8);
            dir[i] = k < part.size() ? static_cast<uint8_t>(part[k]) : ' ';
        }
        dir[11] = f.type;
        dir[13] = static_cast<uint8_t>(granule);
        const int sectors = static_cast<int>((f.bytes.size() + 255) / 256);
        const int last = static_cast<int>(f.bytes.size()) - (sectors - 1) * 256;
        dir[14] = static_cast<uint8_t>(last >> 8);
        dir[15] = static_cast<uint8_t>(last);
        for (int done = 0; done < sectors; done += 9, ++granule) {
            const int track = granule / 2 + (granule >= 34 ? 1 : 0);
            const int first = (granule & 1) ? 10 : 1;
            const int here = std::min(9, sectors - done);
            for (int k = 0; k < here; ++k)
                for (int i = 0; i < 256; ++i) {
                    const size_t at = static_cast<size_t>((done + k) * 256 + i);
                    sector(track, first + k)[i] = at < f.bytes.size() ? f.bytes[at] : 0;
                }
            disk[static_cast<size_t>((17 * 18 + 1) * 256 + granule)] =
                static_cast<uint8_t>(done + 9 >= sectors ? 0xC0 + here : granule + 1);
        }
    }
    return disk;
}

inline std::string screenText(const CoCoCore& core) {
    std::string out;
    for (const auto& line : core.screenLines()) out += line + "\n";
    return out;
}

}  // namespace vantile::coco::test
