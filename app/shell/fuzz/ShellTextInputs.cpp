// Outside text the shell shows or reads: folder names of any bytes, "**" markup and
// wrapping of any text, launch argument lists, and pictures of any size and alpha
// through the eight-bit look. None may crash or break their promises.
#include "app/shell/FolderBrowser.hpp"
#include "app/base/LaunchArguments.hpp"
#include "app/shell/Pixelate.hpp"
#include "app/shell/TextLayout.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Width depends only on the byte count and the bold flag, so a layout needs no font and the same
// input gives the same result on each run.
class ByteMeasure : public vantile::shell::TextMeasure {
public:
    float width(std::string_view text, const vantile::shell::TextStyle& style) const override {
        return static_cast<float>(text.size()) * (style.isBold() ? 7.f : 6.f);
    }
    float lineHeight(const vantile::shell::TextStyle&) const override { return 12; }
};

bool validUTF8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no pattern, gets 0 and is rejected below.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile::shell;
    // The first four bytes are settings and the rest is the text, which may be empty; data[0] sets
    // both the wrap width and the pixelate argument.
    if (size < 4) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

    if (!validUTF8(safeDisplayName(text))) std::abort();

    ByteMeasure m;
    TextOptions options;
    options.maxWidth = 6.f + data[0];
    options.lineLimit = data[1] % 5;
    options.markup = data[2] & 1;
    options.wrap = !(data[2] & 2);
    // One byte drives three options: 5 turns markup on, leaves wrapping on and gives alignment 2.
    options.align = static_cast<Align>(data[2] % 3);
    TextStyle style;
    auto block = layoutText(text, style, options, m);
    // A limit of 0 is left out of this check.
    if (options.lineLimit > 0 && static_cast<int>(block.lines.size()) > options.lineLimit) std::abort();
    (void)ellipsized(text, options.maxWidth, style, m);

    std::vector<std::string> args;
    size_t start = 0;
    // Running to i == size pushes the last argument too, and testing that first keeps the end from
    // being read as a character. Two spaces in a row yield an empty argument.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ' ') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    (void)vantile::LaunchArguments::valueAfter(args, "--launch-system");

    // A picture of the fuzz bytes, width from the header.
    int width = 1 + data[3] % 64;
    // Division drops bytes that don't fill a row: 95 bytes at width 10 make 23 pixels, so 2 rows.
    // Less than one row gives 0 and skips the picture.
    int height = static_cast<int>(text.size() / 4 / width);
    if (height > 0) {
        auto picture = std::make_shared<vantile::library::Picture>();
        picture->width = width;
        picture->height = height;
        picture->rgba.assign(text.begin(), text.begin() + static_cast<size_t>(width) * height * 4);
        auto out = Pixelate::cut(picture, 1 + data[0] % 128);
        for (size_t i = 0; i < out->rgba.size(); i += 4) {
            uint8_t a = out->rgba[i + 3];
            // Output alpha must be all or nothing, and each colour channel one of 0, 85, 170 or
            // 255.
            if (a != 0 && a != 255) std::abort();
            for (int c = 0; c < 3; ++c)
                if (out->rgba[i + c] % 85 != 0) std::abort();
        }
    }
    return 0;
}
