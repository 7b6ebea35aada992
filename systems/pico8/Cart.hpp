#pragma once
// PICO-8 cartridges: the ".p8" text form and the ".p8.png" picture form, the program
// text's compressed forms, and the console's 8-bit character set.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantile::p8::pico8 {

using memory = std::array<uint8_t, 0x10000>;

namespace palette {
// The 16 standard colours and the 16 extra ones, 0xAARRGGBB.
extern const std::array<uint32_t, 32> argb;
}

namespace charset {
// UTF-8 text of the text form to console codes (unknown characters pass byte by byte).
std::string utf8_to_pico8(const std::string& text);
// The UTF-8 form of one console code.
const std::string& to_utf8(uint8_t code);
std::string pico8_to_utf8(const std::string& text);
bool static_init();
}

namespace code {
inline constexpr size_t area_size = 0x3d00;
// The code area (15,616 bytes) to program text: plain, ":c:" or "pxa".
std::string decompress(const uint8_t* area);
}

// Checks the picture subset a cartridge uses (8-bit RGB/RGBA, not interlaced, 1-4096
// pixels a side) and decodes it to RGBA bytes.
bool decode_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

class cart {
public:
    memory rom{};
    std::vector<uint8_t> label;  // empty or 16,384 colour indices 0-31
    std::string code;
    std::string text;
    std::string title, author;

    bool load(const uint8_t* bytes, size_t size);
    bool load_png(const uint8_t* bytes, size_t size);
    bool load_p8(const std::string& text);
    void set_bin(const std::vector<uint8_t>& bin);
    void init_title();
    // Copies RAM into the image below the code area; every byte stays in bounds.
    void set_from_ram(const memory& ram, int dest, int src, int count);
};

// The picture form of a cartridge image (the project's own writer, for tests and tools):
// the 32,773 bytes in the low bits of a 160 x 205 picture, the label drawn at (16, 24).
std::vector<uint8_t> encode_png_cart(const std::vector<uint8_t>& bin, const std::vector<uint8_t>& label);

}  // namespace vantile::p8::pico8
