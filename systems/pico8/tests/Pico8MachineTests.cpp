// Console memory, input, random numbers, stat, the picture, save states and the host
// functions, through the machine and the built-in function table.
#include "systems/pico8/Api.hpp"
#include "systems/pico8/Host.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <set>
#include <fstream>
#include <iterator>

using namespace vantile::p8;
using namespace vantile::p8::pico8;
using bindings::args;

namespace {

// Gives a 16.16 fixed-point value, so 2.5 becomes 0x28000. Going through int64_t and uint32_t lets
// addresses from 0x8000 up wrap to negative numbers: num(0x8000) has the raw value 0x80000000,
// which is -32768, while a direct cast from double to int32_t would be undefined there.
value num(double d) { return value::of_num(int32_t(uint32_t(int64_t(d * 65536)))); }
value str(const char* s) { return value::of_str(s); }

// A machine function by name, the boot cartridge's own (`__cartdata`, ...) too.
bindings::results call(vm& m, const std::string& name, args a = {}) {
    const auto& table = api::exported_api();
    // Looks the name up in the same table the interpreter side is given, so a test reaches the
    // bound function with its argument conversion and not just the vm method behind it.
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
    if (it == table.end() || !it->second) {
        // Records a failure without ending the test, since a helper that returns a value can't use
        // a fatal assertion.
        ADD_FAILURE() << name << " is not a machine function";
        return {};
    }
    return it->second(m, a);
}

std::vector<uint8_t> read_file(const char* path) {
    // Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
    // vector, not an error, so callers notice it by size or content.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The smallest cartridge these tests load: header, version and one line of code. That line matters
// too, because StatValues expects its comment text back from stat(130).
const std::string minimal = "pico-8 cartridge\nversion 8\n__lua__\n-- t\n";

}  // namespace

// Outside the anonymous namespace: the tests derive from it in a batch of test files.
struct Pico8Machine : ::testing::Test {
    vm m;
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // machine without a cartridge.
        ASSERT_TRUE(m.load(reinterpret_cast<const uint8_t*>(minimal.data()), minimal.size()));
        m.run();
    }
};

