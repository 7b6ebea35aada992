#pragma once
// A fatal condition inside the board's chip models: the message (at most 255 characters)
// travels in an exception that the board's outer interface catches and keeps.

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vantile::namco22 {

class ns22_fatal : public std::runtime_error {
public:
    explicit ns22_fatal(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void ns22_fatalerror(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw ns22_fatal(text);
}

}  // namespace vantile::namco22
