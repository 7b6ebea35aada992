#include "chips/mc6821/MC6821.hpp"

#include <cstddef>
#include <cstdint>

// Loads fuzzed states, then drives the registers and edges with the remaining bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantile::chips::MC6821 pia;
    pia.reset();
    vantile::StateReader r(data, size);
    pia.load(r);
    for (size_t i = static_cast<size_t>(r.position()); i + 1 < size; i += 2) {
        int op = data[i] & 7;
        if (op < 4) pia.write(op, data[i + 1]);
        else if (op < 6) pia.read(op & 3);
        else if (op == 6) pia.ca1(data[i + 1] & 1);
        else pia.cb1(data[i + 1] & 1);
    }
    return 0;
}
