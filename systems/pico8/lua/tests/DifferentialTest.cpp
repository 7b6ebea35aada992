// Scripts whose numbers stay small integers behave as under Debian's lua5.2: both
// interpreters run each script of tests/scripts and their outputs must be equal.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using vantile::p8::lua::testing::Interp;

namespace {

// An unreadable path yields an empty string, which the test's ASSERT_FALSE turns into a failure.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Running from the script's own directory keeps the path out of the chunk name, so error positions
// match the bare file name given to Interp. Error output is merged in because it belongs to the
// comparison.
std::string runReference(const std::filesystem::path& script) {
#ifdef VANTILE_LUA52
    std::string cmd = "cd '" + script.parent_path().string() + "' && " VANTILE_LUA52 " '" +
                      script.filename().string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
#else
    (void)script;
    return {};
#endif
}

class Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(Differential, SameOutputAsLua52) {
#ifndef VANTILE_LUA52
    // The skip returns from the body at run time, but the rest must still compile, hence the empty
    // fallback in runReference.
    GTEST_SKIP() << "lua5.2 not installed (tools/install-deps.sh)";
#endif
    std::filesystem::path script = std::filesystem::path(VANTILE_P8LUA_TESTDATA) / GetParam();
    std::string code = readFile(script);
    ASSERT_FALSE(code.empty()) << script;
    std::string expected = runReference(script);
    Interp in;
    std::string name = "@" + script.filename().string();
    std::string actual = in.run(code, name.c_str());
    EXPECT_EQ(actual, expected);
}

// Scripts are listed by hand; one added to the directory runs only once it is named here.
INSTANTIATE_TEST_SUITE_P(Scripts, Differential,
                         ::testing::Values("strings.lua", "tables.lua", "functions.lua", "coroutines.lua",
                                           "collector.lua", "debug.lua"));

}  // namespace
