/*
 * Converts playlists to and from JSON records and makes and checks the UUID text that identifies
 * them. Ids read from a record pass through normalizedUUID, so they have the same upper-case form
 * as those from makeUUID and compare as plain strings.
 */
#include "app/library/Playlist.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <random>

namespace vantile::library {

nlohmann::json Playlist::toJSON() const {
    return nlohmann::json{{"id", id}, {"name", name}, {"games", games}};
}

std::optional<Playlist> Playlist::fromJSON(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    auto id = o.find("id");
    auto name = o.find("name");
    auto games = o.find("games");
    if (id == o.end() || !id->is_string() || name == o.end() || !name->is_string() || games == o.end() ||
        !games->is_array())
        return std::nullopt;
    Playlist p;
    auto uuid = normalizedUUID(id->get<std::string>());
    if (!uuid) return std::nullopt;
    p.id = *uuid;
    p.name = name->get<std::string>();
    for (const auto& g : *games) {
        // A single entry that is not a string rejects the whole playlist rather than loading it
        // shortened.
        if (!g.is_string()) return std::nullopt;
        p.games.push_back(g.get<std::string>());
    }
    return p;
}

std::string makeUUID() {
    static std::mutex lock;
    // The second value is widened before the shift, since moving a 32-bit value by 32 is
    // undefined.
    static std::mt19937_64 engine{std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32)};
    uint8_t bytes[16];
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < 16; i += 8) {
            uint64_t v = engine();
            for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    // Replaces the high four bits and keeps the random low ones: 0xAB becomes 0x4B. The next line
    // fixes only the top two bits, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 fall at text positions 8, 13, 18 and 23, the ones
        // normalizedUUID checks.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Checks only length, hyphens and hex digits, so a UUID of another version or variant is accepted
// too.
std::optional<std::string> normalizedUUID(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    return out;
}

}  // namespace vantile::library
