// Disc images of any shape through the auto-run: the catalogue must stay inside the
// sectors, and the commands are at most four runs and |cpm.
#include "systems/amstradcpc/CPCAutoRun.hpp"

#include <cstdlib>
#include <string>

using namespace vantile::cpc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    std::string title;
    if (size > 0) title.assign(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
    try {
        const DiskImage disk(file);
        const auto commands = CPCAutoRun::commands(disk, title);
        if (commands.empty() && !CPCAutoRun::catalogue(disk)) std::abort();
        if (commands.size() > 5) std::abort();
    } catch (const DiskError&) {
    }
    (void)CPCAutoRun::titleKeys(title);
    return 0;
}