namespace {

// A program written in C++ in place of the interpreter: it writes its cartdata once.
struct cartdata_writer : script {
    // Held by reference, so the machine must outlive this program.
    vm& m;
    int frame = 0;
    explicit cartdata_writer(vm& v) : m(v) {}
    bool run_cart(const std::string&) override {
        // RAM is set up before the cartdata is opened, so that the opened block isn't wiped by the
        // initialisation.
        m.api_init_ram();
        m.api_cartdata(std::string("test_id"), true);
        return true;
    }
    std::optional<int> tick() override {
        // Writes on the third tick and no other, so the test can tell a single report from one
        // repeated each frame.
        if (++frame == 3) m.api_dset(fix_from_int(1), fix_from_int(42));
        m.private_end_render();
        // A value, even 0, means the frame ran. An empty optional would end the main loop, as the
        // failing program further down shows.
        return 0;
    }
};

std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

TEST_F(Pico8Machine, PeekPokeAndTheirConversions) {
    // A count of 0 gives no results at all, not one zero.
    EXPECT_TRUE(call(m, "peek", {num(0x5f4c), num(0)}).empty());
    // The count is capped: 9000 asked for, 8192 returned.
    EXPECT_EQ(call(m, "peek", {num(0), num(9000)}).size(), 8192u);
    call(m, "poke", {num(0x4300)});
    EXPECT_EQ(m.ram[0x4300], 0);
    // -1 is stored as 0xffff, hence two 0xff bytes, and peek2 must extend the sign to give -1 back
    // and not 65535.
    call(m, "poke2", {num(0x4300), num(-1)});
    EXPECT_EQ(m.ram[0x4300], 0xff);
    EXPECT_EQ(m.ram[0x4301], 0xff);
    EXPECT_EQ(call(m, "peek2", {num(0x4300)})[0].n, fix_from_int(-1));
    // This register keeps its low six bits when written through poke: 0xff & 0x3f is 0x3f.
    call(m, "poke", {num(0x5f4c), num(0xff)});
    EXPECT_EQ(m.ram[0x5f4c], 0x3f);
    // Source and destination overlap by two bytes. A plain forward byte copy would smear the first
    // value into 1, 1, 1, 1, so memcpy has to behave as if it read the whole source first.
    call(m, "poke", {num(0x4300), num(1), num(2), num(3), num(4)});
    call(m, "memcpy", {num(0x4301), num(0x4300), num(3)});
    EXPECT_EQ(std::vector<uint8_t>(m.ram.begin() + 0x4300, m.ram.begin() + 0x4304), (std::vector<uint8_t>{1, 1, 2, 3}));
    // poke4 stores the raw fixed-point word, so 1.0 is 0x10000 in memory.
    call(m, "poke4", {num(0x4310), num(1.0)});
    EXPECT_EQ(call(m, "peek4", {num(0x4310)})[0].n, 0x10000);
    // Numeric strings convert; other values read as 0; 2.9 is 2 and -2.5 is -3.
    m.ram[4096] = 77;
    EXPECT_EQ(call(m, "peek", {str("4096")})[0].n, fix_from_int(77));
    value table; table.k = value::table;
    EXPECT_EQ(call(m, "peek", {table})[0].n, fix_from_int(m.ram[0]));
    EXPECT_EQ(bindings::to_int({num(2.9)}, 0), 2);
    EXPECT_EQ(bindings::to_int({num(-2.5)}, 0), -3);
    // A third is truncated to 21845/65536, about 0.33333, and is printed with four decimals.
    EXPECT_EQ(bindings::to_text({num(1 / 3.0)}, 0), "0.3333");
    EXPECT_EQ(bindings::to_text({num(2)}, 0), "2");
    // An argument that was not passed and an explicit nil give different texts.
    EXPECT_EQ(bindings::to_text({}, 0), "[no value]");
    EXPECT_EQ(bindings::to_text({value::of_nil()}, 0), "[nil]");
}

TEST_F(Pico8Machine, AddressRedirectionAndCartdataMark) {
    m.ram[0x6000] = 11;
    m.ram[0x0000] = 22;
    // 0x5f54 redirects addresses from 0 and 0x5f55 those from 0x6000. The registers are set
    // straight in RAM here, so only the reads are under test. With both at 0x60, address 0 leads
    // to 0x6000 and reads 11.
    m.ram[0x5f54] = 0x60;
    m.ram[0x5f55] = 0x60;
    EXPECT_EQ(m.read8(0), 11);
    // The two redirections chain: address 0 goes to 0x6000, which 0x5f55 now sends back to 0x0000,
    // so both reads give 22.
    m.ram[0x5f55] = 0;
    EXPECT_EQ(m.read8(0), 22);
    EXPECT_EQ(m.read8(0x6000), 22);
    // 0x61 is not a page the register accepts, so address 0 is read unredirected.
    m.ram[0x5f54] = 0x61;
    m.ram[0x5f55] = 0x60;
    EXPECT_EQ(m.read8(0), 22);
    // Cleared first, so that the flag can only come from the poke into the cartdata area at 0x5e00
    // to 0x5eff.
    m.cartdata_dirty = false;
    call(m, "poke", {num(0x5e10), num(5)});
    EXPECT_TRUE(m.cartdata_dirty);
}

TEST_F(Pico8Machine, ReloadAndCstoreTakeUnsignedBoundedAddresses) {
    // Neighbouring bytes differ and the first one is 0x5a, so a copy that is shifted or left out
    // shows up against zeroed memory.
    for (int i = 0; i < 0x4300; ++i) m.game.rom[i] = uint8_t(i ^ 0x5a);
    // The source runs from 0x4200 to 0x43ff but the data ends at 0x42ff. The first 0x100 bytes
    // arrive, the last one at 0x80ff, and from 0x8100 on memory reads 0.
    call(m, "reload", {num(0x8000), num(0x4200), num(0x200)});
    EXPECT_EQ(m.ram[0x80ff], m.game.rom[0x42ff]);
    EXPECT_EQ(m.ram[0x8100], 0);
    // 0xff00 + 0x101 is 0x10001, one byte past the end of the 64 KiB. A length of 0x100 ends
    // exactly at the limit and is accepted below.
    EXPECT_THROW(call(m, "reload", {num(0xff00 - 65536), num(0), num(0x101)}), bindings::api_error);
    memory before = m.ram;
    // A nil given as the fourth argument differs from leaving it out: nothing is copied. The ROM
    // holds the test pattern by now, so a copy would change RAM.
    call(m, "reload", {num(0), num(0), num(0x100), value::of_nil()});
    EXPECT_EQ(m.ram, before);
    // A negative destination is address 0xff00 and up: the check refuses it past the end
    // and nothing lands before console memory.
    EXPECT_THROW(call(m, "reload", {num(-256), num(0), num(0x200)}), bindings::api_error);
    call(m, "reload", {num(-256), num(0), num(0x100)});
    EXPECT_EQ(m.ram[0xff00], m.game.rom[0]);
    // cstore writes back below the code area only.
    m.ram[0x10] = 0xee;
    call(m, "cstore", {num(0x10), num(0x10), num(1)});
    EXPECT_EQ(m.game.rom[0x10], 0xee);
    memory rom = m.game.rom;
    // -1 is address 0xffff, above the writable part of the ROM. The copy must neither land there
    // nor wrap round to address 0.
    call(m, "cstore", {num(-1), num(0), num(0x7fff)});
    EXPECT_EQ(m.game.rom, rom);
}

TEST_F(Pico8Machine, CartdataNumbers) {
    // Valid indices are 0 to 63, four bytes each, which fills 0x5e00 to 0x5eff. Indices outside
    // that range are ignored without an error.
    call(m, "dset", {num(64), num(1)});
    call(m, "dset", {num(-1), num(1)});
    for (int a = 0x5e00; a < 0x5f00; ++a) EXPECT_EQ(m.ram[a], 0);
    call(m, "dset", {num(63), num(2.5)});
    // The index is rounded down, so 63.9 reads slot 63.
    EXPECT_EQ(call(m, "dget", {num(63.9)})[0].n, int32_t(2.5 * 65536));
    EXPECT_EQ(call(m, "__cartdata", {})[0].b, false);
    // Stands in for data the host has kept. Opening an id copies these 256 bytes into RAM from
    // 0x5e00.
    m.cartdata.assign(256, 9);
    EXPECT_EQ(call(m, "__cartdata", {str("abc")})[0].b, true);
    EXPECT_EQ(m.ram[0x5e00], 9);
    // An explicit nil closes the cartdata and returns nothing, whereas the call without arguments
    // above returns false.
    EXPECT_TRUE(call(m, "__cartdata", {value::of_nil()}).empty());
    EXPECT_TRUE(m.cartdata_id.empty());
}

TEST_F(Pico8Machine, ButtonsRepeatAndMasking) {
    // Seen up once, then held from the first frame on.
    m.api_buttons();
    std::vector<int> frames;
    for (int f = 1; f <= 30; ++f) {
        // A press lasts for one poll, so a held button has to be reported again before each
        // api_buttons call.
        m.button(0, 4, 1);
        m.api_buttons();
        if (call(m, "btnp", {num(4)})[0].b) frames.push_back(f);
    }
    // The press itself counts, the first repeat comes 15 frames later and the following ones every
    // 4 frames: 1, 16, 20, 24, 28.
    EXPECT_EQ(frames, (std::vector<int>{1, 16, 20, 24, 28}));
    EXPECT_TRUE(call(m, "btn", {num(4), num(0)})[0].b);
    // Without arguments btn returns a bit field, one bit per button: button 4 gives 16.
    EXPECT_EQ(call(m, "btn", {})[0].n, fix_from_int(1 << 4));
    EXPECT_FALSE(call(m, "btn", {num(8)})[0].b);
    // Masking hides a button that is held until a poll has seen it released. The press right after
    // is therefore ignored, and the one after the release counts.
    m.api_mask_buttons();
    m.button(0, 4, 1);
    m.api_buttons();
    EXPECT_FALSE(call(m, "btn", {num(4)})[0].b);
    m.api_buttons();  // released
    m.button(0, 4, 1);
    m.api_buttons();
    EXPECT_TRUE(call(m, "btn", {num(4)})[0].b);
    // 255 in this register switches the repeat off, so 40 frames of holding give a single btnp.
    m.ram[0x5f5c] = 255;
    m.api_buttons();
    int count = 0;
    for (int f = 0; f < 40; ++f) {
        m.button(0, 1, 1);
        m.api_buttons();
        count += call(m, "btnp", {num(1)})[0].b;
    }
    EXPECT_EQ(count, 1);
}

TEST_F(Pico8Machine, RandomGenerator) {
    call(m, "srand", {num(0)});
    auto a = call(m, "__rnd", {num(100)})[0].n;
    // A raw seed of 0x80000000 must act like seed 0: the two differ in the top bit alone.
    call(m, "srand", {value::of_num(int32_t(0x80000000))});
    EXPECT_EQ(call(m, "__rnd", {num(100)})[0].n, a);
    // The generator keeps its eight bytes of state in console RAM. A range of 0 has to return 0
    // without advancing it, or the later numbers of a cartridge would shift.
    uint8_t state[8];
    std::memcpy(state, &m.ram[0x5f44], 8);
    EXPECT_EQ(call(m, "__rnd", {num(0)})[0].n, 0);
    EXPECT_EQ(std::memcmp(state, &m.ram[0x5f44], 8), 0);
    for (int i = 0; i < 200; ++i) {
        // Without an argument the range is 0 up to but not including 1, which is below 0x10000 in
        // raw form.
        int32_t r = call(m, "__rnd", {})[0].n;
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 0x10000);
    }
}

