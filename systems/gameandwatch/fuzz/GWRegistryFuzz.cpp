// Battery memory made of arbitrary bytes: the registry reads what it can and writes it
// back as text that reads back the same. Seeded with kept values.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/gameandwatch/gwhost.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace vantile::gw;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        const std::string a = "2\tbest\t120\n1\tsound\ttrue\n3\tname\tplayer one\n";
        const std::string b = "0\tempty\t\n2\tlong_key_that_is_longer_than_thirty_one\t1\n";
        return std::vector<std::vector<uint8_t>>{{a.begin(), a.end()}, {b.begin(), b.end()}};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto host = std::make_unique<GameAndWatchHost>();
    host->gwhost_registry_load(data, size);
    const size_t length = host->gwhost_registry_save(nullptr, 0);
    std::string text(length, '\0');
    if (host->gwhost_registry_save(text.data(), text.size()) != length) std::abort();
    int type;
    host->gwlua_load_value("best", &type);
    host->gwlua_save_value("best", "1", 2);
    return 0;
}
