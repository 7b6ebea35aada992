// The host functions. A state is the machine's bytes, the host's frame and running
// flag, then an HMAC-SHA-256 of all of them under the install's key: a state from
// elsewhere never reaches the interpreter, whose part of it rebuilds program code.
#include "systems/pico8/Host.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// One opened cartridge: the machine plus what the host keeps between calls. Button masks and mouse
// values stay in force until the caller replaces them, and audio holds the samples of the latest
// tick. Of these host fields only frame and running travel in a save state.
struct pico8host {
    vantile::p8::pico8::vm vm;
    uint32_t buttons[8] = {};
    int32_t mouse_x = 0, mouse_y = 0, mouse_buttons = 0;
    uint64_t frame = 0;
    int16_t audio[400] = {};
    uint64_t audio_count = 0;
    uint8_t running = 1;

    // A host is a quarter of a megabyte, past what the allocator keeps in its pools: the
    // block of the last one closed is kept for the next one opened, rather than mapped
    // afresh (every page faulting in again) for each cartridge.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        // The exchange takes the block out in one atomic step, so two opens at once cannot be
        // given the same memory.
        if (void* block = spare().exchange(nullptr)) return block;
        return ::operator new(size, std::nothrow);
    }
    static void operator delete(void* block) noexcept {
        void* none = nullptr;
        // The block is kept only if the slot is empty, so at most one is held back; any further
        // one goes to the global allocator.
        if (block && !spare().compare_exchange_strong(none, block)) ::operator delete(block);
    }
    // The language calls this form when the constructor throws inside a nothrow new.
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

private:
    static std::atomic<void*>& spare() {
        static std::atomic<void*> block{nullptr};
        return block;
    }
};

namespace vantile::p8 {
namespace {
script_factory& factory() {
    static script_factory f;
    return f;
}
std::vector<uint8_t>& state_key() {
    static std::vector<uint8_t> k;
    return k;
}
std::string& last_error() {
    static std::string e;
    return e;
}
// Writes the 32-byte HMAC of data to out. False means that no key is set or the HMAC failed, and
// callers must then neither write nor accept a state.
bool tag(const uint8_t* data, size_t size, uint8_t out[32]) {
    const auto& key = state_key();
    if (key.empty()) return false;
    unsigned int len = 0;
    return HMAC(EVP_sha256(), key.data(), int(key.size()), data, size, out, &len) && len == 32;
}
}  // namespace

void pico8host_set_script_factory(script_factory f) { factory() = std::move(f); }
void pico8host_set_state_key(const uint8_t* key, size_t size) { state_key().assign(key, key + size); }
const std::string& pico8host_last_error() { return last_error(); }
pico8::vm* pico8host_machine(pico8host* h) { return h ? &h->vm : nullptr; }

host_switches& host_switches::get() {
    // The lambda runs on the first call only. Text that is not a number becomes 0, which leaves a
    // switch off because the tick tests for values above 0.
    static host_switches s = [] {
        host_switches v;
        if (const char* c = std::getenv("PICO8_CALLS")) v.calls_frame = std::atol(c);
        if (const char* t = std::getenv("PICO8_TRACE")) v.trace_frame = std::atol(t);
        if (const char* r = std::getenv("PICO8_RAM")) {
            v.ram_frame = std::atol(r);
            // With "120:/tmp/a:b" atol stops at the first colon and gives 120, and the path is
            // "/tmp/a:b". Without a colon the path stays empty and nothing is dumped.
            if (const char* colon = std::strchr(r, ':')) v.ram_path = colon + 1;
        }
        return v;
    }();
    return s;
}
}  // namespace vantile::p8

using namespace vantile::p8;

pico8host* pico8host_open(const uint8_t* bytes, size_t size, uint32_t seed) {
    auto* h = new (std::nothrow) pico8host();
    if (!h) return nullptr;
    if (!bytes || !h->vm.load(bytes, size)) {
        delete h;
        return nullptr;
    }
    // Read at every open, so a reset dumps to the path set now.
    if (const char* dump = std::getenv("PICO8_DUMP_CODE"); dump && *dump) {
        if (FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(h->vm.game.code.data(), 1, h->vm.game.code.size(), f);
            std::fclose(f);
        }
    }
    // Must precede run(): the machine's constructor has already seeded once from the default, and
    // api_init_ram seeds again from this value.
    h->vm.seed = seed;
    // The runner may keep a reference to the machine, as lua_script does, so the host must stay at
    // one address for its whole life.
    if (factory()) h->vm.runner = factory()(h->vm);
    h->vm.run();
    return h;
}

void pico8host_close(pico8host* h) { delete h; }

void pico8host_set_battery(pico8host* h, const uint8_t* bytes, size_t size) {
    if (!h) return;
    // Null bytes empty the battery. The data reaches memory only when api_cartdata is called with
    // an id, and only if it is 256 bytes long.
    h->vm.cartdata.assign(bytes, bytes + (bytes ? size : 0));
}

void pico8host_buttons(pico8host* h, uint32_t player, uint32_t mask) {
    if (h && player < 8) h->buttons[player] = mask;
}

void pico8host_mouse(pico8host* h, int32_t x, int32_t y, int32_t buttons) {
    if (!h) return;
    h->mouse_x = x;
    h->mouse_y = y;
    h->mouse_buttons = buttons;
}