TEST_F(Pico8Machine, StatValues) {
    EXPECT_EQ(call(m, "stat", {num(46)})[0].n, call(m, "stat", {num(16)})[0].n);
    EXPECT_FALSE(call(m, "stat", {num(57)})[0].b);
    EXPECT_EQ(call(m, "stat", {num(-5)})[0].n, 0);
    EXPECT_EQ(call(m, "stat", {num(200)})[0].s, "pause");
    // The text of the minimal cartridge's comment line with its dashes removed and its leading
    // space kept.
    EXPECT_EQ(call(m, "stat", {num(130)})[0].s, " t");
    EXPECT_EQ(call(m, "stat", {num(64)})[0].k, value::nil);
    EXPECT_EQ(call(m, "__load", {str("x.p8")})[0].b, false);
}

TEST(Pico8Api, NamesAndSandboxMembership) {
    // Has to be changed along with the table when a machine function is added or removed.
    EXPECT_EQ(api::exported_api().size(), 62u);
    for (auto& [name, fn] : api::exported_api()) {
        EXPECT_TRUE(api::is_api(name)) << name;
        EXPECT_NE(fn, nullptr) << name;
    }
    // The sandbox list is wider than the function table: it also holds names that the boot program
    // or the Lua library provides.
    for (const char* n : {"add", "del", "all", "rnd", "pal", "cocreate", "yield", "flip", "menuitem", "tostr"})
        EXPECT_TRUE(api::is_api(n)) << n;
    for (const char* n : {"io", "os", "package", "debug", "require", "dofile", "loadstring", "__p8_loop", "stow"})
        EXPECT_FALSE(api::is_api(n)) << n;
    // The single-byte names from 0x80 to 0x99 are allowed. Both ends are tested, and the first
    // byte beyond them.
    EXPECT_TRUE(api::is_api("\x80"));
    EXPECT_TRUE(api::is_api("\x99"));
    EXPECT_FALSE(api::is_api("\x9a"));
}

