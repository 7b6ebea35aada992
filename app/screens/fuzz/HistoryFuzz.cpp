// The system history table from any bytes: every line kind, any length.
#include "app/screens/ShelfTexts.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto table = vantile::screens::SystemHistory::parse(bytes);
    for (const auto& [key, text] : table) {
        // Keys are never empty and never hold a tab or a line feed; texts hold no line feed.
        if (key.empty() || key.find_first_of("\t\n") != std::string::npos) __builtin_trap();
        if (text.find('\n') != std::string::npos) __builtin_trap();
        if (!text.empty() && (text.front() == ' ' || text.back() == '\t')) __builtin_trap();
    }
    return 0;
}
