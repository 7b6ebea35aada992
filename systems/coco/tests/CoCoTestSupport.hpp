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

inline CoreContext standIns(bool withExtended = true) {
    std::map<std::string, std::vector<uint8_t>> files = {{"bas12.rom", programs::colorBASIC()},
                                                         {"d32.rom", programs::dragonBASIC()}};
    if (withExtended) files["extbas11.rom"] = programs::extendedBASIC();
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

inline std::string screenText(const CoCoCore& core) {
    std::string out;
    for (const auto& line : core.screenLines()) out += line + "\n";
    return out;
}

}  // namespace vantile::coco::test