TEST(Pico8Api, BootCartridgeGlobalsSplitIntoSandboxAndPrivate) {
    // Every global function the boot program defines is either one a cartridge may call
    // (in the sandbox list) or the boot program's own machinery (kept out of it).
    auto bytes = read_file(VANTILE_PICO8_BIOS);
    std::string bios(bytes.begin(), bytes.end());
    // A new private global function in the boot program has to be listed here, otherwise the loop
    // takes it for a public one and expects it in the sandbox.
    const std::set<std::string> own = {"_update_buttons", "create_sandbox", "persist", "unpersist", "__p8_run_cart",
                                       "__p8_tick", "__p8_enter_pause", "__p8_pause_menu", "__vt_persist",
                                       "__vt_unpersist", "__p8_reset_cartdata", "_set_mainloop_exists", "__p8_main_loop",
                                       "rnd_one_arg", "pal_args_1", "pal_args_2"};
    int found = 0;
    // Finds functions whose definition starts a line; indented and local ones don't match. The
    // search text is 10 characters long with its newline, so the name starts at p + 10 and ends at
    // the bracket.
    for (size_t p = bios.find("\nfunction "); p != std::string::npos; p = bios.find("\nfunction ", p + 1)) {
        size_t start = p + 10, end = bios.find('(', start);
        std::string name = bios.substr(start, end - start);
        ++found;
        if (own.count(name)) EXPECT_FALSE(api::is_api(name)) << name;
        else EXPECT_TRUE(api::is_api(name)) << name;
    }
    // Guards against an empty pass: if the boot program can't be read, the loop finds nothing and
    // checks nothing.
    EXPECT_GT(found, 30);
    for (const char* n : {"__p8_loop", "__p8_menu", "__p8_load_code", "__p8_paused", "stow"}) EXPECT_FALSE(api::is_api(n)) << n;
}

TEST(Pico8Api, BootCartridgeSandboxNamesAreAllKnown) {
    // Every public function the boot program defines reaches the sandbox.
    std::string bios(reinterpret_cast<const char*>(read_file(VANTILE_PICO8_BIOS).data()), read_file(VANTILE_PICO8_BIOS).size());
    for (const char* n : {"stop", "assert", "count", "add", "del", "deli", "all", "foreach", "rnd", "pal", "reset",
                          "cartdata", "dir", "flip", "holdframe", "_set_fps", "load", "menuitem"}) {
        EXPECT_NE(bios.find(std::string("function ") + n + "("), std::string::npos) << n;
        EXPECT_TRUE(api::is_api(n)) << n;
    }
    // Cartridge code is compiled as text only.
    EXPECT_NE(bios.find("__p8_load_code(code, \"=cart\", \"t\", env)"), std::string::npos);
}

TEST(Pico8Screen, ModesAndColours) {
    vm m;
    // Two pixels share a byte, the left one in the low four bits, and a row takes 64 bytes. Pixel
    // (x, y) gets colour (x + y) % 16.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; x += 2) m.front_screen[y * 64 + x / 2] = uint8_t((x + y) % 16 | ((x + 1 + y) % 16) << 4);
    // The display palette starts as the identity, so colours can be compared directly until an
    // entry is changed below.
    for (int i = 0; i < 16; ++i) m.front_registers[0x10 + i] = uint8_t(i);
    // Takes source coordinates: the expected colour is that of the source pixel which the screen
    // mode brings to an output position.
    auto pixel_of = [&](int sx, int sy) { return palette::argb[(sx + sy) % 16]; };
    std::vector<uint32_t> out(16384);
    m.front_registers[0x2c] = 0x85;
    m.render(out.data());
    // In this mode output (x, y) comes from source (y, 127 - x): output (0, 0) shows source (0,
    // 127), colour 127 % 16 = 15. The odd steps sample both halves of the packed bytes.
    for (int y = 0; y < 128; y += 17)
        for (int x = 0; x < 128; x += 13) EXPECT_EQ(out[y * 128 + x], pixel_of(y, 127 - x)) << x << "," << y;
    m.front_registers[0x2c] = 1;  // stretched horizontally
    m.render(out.data());
    // Each source column is shown twice: output column 9 comes from column 4, while the row stays
    // 5.
    EXPECT_EQ(out[5 * 128 + 9], pixel_of(4, 5));
    m.front_registers[0x2c] = 0;
    // Bit 0x80 selects the second set of 16 colours, so 0x8f is 16 + 15 = 31. Without it the low
    // four bits decide, and 0x1f gives 15.
    m.front_registers[0x10 + 3] = 0x8f;
    m.front_screen[0] = 3;
    m.render(out.data());
    EXPECT_EQ(out[0], palette::argb[31]);
    m.front_registers[0x10 + 3] = 0x1f;
    m.render(out.data());
    EXPECT_EQ(out[0], palette::argb[15]);
}

