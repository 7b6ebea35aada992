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
#include <string>

#include "systems/pico8/lua/lauxlib.hpp"

using namespace vantile::p8::lua;

namespace {

// Measures the cartridge language's interpreter and its stow library, each benchmark on a Lua
// state of its own. makeState loads this workload once, which defines the global step, and runStep
// then calls it by name. A count hook adds to one shared total, from which the mixed benchmark and
// the count mode take their figures. The persist benchmarks start from makeGraph, which leaves the
// graph in the state's globals and hands its serialized bytes to the caller.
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

// Grows in whole thousands and is never reset, so a benchmark has to take the difference from its
// own starting value.
long long gInstructions = 0;

lua_State* makeState() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kWorkload) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "workload: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    // Set after the workload chunk has run, so loading it and defining step are not counted.
    lua_sethook(L, [](lua_State*, lua_Debug*) { gInstructions += 1000; }, LUA_MASKCOUNT, 1000);
    return L;
}

void runStep(lua_State* L) {
    lua_getglobal(L, "step");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "step: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    // Dropping the result keeps the stack level over any number of runs. It is 20661: 20100 from
    // summing 1 to 200, 141 characters in the 50 names (9 of two, 41 of three) and 420 from the
    // coroutine.
    lua_pop(L, 1);
}

void BM_Pico8InterpreterMixed(benchmark::State& state) {
    lua_State* L = makeState();
    for (int i = 0; i < 10; i++) runStep(L);
    // Read after the ten warm-up runs, so their instructions are left out of the reported rate.
    long long start = gInstructions;
    for (auto _ : state) runStep(L);
    state.SetItemsProcessed(gInstructions - start);
    state.SetLabel(vantile::bench::cpuModel());
    lua_close(L);
}
BENCHMARK(BM_Pico8InterpreterMixed)->Unit(benchmark::kMicrosecond);

// Persisting and unpersisting a graph of about 256 KiB (tables, strings, closures).
lua_State* makeGraph(std::string& stream) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Each node points back to the one before it, so nodes are shared between the array and the
    // chain; the first has no next because graph[0] is nil. The local n gives every closure a
    // captured variable of its own.
    const char* build = R"(
graph = {}
for i = 1, 2000 do
  local n = i
  graph[i] = {id = i, name = "node" .. i, next = graph[i - 1], get = function() return n end, data = {i, i * 2, i * 3}}
end
stream = stow.persist(graph)
)";
    if (luaL_loadstring(L, build) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "graph: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    lua_getglobal(L, "stream");
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    // Copied by length, since serialized data may contain zero bytes, and before the pop, while
    // the stack still keeps the Lua string alive.
    stream.assign(s, n);
    lua_pop(L, 1);
    return L;
}

void BM_Pico8Persist256K(benchmark::State& state) {
    std::string stream;
    lua_State* L = makeGraph(stream);
    for (auto _ : state) {
        lua_getglobal(L, "stow");
        lua_getfield(L, -1, "persist");
        lua_getglobal(L, "graph");
        lua_call(L, 1, 1);
        // The call consumed the function and its argument, which leaves the stow table and the
        // result to remove.
        lua_pop(L, 2);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetLabel(std::to_string(stream.size() / 1024) + " KiB stream");
    lua_close(L);
}
BENCHMARK(BM_Pico8Persist256K)->Unit(benchmark::kMillisecond);

void BM_Pico8Unpersist256K(benchmark::State& state) {
    std::string stream;
    lua_State* L = makeGraph(stream);
    for (auto _ : state) {
        lua_getglobal(L, "stow");
        lua_getfield(L, -1, "unpersist");
        lua_pushlstring(L, stream.data(), stream.size());
        lua_call(L, 1, 1);
        // The pop must come before the collection, or the rebuilt graph would still be reachable
        // from the stack. Collecting with the clock paused frees it outside the measurement and
        // keeps garbage from piling up across iterations.
        lua_pop(L, 2);
        state.PauseTiming();
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    lua_close(L);
}
BENCHMARK(BM_Pico8Unpersist256K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // This mode does no warm-up runs, so the printed total covers exactly the N runs, rounded down
    // to a thousand.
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
