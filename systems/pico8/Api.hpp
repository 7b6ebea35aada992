#pragma once
// The console's built-in functions as the cartridge program calls them: each takes the
// interpreter's arguments as `value`s, converts them by its declared kinds and returns
// its results. The interpreter registers `api::exported_api()` as globals.

#include "systems/pico8/Pico8.hpp"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::p8::bindings {

using pico8::value;
using args = std::vector<value>;  // positions past the end are missing arguments
using results = std::vector<value>;
using function = results (*)(pico8::vm&, const args&);

// Raised by a built-in that fails (e.g. "bad memory access"); the interpreter turns it
// into an error in the calling coroutine.
struct api_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool present(const args& a, size_t i);
int16_t to_int(const args& a, size_t i);   // integer part (floor), numeric strings read
uint8_t to_byte(const args& a, size_t i);  // the same, low 8 bits
int32_t to_num(const args& a, size_t i);   // raw 16.16 word
bool to_bool(const args& a, size_t i);
std::string to_str(const args& a, size_t i);
std::string to_text(const args& a, size_t i);  // any value as printable text
// The numeral reader for strings passed where numbers are expected.
bool read_number(const std::string& text, int32_t& raw);
// A raw 16.16 number as text: "%.4f" without trailing zeros or point.
std::string number_text(int32_t raw);

}  // namespace vantile::p8::bindings

namespace vantile::p8::pico8::api {

// Every name a cartridge's sandbox receives: the 62 machine functions (with their
// function) and the names the boot cartridge and the language's libraries define (null).
extern const std::map<std::string, bindings::function> functions;
// The 62 machine functions in registration order.
const std::vector<std::pair<std::string, bindings::function>>& exported_api();
// Membership of `functions`, and the one-byte button and pattern glyphs 0x80-0x99.
bool is_api(const std::string& name);

}  // namespace vantile::p8::pico8::api
