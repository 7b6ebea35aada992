// Arbitrary bytes loaded as the event scheduler's state record: a refused record leaves
// the scheduler as it was; an accepted one saves to a record that loads back to itself,
// and dispatching it empties the queue in time order without moving the clock back.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/EventScheduler.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

std::vector<uint8_t> save(const EventScheduler& s) {
    StateWriter w;
    s.saveState(w);
    return w.data;
}

EventScheduler busy() {
    using ID = EventScheduler::EventID;
    EventScheduler s;
    s.schedule(ID::halfline, 31.7778);
    s.schedule(ID::i2s, 40);
    s.schedule(ID::tomPIT, 40);
    s.schedule(ID::uart, 1000);
    s.dispatchNext();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{save(EventScheduler{}), save(busy())};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EventScheduler s = busy();
    const auto before = save(s);
    StateReader r(data, size);
    if (!s.loadState(r)) {
        if (save(s) != before) std::abort();
        return 0;
    }
    const auto loaded = save(s);
    EventScheduler again;
    StateReader r2(loaded);
    if (!again.loadState(r2) || save(again) != loaded) std::abort();
    double last = s.nowUs();
    int dispatched = 0;
    while (s.dispatchNext()) {
        if (!(s.nowUs() >= last) || !std::isfinite(s.nowUs()) || ++dispatched > EventScheduler::eventCount)
            std::abort();
        last = s.nowUs();
    }
    return 0;
}
