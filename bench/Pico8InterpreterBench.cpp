// The PICO-8 cartridge language's interpreter on one core: a mixed workload (calls,
// table churn, string building, coroutines) with the collector running, reported in
// interpreter instructions per second (counted by a count hook every 1000).
// For callgrind: --count=mixed N runs the workload N times and prints the number of
// interpreter instructions; callgrind's total divided by it is the cost of one.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "systems/pico8/lua/lauxlib.hpp"

using namespace vantile::p8::lua;

namespace {

const char* const kWorkload = R"(
local function vec(x, y) return {x = x, y = y} end
local function add(a, b) return vec(a.x + b.x, a.y + b.y) end
function step()
  local acc = vec(0, 0)
  for i = 1, 200 do acc = add(acc, vec(i, -i)) end
  local parts = {}
  for i = 1, 50 do parts[#parts + 1] = "n" .. i end
  local s = table.concat(parts, ",")
  local n = 0
  for w in string.gmatch(s, "[^,]+") do n += #w end
  local co = coroutine.wrap(function() for i = 1, 20 do coroutine.yield(i * 2) end end)
  local sum = 0
  for i = 1, 20 do sum += co() end
  local t = {}
  for i = 1, 100 do t[i] = i \ 3 ^^ (i << 2) end
  for i = 100, 1, -1 do t[i] = nil end
  return acc.x + n + sum
end
)";

long long gInstructions = 0;

lua_State* makeState() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kWorkload) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "workload: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    lua_sethook(L, [](lua_State*, lua_Debug*) { gInstructions += 1000; }, LUA_MASKCOUNT, 1000);
    return L;
}

void runStep(lua_State* L) {
    lua_getglobal(L, "step");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "step: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    lua_pop(L, 1);
}

void BM_Pico8InterpreterMixed(benchmark::State& state) {
    lua_State* L = makeState();
    for (int i = 0; i < 10; i++) runStep(L);
    long long start = gInstructions;
    for (auto _ : state) runStep(L);
    state.SetItemsProcessed(gInstructions - start);
    state.SetLabel(vantile::bench::cpuModel());
    lua_close(L);
}
BENCHMARK(BM_Pico8InterpreterMixed)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--count=mixed") == 0) {
        lua_State* L = makeState();
        int n = std::atoi(argv[2]);
        for (int i = 0; i < n; i++) runStep(L);
        std::printf("interpreter instructions: %lld\n", gInstructions);
        lua_close(L);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
