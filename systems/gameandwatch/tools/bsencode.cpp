// Build-time tool: Lua text to the coded ".bs" form.
//   gw-bsencode input.lua output.bs
#include "systems/gameandwatch/bsreader.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Reads a whole Lua file, passes it through bsencode and writes the result, returning 2 for wrong
// usage and 1 for unreadable input.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gw-bsencode input.lua output.bs\n");
        return 2;
    }
    // Binary mode keeps line endings unchanged, so the encoder gets the file's exact bytes.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gw-bsencode: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string coded = vantile::gw::bsencode(text);
    std::ofstream(argv[2], std::ios::binary).write(coded.data(), std::streamsize(coded.size()));
    return 0;
}