TEST(Pico8State, BlockLayoutAndRangeChecks) {
    state s;
    auto bytes = s.serialise();
    ASSERT_EQ(bytes.size(), state::block_size);
    ASSERT_TRUE(state::deserialise(bytes.data(), bytes.size(), nullptr));
    struct field { size_t offset; std::vector<uint8_t> value; const char* what; };
    // Each entry spoils one field of a valid block. Records of 4616 bytes start at 1192, and two
    // of them are tried, so a check on the first alone is not enough. Values are little-endian:
    // {0xdc, 0x02, 0, 0} is 0x2dc, or 732.
    const std::vector<field> bad = {
        {1192 + 148, {0xdc, 0x02, 0, 0}, "delay index 732"},
        {1192 + 4616 + 148, {0xff, 0xff, 0xff, 0xff}, "delay index -1"},
        {1192, {64, 0}, "sfx 64"},
        {1192 + 32, {8, 0}, "instrument 8"},
        {1192 + 64, {0xfe, 0xff}, "queued -2"},
        {1154, {64, 0}, "pattern 64"},
        {1192 + 76, {8}, "waveform 8"},
        {1192 + 108, {200}, "previous waveform 200"},
        {872, {0x01, 0x01, 0, 0}, "key_start 257"},
        {876, {0xff, 0xff, 0xff, 0xff}, "key_end -1"},
        {1192 + 8, {0, 0, 0, 0, 0, 0, 0xf8, 0x7f}, "offset NaN"},
        {1192 + 8, {0, 0, 0, 0, 0, 0, 0xf0, 0x7f - 0x10}, "offset 2^1008"},
        {1192 + 4616 + 16, {0, 0, 0, 0, 0, 0, 0xf0, 0xbf}, "time -1"},
        {1176, {0, 0, 0, 0, 0, 0, 0x00, 0xc0}, "music offset -2"},
    };
    for (auto& f : bad) {
        // A new copy for each case, so that just one field is wrong and the refusal can't come
        // from an earlier case.
        auto b = bytes;
        std::copy(f.value.begin(), f.value.end(), b.begin() + f.offset);
        std::string why;
        EXPECT_FALSE(state::deserialise(b.data(), b.size(), &why)) << f.what;
        EXPECT_FALSE(why.empty()) << f.what;
    }
}

TEST(Pico8Host, TicksSamplesAndButtons) {
    auto* h = pico8host_open(reinterpret_cast<const uint8_t*>(minimal.data()), minimal.size(), 1234);
    ASSERT_NE(h, nullptr);
    int16_t buf[400];
    // There is no sound before the first tick.
    EXPECT_EQ(pico8host_audio(h, buf, 400), 0u);
    size_t total = 0;
    std::vector<size_t> counts;
    for (int i = 0; i < 60; ++i) {
        pico8host_tick(h);
        counts.push_back(pico8host_audio(h, buf, 400));
        total += counts.back();
    }
    // 22050 samples over 60 ticks is 367.5 each, so ticks alternate between 367 and 368 and the
    // total is exact after a second. The buffer of 400 holds either.
    EXPECT_EQ(total, 22050u);
    EXPECT_EQ(counts[0], 367u);
    EXPECT_EQ(counts[1], 368u);
    // No tick came in between, yet samples are still returned: reading doesn't use them up, and
    // the result is cut to the number asked for.
    EXPECT_EQ(pico8host_audio(h, buf, 100), 100u);
    EXPECT_EQ(pico8host_tick(h), 0);  // no program: the main loop has ended
    pico8host_buttons(h, 8, 0xff);
    pico8host_close(h);
    pico8host_close(nullptr);
    EXPECT_EQ(pico8host_open(reinterpret_cast<const uint8_t*>("garbage"), 7, 1), nullptr);
    // Begins like a PNG file but leaves the signature at the fifth byte, so opening it has to
    // fail.
    const uint8_t png_start[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_EQ(pico8host_open(png_start, sizeof png_start, 1), nullptr);
}

TEST(Pico8Host, AHostOpenedWhereOneClosedStartsAsNew) {
    // A closed host's storage goes to the next one opened: that one must start exactly as
    // one opened on fresh storage, while two hosts open at once never share.
    auto demo = read_file(VANTILE_PICO8_DEMO);
    auto run = [](pico8host* h, std::vector<uint32_t>& picture, std::vector<int16_t>& samples) {
        // Music is started by hand, so that the samples compared depend on sound state and not on
        // silence.
        pico8host_machine(h)->api_music(0, 0, 0);
        int16_t buf[400];
        for (int i = 0; i < 20; ++i) {
            pico8host_tick(h);
            const size_t n = pico8host_audio(h, buf, 400);
            samples.insert(samples.end(), buf, buf + n);
        }
        picture.assign(16384, 0);
        pico8host_render(h, picture.data());
    };
    auto* first = pico8host_open(demo.data(), demo.size(), 3);
    ASSERT_NE(first, nullptr);
    std::vector<uint32_t> p1, p2, p3;
    std::vector<int16_t> s1, s2, s3;
    run(first, p1, s1);
    // Leaves marks in RAM and in the boot program before closing. If the next host took over any
    // of it, the comparisons below would differ.
    pico8host_machine(first)->ram.fill(0x5A);
    pico8host_machine(first)->bios.code = "changed";
    pico8host_close(first);
    auto* reused = pico8host_open(demo.data(), demo.size(), 3);
    // Opened while the other host is still open, so it can't be given the same storage.
    auto* fresh = pico8host_open(demo.data(), demo.size(), 3);
    ASSERT_NE(reused, nullptr);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(reused, fresh);
    EXPECT_EQ(pico8host_machine(reused)->bios.code, pico8host_machine(fresh)->bios.code);
    EXPECT_EQ(pico8host_machine(reused)->bios.rom, pico8host_machine(fresh)->bios.rom);
    EXPECT_FALSE(pico8host_machine(fresh)->bios.code.empty());
    run(reused, p2, s2);
    run(fresh, p3, s3);
    EXPECT_EQ(pico8host_machine(reused)->ram, pico8host_machine(fresh)->ram);
    EXPECT_EQ(p2, p3);
    EXPECT_EQ(s2, s3);
    // Compares with the run made before the storage was dirtied as well, so two equally wrong
    // hosts wouldn't pass.
    EXPECT_EQ(p1, p3);
    EXPECT_EQ(s1, s3);
    pico8host_close(reused);
    pico8host_close(fresh);
}

TEST(Pico8Host, CartdataReachesTheHostOnce) {
    pico8host_set_script_factory([](vm& v) { return std::make_unique<cartdata_writer>(v); });
    auto* h = pico8host_open(reinterpret_cast<const uint8_t*>(minimal.data()), minimal.size(), 1);
    // The factory is global and is used at opening. Clearing it straight away keeps the program
    // out of hosts that later tests open; this host keeps the one it has.
    pico8host_set_script_factory(nullptr);
    ASSERT_NE(h, nullptr);
    uint8_t data[256];
    int reports = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(pico8host_tick(h), 1);
        size_t n = pico8host_battery_changed(h, data, sizeof data);
        if (n) {
            ++reports;
            EXPECT_EQ(n, 256u);
            // Slot 1 starts at byte 4, and 42 is stored as 0x002a0000 in little-endian order, 00
            // 00 2a 00, so the 42 is at byte 4 + 2.
            EXPECT_EQ(data[6], 42);  // dset(1, 42): the integer part's low byte
        }
        // Asking takes the report: a second call in the same tick has nothing to give.
        EXPECT_EQ(pico8host_battery_changed(h, data, sizeof data), 0u);
    }
    EXPECT_EQ(reports, 1);
    pico8host_close(h);
}

