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

// Every name a cartridge's sandbox receives: the machine functions a cartridge may call
// (with their function) and the names the boot cartridge and the language's libraries
// define (null). The frame loop's own machine functions (`machine_only`) are not in it.
extern const std::map<std::string, bindings::function> functions;
// The 62 machine functions in registration order.
const std::vector<std::pair<std::string, bindings::function>>& exported_api();
// A built-in of the console: a name of `functions`, a machine function only the boot
// cartridge calls, or one of the one-byte button and pattern glyphs 0x80-0x99. These
// number a save state's permanent values, so the list stays the same.
bool is_api(const std::string& name);
// A name of `functions` or a glyph: what a cartridge's sandbox holds.
bool in_sandbox(const std::string& name);
// The machine functions the boot cartridge's frame loop and library wrappers call and a
// cartridge must not (a call of `__buttons` or `__init_ram` would run the frame loop's
// work out of turn).
bool machine_only(const std::string& name);

}  // namespace vantile::p8::pico8::api
