// The cabinet I/O's state record: any bytes either load or are refused leaving the
// cabinet exactly as it was; a loaded record saves again into the same bytes and keeps
// the registers, ports and analog update working.
//   byte 0   cabinet kind to start from (modulo the kinds)
//   rest     the record
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/board/Model2IO.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantile;
using namespace vantile::model2;

namespace {

Model2IO cabinet(int kind) {
    Model2IO io;
    io.controls = {static_cast<Model2Controls::Kind>(kind % Model2Controls::kindCount), kind % 3 == 0};
    io.stick = {0.3, -0.7};
    io.gunAim = Model2IO::Aim{0.4, 0.6};
    io.inputs = {0x0FF0u, 0x0400u, 1};
    io.updateAnalog();
    io.write(8, 0x5A);
    io.write(0, 0x41);  // EEPROM selected, mid-command
    io.write(0, 0xE1);
    return io;
}

std::vector<uint8_t> save(const Model2IO& io) {
    StateWriter w;
    io.saveState(w);
    return w.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> out;
        for (int k = 0; k < Model2Controls::kindCount; ++k) {
            auto state = save(cabinet(k));
            state.insert(state.begin(), static_cast<uint8_t>(k));
            out.push_back(state);
        }
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Model2IO io = cabinet(data[0]);
    const auto before = save(io);
    StateReader r(data + 1, size - 1);
    if (!io.loadState(r)) {
        if (save(io) != before) std::abort();
        return 0;
    }
    const auto loaded = save(io);
    Model2IO again;
    StateReader r2(loaded);
    if (!again.loadState(r2) || save(again) != loaded) std::abort();
    for (int reg = -1; reg <= 16; ++reg) {
        (void)io.read(reg);
        io.write(reg, static_cast<uint8_t>(reg * 37));
    }
    io.updateAnalog();
    (void)io.ioBoardInputs();
    (void)io.virtuaCopGuns();
    return 0;
}