TEST(Pico8Host, StatesAreAuthenticatedAndRefusedWhole) {
    pico8host_set_state_key(key.data(), key.size());
    auto demo = read_file(VANTILE_PICO8_DEMO);
    auto* h = pico8host_open(demo.data(), demo.size(), 7);
    ASSERT_NE(h, nullptr);
    vm& m = *pico8host_machine(h);
    m.api_music(0, 0, 0);
    for (int i = 0; i < 30; ++i) pico8host_tick(h);
    uint8_t* buf = nullptr;
    size_t n = pico8host_save_state(h, &buf);
    ASSERT_GT(n, 159065u);
    std::vector<uint8_t> state(buf, buf + n);
    // The caller owns the saved buffer and returns it through the host, so it is copied first.
    pico8host_free(buf);
    auto run = [&](int frames) {
        std::vector<int16_t> samples;
        std::vector<uint32_t> picture(16384);
        for (int i = 0; i < frames; ++i) {
            // The test draws the frames itself, since no interpreter runs the cartridge here.
            // Ending the render before the tick hands over each finished picture.
            m.api_cls(uint8_t(i));
            m.api_circ(64, 64, i % 40, std::nullopt, true);
            m.private_end_render();
            pico8host_tick(h);
            int16_t s[400];
            size_t c = pico8host_audio(h, s, 400);
            samples.insert(samples.end(), s, s + c);
        }
        pico8host_render(h, picture.data());
        return std::make_pair(samples, picture);
    };
    auto first = run(300);
    // Loading goes back to the moment of saving, in the middle of the music. The same 300 frames
    // must then give the same samples and picture.
    ASSERT_EQ(pico8host_load_state(h, state.data(), state.size()), 1);
    auto second = run(300);
    EXPECT_EQ(first, second);
    // Wrong tag, truncation, a changed field with a recomputed tag: refused, play goes on.
    auto tampered = state;
    tampered[100] ^= 1;
    EXPECT_EQ(pico8host_load_state(h, tampered.data(), tampered.size()), 0);
    EXPECT_NE(pico8host_last_error().find("authentication"), std::string::npos);
    EXPECT_EQ(pico8host_load_state(h, state.data(), state.size() - 1), 0);
    EXPECT_EQ(pico8host_load_state(h, state.data(), 8), 0);
    std::vector<uint8_t> other = {9, 9, 9};
    pico8host_set_state_key(other.data(), other.size());
    EXPECT_EQ(pico8host_load_state(h, state.data(), state.size()), 0);
    // The right key is put back, because the key belongs to the whole process and not to one host.
    pico8host_set_state_key(key.data(), key.size());
    memory before = m.ram;
    // From here the machine is called directly, without the host's tag check, so its own checks
    // have to refuse the data. These 159065 bytes are the fixed part without the length fields
    // that follow.
    EXPECT_EQ(m.load_state(state.data(), 159065), false);
    // Drops the 41 bytes at the end of a host state, then turns the first length field into
    // 0xffffffff, far more than the data holds.
    auto bad_len = std::vector<uint8_t>(state.begin(), state.end() - 32 - 9);
    bad_len[159065] = 0xff; bad_len[159066] = 0xff; bad_len[159067] = 0xff; bad_len[159068] = 0xff;
    EXPECT_FALSE(m.load_state(bad_len.data(), bad_len.size()));
    auto bad_delay = std::vector<uint8_t>(state.begin(), state.end() - 32 - 9);
    // 65544 is where the sound block starts and 1192 + 148 the first record's delay index. Setting
    // its second byte to 0x10 makes the index at least 4096, while 732 is already refused.
    bad_delay[65544 + 1192 + 148 + 1] = 0x10;
    std::string why;
    EXPECT_FALSE(m.load_state(bad_delay.data(), bad_delay.size(), &why));
    EXPECT_NE(why.find("echo"), std::string::npos);
    // Refused data must leave the machine as it was, so everything is checked before anything is
    // replaced.
    EXPECT_EQ(m.ram, before);
    EXPECT_EQ(pico8host_tick(h), 0);
    pico8host_close(h);
}

