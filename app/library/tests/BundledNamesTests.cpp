/*
 * Computes the checksums the demo ROM may be listed under and looks them up in the shipped NES
 * name table, so a rebuilt demo with a stale table fails.
 */
#include "app/library/Fingerprints.hpp"
#include "app/library/NameTable.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::library;

// The name tables shipped with the program name the project's own demo games.
TEST(BundledNames, NameTheNESDemo) {
#ifndef VANTILE_NES_DEMO
    GTEST_SKIP() << "built without the NES demo";
#else
    auto demo = platform::readFile(VANTILE_NES_DEMO);
    ASSERT_TRUE(demo) << VANTILE_NES_DEMO;
    NameTable::setResourceFolder(std::filesystem::path(VANTILE_SOURCE_DIR) / "app/library/names");
    auto table = NameTable::forSystem("nes");
    ASSERT_TRUE(table);
    std::optional<std::string> name;
    // Several checksums can be candidates for one file; the first one found in the table gives the
    // name.
    for (uint32_t crc : Fingerprints::candidates("nes", *demo))
        if (auto it = table->byCRC.find(crc); it != table->byCRC.end() && !name) name = it->second;
    EXPECT_EQ(name, "Vantile NES Demo (World)") << "the demo changed: update app/library/names/nes.tsv";
#endif
}
