/*
 * Guesses a cartridge's region and bank mapper from its file name and its bytes. The name's tags
 * come first: isPAL uses nothing else, and isJapanese turns to the header's region code only when
 * the name has no tags. The mapper choice rests on the image alone.
 */
#include "systems/mastersystem/SMSRegion.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vantile::sms {

SMSHeader SMSHeader::find(std::span<const uint8_t> image) {
    for (size_t offset : {size_t(0x7FF0), size_t(0x3FF0), size_t(0x1FF0)}) {
        if (image.size() < offset + 16) continue;
        // The region code is the high nibble of the header's last byte: 0x4C gives 4.
        if (std::memcmp(&image[offset], "TMR SEGA", 8) == 0) return {image[offset + 15] >> 4};
    }
    return {};
}

namespace SMSRegion {

std::set<std::string> regionTags(const std::string& name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<std::string> tags;
    auto addPieces = [&](const std::string& group) {
        size_t start = 0;
        while (start <= group.size()) {
            size_t comma = group.find(',', start);
            if (comma == std::string::npos) comma = group.size();
            std::string piece = group.substr(start, comma - start);
            size_t b = piece.find_first_not_of(" \t\r\n");
            size_t e = piece.find_last_not_of(" \t\r\n");
            if (b != std::string::npos) tags.insert(piece.substr(b, e - b + 1));
            start = comma + 1;
        }
    };
    size_t open = std::string::npos;
    for (size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] == '(') {
            // A second opening bracket restarts the group, so "(a(b)" yields only "b"; a group
            // never closed yields nothing.
            open = i;
        } else if (lower[i] == ')' && open != std::string::npos) {
            addPieces(lower.substr(open + 1, i - open - 1));
            open = std::string::npos;
        }
    }
    return tags;
}

bool isPAL(const std::string& name) {
    auto tags = regionTags(name);
    if (!tags.count("e") && !tags.count("europe")) return false;
    for (const char* other : {"u", "usa", "j", "japan", "brazil", "korea", "ue", "jue", "je", "world"})
        if (tags.count(other)) return false;
    return true;
}

bool isJapanese(const std::string& name, const SMSHeader& header) {
    auto tags = regionTags(name);
    if (tags.count("j") || tags.count("japan")) return true;
    // Any tag, even "(rev 1)", keeps the header from being asked.
    return tags.empty() && header.regionCode && (*header.regionCode == 3 || *header.regionCode == 5);
}

SMSMapper mapper(std::span<const uint8_t> image, uint32_t, const std::string&) {
    // Past this test the image is over 32 KB, which keeps the fixed offsets and the scan below in
    // bounds.
    if (image.size() <= 32768) return SMSMapper::none;
    int checksum = image[0x7FE6] | image[0x7FE7] << 8;
    int complement = image[0x7FE8] | image[0x7FE9] << 8;
    if (checksum != 0 && checksum + complement == 0x10000) return SMSMapper::codemasters;
    bool bankWrite = false;
    // Looks for the Z80 instruction LD (nn),A, whose address is stored low byte first. A store to
    // 0xFFFF settles it at once; one to 0xA000 counts only if the scan finds no store to 0xFFFF.
    for (size_t i = 0; i + 2 < 32767 && i <= 32764; ++i) {
        if (image[i] != 0x32) continue;
        if (image[i + 1] == 0xFF && image[i + 2] == 0xFF) return SMSMapper::sega;
        if (image[i + 1] == 0x00 && image[i + 2] == 0xA0) bankWrite = true;
    }
    return bankWrite ? SMSMapper::korean : SMSMapper::sega;
}

bool isPALOnly(uint32_t crc) { return crc == 0x2D48C1D3u; }

}  // namespace SMSRegion
}  // namespace vantile::sms