TEST_F(Pico8Machine, InstructionBudgetYieldsOrStopsCodeThatCannotYield) {
    using action = vm::budget_action;
    // The main coroutine yields at 300,000 instructions; outside its frame functions the
    // buttons still advance.
    int calls = 0;
    // The first poll sees the button up and the second sees it pressed. The third press is left
    // unpolled, so the count of 2 below can only come from the poll made when the budget runs out.
    m.api_buttons();
    m.button(0, 2, 1);
    m.api_buttons();
    m.button(0, 2, 1);
    action a = action::run_on;
    while ((a = m.count_instructions(true, true, false)) == action::run_on) ++calls;
    EXPECT_EQ(a, action::yield_frame);
    // Each call accounts for 1000 instructions: 299 go on, and the 300th reaches 300,000 and
    // yields.
    EXPECT_EQ(calls, 299);
    EXPECT_EQ(m.st.button_frames[2], 2);
    // A finaliser, a sort comparator or a menu callback (no yield possible) runs on to
    // ten budgets, then gets an error.
    for (bool main : {false, true}) {
        // A step starts a new budget, so both rounds count from 0.
        m.step();
        EXPECT_EQ(m.instructions, 0);
        calls = 0;
        while ((a = m.count_instructions(main, false, true)) == action::run_on) ++calls;
        EXPECT_EQ(a, action::raise_error);
        // Ten budgets are 3,000,000 instructions: 2999 calls go on and the 3000th raises the
        // error, in the main coroutine and outside it alike.
        EXPECT_EQ(calls, 2999);
    }
}

namespace {
// A program whose frame fails on its third tick (an error in the cartridge).
struct failing : script {
    int n = 0;
    bool run_cart(const std::string&) override { return true; }
    std::optional<int> tick() override {
        // An empty result reports the error; the 0 below means the frame went well.
        if (++n == 3) return std::nullopt;
        return 0;
    }
};
}  // namespace

TEST(Pico8Host, AnErrorEndsTheMainLoopWhileTheHostTicksOn) {
    pico8host_set_script_factory([](vm&) { return std::make_unique<failing>(); });
    auto* h = pico8host_open(reinterpret_cast<const uint8_t*>(minimal.data()), minimal.size(), 1);
    pico8host_set_script_factory(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pico8host_tick(h), 1);
    EXPECT_EQ(pico8host_tick(h), 1);
    EXPECT_EQ(pico8host_tick(h), 0);
    int16_t s[400];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pico8host_tick(h), 0);
        // The host still produces a tick's worth of sound, 367 or 368 samples, after the program
        // has ended.
        EXPECT_GE(pico8host_audio(h, s, 400), 367u);
    }
    pico8host_close(h);
}

namespace {
struct traced : script {
    // Points to a log owned by the test, which can read it after the host and this program are
    // gone.
    std::vector<std::string>* log;
    explicit traced(std::vector<std::string>* l) : log(l) {}
    bool run_cart(const std::string&) override { return true; }
    std::optional<int> tick() override { log->push_back("tick"); return 0; }
    void debug_calls(bool on) override { log->push_back(on ? "calls on" : "calls off"); }
    void debug_trace() override { log->push_back("trace"); }
};
}  // namespace

TEST(Pico8Host, DiagnosticSwitchesReachTheInterpreterOnTheirTick) {
    auto& sw = host_switches::get();
    // A copy, not a reference: the switches are shared by the whole process and are put back after
    // the run.
    auto saved = sw;
    sw.calls_frame = 2;
    sw.trace_frame = 3;
    std::string path = testing::TempDir() + "/pico8-ram.bin";
    sw.ram_frame = 1;
    sw.ram_path = path;
    // Static, so that the lambda can use it without a capture. It outlives one run of the test and
    // is therefore cleared next.
    static std::vector<std::string> log;
    log.clear();
    pico8host_set_script_factory([](vm&) { return std::make_unique<traced>(&log); });
    auto* h = pico8host_open(reinterpret_cast<const uint8_t*>(minimal.data()), minimal.size(), 1);
    pico8host_set_script_factory(nullptr);
    for (int i = 0; i < 4; ++i) pico8host_tick(h);
    pico8host_close(h);
    sw = saved;
    // Call logging surrounds the second tick, on before it and off after it, while the trace comes
    // after the third tick.
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "calls on", "tick", "calls off", "tick", "trace", "tick"}));
    EXPECT_EQ(read_file(path.c_str()).size(), 65536u);
    std::remove(path.c_str());
}

