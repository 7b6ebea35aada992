/*
 * Implements the C interface by pairing each chip with its host interface in one heap-allocated
 * handle and forwarding calls to the chip. Saving serialises the chip into a vector and copies it
 * out only if it fits. Loading tries the bytes on a scratch chip and touches the live one only
 * after they pass. The YM2610 and YM2612 timers and IRQ live in the interface, not the chip, so
 * reset and the YM2610 save and load handle them separately.
 */
#include "chips/fm/copfm.h"

#include "chips/fm/OPM.hpp"
#include "chips/fm/OPNBInterface.hpp"
#include "chips/fm/YM2610.hpp"

#include <cstring>
#include <memory>

using namespace vantile::opfm;

struct copfm_opm {
    FMInterface intf;
    YM2151 chip{intf};
};

// intf must stay declared before chip: the chip is constructed with a reference to it, and reverse
// destruction keeps intf alive until the chip is gone.
struct copfm_opnb {
    OPNBInterface intf;
    YM2610 chip{intf, 0x36};
};

// Uses the same interface type as the YM2610 for its timers and IRQ, but no copfm_opn2_ function
// sets a sample region.
struct copfm_opn2 {
    OPNBInterface intf;
    YM3438 chip{intf};
};

namespace {

// Also used by the load functions to learn the expected state size. The explicit move is needed
// because a member of a local is not moved on return by itself.
template <class Chip>
std::vector<uint8_t> serialise(Chip& chip) {
    vantile::StateWriter w;
    chip.save(w);
    return std::move(w.data);
}

// Copies everything or nothing: with 648 bytes of state and a capacity of 100 the buffer stays
// untouched and 648 is returned. A caller compares the result with its capacity to know whether
// the copy took place.
size_t copyOut(const std::vector<uint8_t>& bytes, uint8_t* buffer, size_t capacity) {
    if (buffer != nullptr && capacity >= bytes.size()) std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
}

// Shared by create and load, so the scratch chip is set up like a live one. The fidelity has to be
// set before updatePrescale().
std::unique_ptr<copfm_opnb> makeOPNB() {
    auto h = std::make_unique<copfm_opnb>();
    h->chip.setFidelity(2);
    h->chip.updatePrescale();
    h->chip.reset();
    return h;
}

// Adds 17 bytes: two 64-bit counters, lowest byte first on any host, then the IRQ byte. A counter
// of 144 becomes 0x90 and seven zeros; -1 becomes eight 0xFF bytes.
void appendTimers(std::vector<uint8_t>& out, const OPNBInterface& intf) {
    for (int t = 0; t < 2; ++t) {
        uint64_t v = static_cast<uint64_t>(intf.timer[t]);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    out.push_back(intf.irq);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// YM2151

copfm_opm* copfm_opm_create(void) {
    auto* h = new copfm_opm;
    h->chip.reset();
    return h;
}

void copfm_opm_destroy(copfm_opm* h) { delete h; }
void copfm_opm_reset(copfm_opm* h) { h->chip.reset(); }

void copfm_opm_write(copfm_opm* h, uint8_t address, uint8_t data) {
    h->chip.writeAddress(address);
    h->chip.writeData(data);
}

void copfm_opm_generate(copfm_opm* h, int32_t* out0, int32_t* out1) {
    YM2151::OutputData out{};
    h->chip.generate(&out, 1);
    *out0 = out[0];
    *out1 = out[1];
}

size_t copfm_opm_save(copfm_opm* h, uint8_t* buffer, size_t capacity) { return copyOut(serialise(h->chip), buffer, capacity); }

int copfm_opm_load(copfm_opm* h, const uint8_t* data, size_t size) {
    size_t expected = serialise(h->chip).size();
    if (data == nullptr || size != expected) return 0;
    // Restore into a scratch chip first: a blob with a field out of range leaves the
    // live chip untouched.
    auto scratch = std::make_unique<copfm_opm>();
    vantile::StateReader check(data, size);
    scratch->chip.load(check);
    if (!check.ok() || !scratch->chip.valid()) return 0;
    // A second reader is needed because the first has already advanced through the data.
    vantile::StateReader state(data, size);
    h->chip.load(state);
    return 1;
}

// ---------------------------------------------------------------------------
// YM2610

copfm_opnb* copfm_opnb_create(void) { return makeOPNB().release(); }
void copfm_opnb_destroy(copfm_opnb* h) { delete h; }

void copfm_opnb_reset(copfm_opnb* h) {
    // -1 marks a timer that is not running.
    h->intf.timer[0] = h->intf.timer[1] = -1;
    h->intf.irq = 0;
    h->chip.reset();
}

void copfm_opnb_set_rom(copfm_opnb* h, uint32_t region, const uint8_t* data, size_t size) { h->intf.setRegion(region, data, size); }
// Only the low two bits of the port count, so port 5 acts as port 1.
void copfm_opnb_write(copfm_opnb* h, uint32_t port, uint8_t data) { h->chip.write(port & 3, data); }
uint8_t copfm_opnb_read(copfm_opnb* h, uint32_t port) { return h->chip.read(port & 3); }

void copfm_opnb_generate(copfm_opnb* h, int32_t* out0, int32_t* out1, int32_t* ssg) {
    YM2610::OutputData out{};
    h->chip.generate(&out, 1);
    *out0 = out[0];
    *out1 = out[1];
    *ssg = out[2];
}

// The host moves the timers on itself; 144 cycles per generated sample keep them in step with the
// sound.
void copfm_opnb_clock_timers(copfm_opnb* h, uint32_t cycles) { h->intf.clockTimers(cycles); }
uint32_t copfm_opnb_next_timer(copfm_opnb* h) { return h->intf.nextTimer(); }
uint8_t copfm_opnb_irq(copfm_opnb* h) { return h->intf.irq; }

size_t copfm_opnb_save(copfm_opnb* h, uint8_t* buffer, size_t capacity) {
    std::vector<uint8_t> out = serialise(h->chip);
    appendTimers(out, h->intf);
    return copyOut(out, buffer, capacity);
}

int copfm_opnb_load(copfm_opnb* h, const uint8_t* data, size_t size) {
    size_t chipSize = serialise(h->chip).size();
    // 17 is two 8-byte counters plus the IRQ byte, so a 1142-byte blob holds 1125 bytes of chip
    // state. The exact match also keeps the reads past chipSize below within the data.
    if (data == nullptr || size != chipSize + 17) return 0;
    auto scratch = makeOPNB();
    // Limited to chipSize, so the trailing timer bytes are never offered as chip state.
    vantile::StateReader check(data, chipSize);
    scratch->chip.load(check);
    if (!check.ok() || !scratch->chip.valid()) return 0;

    vantile::StateReader state(data, chipSize);
    h->chip.load(state);
    for (int t = 0; t < 2; ++t) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[chipSize + 8 * t + i]) << (8 * i);
        // Any negative value becomes -1, the one form used for a stopped timer; 0 stays 0.
        h->intf.timer[t] = static_cast<int64_t>(v) < 0 ? -1 : static_cast<int64_t>(v);
    }
    // Any nonzero byte is stored as 1.
    h->intf.irq = data[chipSize + 16] != 0 ? 1 : 0;
    return 1;
}

// ---------------------------------------------------------------------------
// YM2612 / YM3438

copfm_opn2* copfm_opn2_create(void) {
    auto* h = new copfm_opn2;
    h->chip.reset();
    return h;
}

void copfm_opn2_destroy(copfm_opn2* h) { delete h; }

void copfm_opn2_reset(copfm_opn2* h) {
    h->intf.timer[0] = h->intf.timer[1] = -1;
    h->intf.irq = 0;
    h->chip.reset();
}

void copfm_opn2_write(copfm_opn2* h, uint32_t port, uint8_t data) { h->chip.write(port & 3, data); }
uint8_t copfm_opn2_read(copfm_opn2* h, uint32_t port) { return h->chip.read(port & 3); }

void copfm_opn2_generate(copfm_opn2* h, int32_t* out0, int32_t* out1) {
    YM3438::OutputData out{};
    h->chip.generate(&out, 1);
    *out0 = out[0];
    *out1 = out[1];
}

void copfm_opn2_clock_timers(copfm_opn2* h, uint32_t cycles) { h->intf.clockTimers(cycles); }

}  // extern "C"
