// Damaged SMPC records: taken in the middle of an INTBACK with pad data to come, edited
// by the input. A refused record must leave the SMPC as it was; an accepted one must
// complete what is due, answer every register and take a command.
#include "systems/saturn/fuzz/RecordEdits.hpp"
#include "systems/saturn/scu/SMPC.hpp"

using namespace vantile;
using namespace vantile::saturn;

namespace {

struct Host : SMPCHost {
    bool fast = false;
    int64_t masterCycles() const override { return 1000; }
    bool pal() const override { return false; }
    bool fastClock() const override { return fast; }
    void setFastClock(bool f) override { fast = f; }
    int64_t nextVisibleEnd() const override { return 400000; }
    void systemReset() override {}
    void masterNMI() override {}
    void slaveReset(bool) override {}
    void stopSlave() override {}
    void soundReset(bool) override {}
    void raiseSystemManager() override {}
};

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = [] {
        static Host host;
        SMPC smpc(host);
        smpc.setClock(HostDate{2000, 2, 29, 3, 12, 0, 0});
        smpc.write(0x01, 1);
        smpc.write(0x03, 0x08);
        smpc.write(0x1F, 0x10);
        smpc.service(smpc.nextEvent());
        smpc.write(0x01, 0x81);
        smpc.write(0x79, 0x60);
        return fuzz::record(smpc);
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] { return fuzz::seedsFor(saved()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const std::vector<uint8_t> state = fuzz::edited(saved(), data, size);
    SMPC smpc(host);
    if (!fuzz::loadsOrStaysUnchanged(smpc, state)) return 0;
    for (int i = 0; i < 6 && smpc.nextEvent() != SMPC::none; ++i) smpc.service(smpc.nextEvent());
    for (uint32_t a = 0; a < 0x80; ++a) smpc.read(a);
    smpc.write(0x01, 0x80);
    smpc.write(0x1F, 0x10);
    smpc.service(smpc.nextEvent());
    return 0;
}