int pico8host_tick(pico8host* h) {
    if (!h) return 0;
    // A mask of 0x21 presses buttons 0 and 5. Each tick adds one count per held button, which
    // api_buttons clears when it samples them.
    for (int p = 0; p < 8; ++p)
        for (int b = 0; b < 8; ++b)
            if ((h->buttons[p] >> b) & 1) h->vm.button(p, b, 1);
    h->vm.mouse(h->mouse_x, h->mouse_y, h->mouse_buttons);
    const auto& sw = host_switches::get();
    const uint64_t next = h->frame + 1;  // the tick about to run, counted from 1
    const bool trace_calls = sw.calls_frame > 0 && uint64_t(sw.calls_frame) == next && h->vm.runner;
    if (trace_calls) h->vm.runner->debug_calls(true);
    // Once a step returns 0 the machine is not stepped again, though audio and the frame count go
    // on, until a loaded state sets running.
    if (h->running) h->running = uint8_t(h->vm.step());
    if (trace_calls) h->vm.runner->debug_calls(false);
    if (sw.trace_frame > 0 && uint64_t(sw.trace_frame) == next && h->vm.runner) h->vm.runner->debug_trace();
    // Subtracting two rounded-down totals keeps rounding from building up: frame 0 gives 367
    // samples, frame 1 gives 735 - 367 = 368, and 60 ticks give exactly 22050.
    uint64_t n = (h->frame + 1) * 22050 / 60 - h->frame * 22050 / 60;
    h->audio_count = n;
    h->vm.get_audio(h->audio, int(n));
    h->frame += 1;
    if (sw.ram_frame > 0 && uint64_t(sw.ram_frame) == h->frame && !sw.ram_path.empty()) {
        if (FILE* f = std::fopen(sw.ram_path.c_str(), "wb")) {
            std::fwrite(h->vm.ram.data(), 1, h->vm.ram.size(), f);
            std::fclose(f);
        }
    }
    return h->running;
}

void pico8host_render(pico8host* h, uint32_t* pixels) {
    if (h && pixels) h->vm.render(pixels);
}

size_t pico8host_audio(pico8host* h, int16_t* samples, size_t capacity) {
    if (!h || !samples) return 0;
    // Reading does not consume the samples: a second call before the next tick returns the same
    // ones.
    size_t n = std::min<size_t>(h->audio_count, capacity);
    std::memcpy(samples, h->audio, n * sizeof(int16_t));
    return n;
}

size_t pico8host_battery_changed(pico8host* h, uint8_t* bytes, size_t capacity) {
    if (!h) return 0;
    bool changed = h->vm.cartdata_changed;
    // Cleared even when bytes is null, so a change is reported to one call only.
    h->vm.cartdata_changed = false;
    if (!changed || !bytes) return 0;
    size_t n = std::min(h->vm.cartdata.size(), capacity);
    std::memcpy(bytes, h->vm.cartdata.data(), n);
    return n;
}

// Returns the size of a malloc'd buffer that the caller releases with pico8host_free, or 0 on
// failure with out left untouched.
size_t pico8host_save_state(pico8host* h, uint8_t** out) {
    if (!h || !out) return 0;
    auto machine = h->vm.save_state();
    if (!machine) return 0;
    std::vector<uint8_t>& s = *machine;
    // Lowest byte first: frame 300 is stored as 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i) s.push_back(uint8_t(h->frame >> (8 * i)));
    s.push_back(h->running);
    uint8_t mac[32];
    if (!tag(s.data(), s.size(), mac)) return 0;
    s.insert(s.end(), mac, mac + 32);
    auto* buffer = static_cast<uint8_t*>(std::malloc(s.size()));
    if (!buffer) return 0;
    std::memcpy(buffer, s.data(), s.size());
    *out = buffer;
    return s.size();
}

int pico8host_load_state(pico8host* h, const uint8_t* bytes, size_t size) {
    last_error().clear();
    if (!h || !bytes) return 0;
    // Nine bytes of frame and running flag plus the tag make 41, the least that keeps the
    // subtractions below from wrapping.
    if (size < 9 + state_tag_size) {
        last_error() = "The save state is too short to be a PICO-8 state.";
        return 0;
    }
    size_t body = size - state_tag_size;
    uint8_t mac[32];
    if (!tag(bytes, body, mac)) {
        last_error() = "No key to check save states with is set, so the state was not loaded.";
        return 0;
    }
    if (CRYPTO_memcmp(mac, bytes + body, 32) != 0) {
        last_error() = "The save state was not made by this installation (its authentication failed).";
        return 0;
    }
    std::string why;
    // The host's own fields change only after the machine has accepted its part. In a 141-byte
    // state that part is bytes 0 to 99, the frame is 100 to 107, running is 108 and the tag
    // follows.
    if (!h->vm.load_state(bytes, body - 9, &why)) {
        last_error() = why.empty() ? "The save state does not fit this machine." : why;
        return 0;
    }
    uint64_t frame = 0;
    for (int i = 0; i < 8; ++i) frame |= uint64_t(bytes[body - 9 + i]) << (8 * i);
    h->frame = frame;
    h->running = bytes[body - 1] ? 1 : 0;
    // The samples held belong to the tick before the load, so none are offered until the next one.
    h->audio_count = 0;
    return 1;
}

void pico8host_free(void* p) { std::free(p); }