TEST_F(Pico8Machine, StateLayout) {
    m.ram[0x1234] = 0xab;
    m.st.music.pattern = 7;
    m.front_screen[5] = 0xcd;
    m.front_registers[70] = 0xef;
    m.game.rom[0x4321] = 0x99;
    m.paused = true;
    m.frames = 0x0102030405060708ull;
    m.cartdata_id = "abc";
    m.cartdata.assign(256, 0x44);
    // The order is 8 bytes of signature, RAM, the sound block at 65544, the picture at 85200, its
    // registers, the ROM at 93520, the pause flag, the frame count, then three length-prefixed
    // strings.
    auto s = *m.save_state();
    EXPECT_EQ(std::string(s.begin(), s.begin() + 8), "VTPICO81");
    EXPECT_EQ(s[8 + 0x1234], 0xab);
    EXPECT_EQ(s[65544 + 1154], 7);
    EXPECT_EQ(s[85200 + 5], 0xcd);
    // The 128 registers start at 85200 + 8192 = 93392, so register 70 is at 93462, which is 93456
    // + 6.
    EXPECT_EQ(s[93456 + 6], 0xef);
    EXPECT_EQ(s[93520 + 0x4321], 0x99);
    EXPECT_EQ(s[159056], 1);
    // The frame count is little-endian: its lowest byte, 8, comes first and its highest, 1, is the
    // last of the eight.
    EXPECT_EQ(s[159057], 0x08);
    EXPECT_EQ(s[159064], 0x01);
    EXPECT_EQ(s[159065], 3);
    EXPECT_EQ(std::string(s.begin() + 159069, s.begin() + 159072), "abc");
    EXPECT_EQ(s[159072], 0x00);
    EXPECT_EQ(s[159073], 0x01);  // 256 bytes of cartdata
    // Fixed part, then length and text of the id, length and bytes of the cartdata, and the zero
    // length of the interpreter's string, as no interpreter is attached.
    EXPECT_EQ(s.size(), 159065u + 4 + 3 + 4 + 256 + 4);
    // This machine has no cartridge loaded: the state carries the ROM itself.
    vm other;
    ASSERT_TRUE(other.load_state(s.data(), s.size()));
    EXPECT_EQ(other.ram, m.ram);
    EXPECT_EQ(other.frames, m.frames);
    EXPECT_EQ(other.cartdata_id, "abc");
    EXPECT_EQ(other.game.rom[0x4321], 0x99);
    // Extra bytes after the interpreter's string are ignored; an interpreter string
    // without an interpreter to take it is refused.
    auto longer = s;
    longer.insert(longer.end(), 5, 0);
    EXPECT_TRUE(other.load_state(longer.data(), longer.size()));
    auto with_lua = s;
    // The last four bytes are the length of the interpreter's string. Making it 1 and adding a
    // byte gives a well-formed state that still can't be taken here.
    with_lua[with_lua.size() - 4] = 1;
    with_lua.push_back('x');
    EXPECT_FALSE(other.load_state(with_lua.data(), with_lua.size()));
}

TEST(Pico8Api, EveryConsoleNameIsInTheSandbox) {
    // The console's whole name list, less the frame loop's own two entries.
    const char* names[] = {
        "assert", "getmetatable", "next", "ipairs", "pairs", "rawequal", "rawlen", "rawget", "rawset", "setmetatable",
        "type", "pack", "unpack", "select", "inext", "reset", "load", "print", "max", "min", "mid", "ceil", "flr",
        "cos", "sin", "atan2", "sqrt", "abs", "sgn", "band", "bor", "bxor", "bnot", "shl", "shr", "lshr", "rotl",
        "rotr", "tostr", "tonum", "srand", "rnd", "ord", "chr", "split", "run", "reload", "cstore", "dget", "dset",
        "peek", "peek2", "peek4", "poke", "poke2", "poke4", "memcpy", "memset", "stat", "printh", "extcmd", "btn",
        "btnp", "cursor", "camera", "circ", "circfill", "clip", "cls", "color", "fillp", "fget", "fset", "line", "map",
        "mget", "mset", "oval", "ovalfill", "pal", "palt", "pget", "pset", "rect", "rectfill", "serial", "sget", "sset",
        "spr", "sspr", "music", "sfx", "time", "tline", "_map_display", "cocreate", "coresume", "costatus", "yield",
        "trace", "stop", "count", "add", "sub", "foreach", "all", "del", "deli", "t", "cartdata", "save", "info",
        "abort", "folder", "resume", "reboot", "dir", "ls", "flip", "holdframe", "mapdraw", "menuitem", "_set_fps"};
    // Checks one direction: a console name missing from the sandbox fails, while an extra name in
    // the sandbox goes unnoticed here.
    for (const char* n : names) EXPECT_TRUE(api::is_api(n)) << n;
}
