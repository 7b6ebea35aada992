#pragma once
// What the file name and the image tell about the console a game wants: 50 Hz or
// 60 Hz, Japanese or export, and the cartridge's bank mapper.

#include "systems/mastersystem/SMSMachine.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vantile::sms {

// The "TMR SEGA" header's region code (3 SMS Japan, 4 SMS export, 5 Game Gear Japan, ...).
struct SMSHeader {
    std::optional<int> regionCode;
    static SMSHeader find(std::span<const uint8_t> image);
};

namespace SMSRegion {
// The lower-cased parenthesised groups of a file name, split at commas and trimmed.
std::set<std::string> regionTags(const std::string& name);
bool isPAL(const std::string& name);
bool isJapanese(const std::string& name, const SMSHeader& header);
SMSMapper mapper(std::span<const uint8_t> image, uint32_t crc, const std::string& name);
// Games that only run right at 50 Hz, by image CRC-32.
bool isPALOnly(uint32_t crc);
}  // namespace SMSRegion

}  // namespace vantile::sms
