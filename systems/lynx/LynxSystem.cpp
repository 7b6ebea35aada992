/*
 * Builds a Lynx machine from a game image and boot ROM, resets it, and writes or reads its state
 * record. The constructor tells the image kind from its first bytes and makes the devices in an
 * order where later ones can use earlier ones. Each device keeps a reference to the system, and
 * through it they share the clock and interrupt words, the boot address and the handlers table
 * that gives every address its device. Saving and loading go through the same sections in the same
 * fixed order, so a change to one side needs the same change on the other. A refused load can
 * leave the machine partly overwritten.
 */
#include "systems/lynx/LynxSystem.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"
#include "systems/lynx/LynxHost.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vantile::lynx {

// LYNX_LOG is looked up once, at the first call, so setting it later in the run changes nothing.
void lynx_log(int severity, const char* format, ...) {
    static const bool on = std::getenv("LYNX_LOG") != nullptr;
    if (!on) return;
    std::fprintf(stderr, "lynx[%d]: ", severity);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// ---- Cartridge ---------------------------------------------------------------------

bool LynxCart::pageLayout(uint32_t pageSize, uint32_t& mask, uint32_t& shift, uint32_t& counterMask) {
    // A bank is 256 pages, so mask is 256 * pageSize - 1: pages of 512 bytes give 0x1FFFF, a
    // 131072-byte bank, with the page number shifted by 9. Size 0 is an absent bank. A refused
    // size leaves the three outputs unwritten, so the caller has to set them itself.
    switch (pageSize) {
    case 0: mask = 0, shift = 0, counterMask = 0; return true;
    case 256: mask = 0xFFFF, shift = 8, counterMask = 0xFF; return true;
    case 512: mask = 0x1FFFF, shift = 9, counterMask = 0x1FF; return true;
    case 1024: mask = 0x3FFFF, shift = 10, counterMask = 0x3FF; return true;
    case 2048: mask = 0x7FFFF, shift = 11, counterMask = 0x7FF; return true;
    default: return false;
    }
}

namespace {
// When a state is loaded, mask + 1 becomes an allocation size and a read length, so only the masks
// of the page-size table are let through.
bool maskIsPageSize(uint32_t mask) {
    return mask == 0 || mask == 0xFFFF || mask == 0x1FFFF || mask == 0x3FFFF || mask == 0x7FFFF;
}
// Header texts have a fixed width and need no terminator: reading ends at the first zero or after
// n bytes.
std::string fixedText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}
}  // namespace

LynxCart::LynxCart(LynxSystem& system, const uint8_t* bytes, uint32_t size) : system_(system) {
    uint32_t page0 = 0, page1 = 0, headerLength = 0;
    if (!bytes || size == 0) {
        name_ = manufacturer_ = "<No cart loaded>";
    } else {
        crc_ = Checksums::crc32(std::span<const uint8_t>(bytes, size));
        // Copied into zeroed storage, so an image shorter than 64 bytes reads as zeros past its
        // end.
        uint8_t h[64] = {};
        std::memcpy(h, bytes, size < 64 ? size : 64);
        const uint32_t version = h[8] | h[9] << 8;
        if (std::memcmp(h, "LYNX", 4) != 0 || version != 1) {
            lynx_log(3, "Invalid cart (no header?) - Guessing a ROM layout...\n");
            // A made-up header stands in for the missing one, with rotation, alternate banks and
            // EEPROM type all zero, and the image is read from its first byte.
            std::memset(h, 0, sizeof h);
            std::memcpy(h + 10, "NO HEADER", 9);
            std::memcpy(h + 42, "LYNX", 4);
            // The whole image is taken as bank 0: 131072 bytes >> 8 gives a page size of 512,
            // which covers exactly that many bytes. A result outside the page table, such as 390
            // from 100000 bytes, is refused below.
            page0 = size >> 8;
        } else {
            page0 = h[4] | h[5] << 8;
            page1 = h[6] | h[7] << 8;
            headerLength = 64;
            // With this pair of texts the first 64 bytes count as bank data too, so the copy
            // starts at offset 0.
            if (fixedText(h + 10, 32) == "NO HEADER" && fixedText(h + 42, 16) == "HANDY") headerLength = 0;
        }
        name_ = fixedText(h + 10, 32);
        manufacturer_ = fixedText(h + 42, 16);
        rotation_ = h[58] < 3 ? h[58] : 0;
        alternate_ = h[59] & 1;
        eepromType_ = h[60];
    }
    // A page size the cartridge cannot have leaves that bank absent.
    if (!pageLayout(page0, mask0_, shift0_, counterMask0_)) {
        lynx_log(3, "Invalid cart (bank0 size).\n");
        validLayout_ = false;
        page0 = 0;
        // The refused call set none of the outputs; page size 0 gives them the values of an absent
        // bank.
        pageLayout(0, mask0_, shift0_, counterMask0_);
    }
    if (!pageLayout(page1, mask1_, shift1_, counterMask1_)) {
        lynx_log(3, "Invalid cart (bank1 size).\n");
        validLayout_ = false;
        page1 = 0;
        pageLayout(0, mask1_, shift1_, counterMask1_);
    }
    // Banks 2 and 3 are the alternates of 0 and 1 and take their sizes.
    const uint32_t masks[4] = {mask0_, mask1_, mask0_, mask1_};
    // Storage is one more than the mask, so an absent bank still has one 0xFF byte. Whatever the
    // image does not fill also stays 0xFF.
    for (int b = 0; b < 4; ++b) banks_[size_t(b)].assign(size_t(masks[b]) + 1, 0xFF);
    // Held to size, so that size - at below cannot wrap when the image is shorter than its header.
    uint32_t at = headerLength < size ? headerLength : size;
    const int count = alternate_ ? 4 : 2;
    for (int b = 0; b < count; ++b) {
        const uint32_t n = std::min<uint32_t>(size - at, masks[b] + 1);
        // An absent bank has mask 0, which makes n at most 1; it is passed over without moving at,
        // so the next bank starts at the right byte.
        if (n > 1 || masks[b] > 0) {
            if (n) std::memcpy(banks_[size_t(b)].data(), bytes + at, n);
            at += n;
        }
    }
    if (size) system_.gCPUBootAddress = 0;
    // Without a second ROM bank, its place is taken by 64 KiB of writable RAM in 256-byte pages.
    // cartRAM_ is what makes saveState put that bank's contents in the record.
    if (page1 == 0) {
        banks_[1].assign(65536, 0xFF);
        mask1_ = 0xFFFF, shift1_ = 8, counterMask1_ = 0xFF;
        writeEnable1_ = 1;
        cartRAM_ = 1;
    }
}

// Only the addressing state is cleared. The bank contents, cartridge RAM included, and the
// selected bank outlive a reset.
void LynxCart::reset() { counter_ = shifter_ = addrData_ = strobe_ = 0; }

// While the strobe is high the page offset is held at 0, and its rising edge moves one address bit
// into the page number, highest bit first. With shifter_ 0x81 and addrData_ 1 the result is 0x03,
// the old top bit being dropped.
void LynxCart::cartAddressStrobe(bool strobe) {
    strobe_ = strobe;
    if (strobe) {
        counter_ = 0;
        // The last level is kept in the system, so repeated writes of a high strobe shift only
        // once.
        if (!system_.previousStrobe) shifter_ = ((shifter_ << 1) & 0xFE) | (addrData_ ? 1 : 0);
    }
    system_.previousStrobe = strobe;
}

// The page number sits above the offset within the page. With 512-byte pages, shifter_ 3 and
// counter_ 0x205 give (0x005 + 0x600) = 0x605.
uint32_t LynxCart::address(int bank) const {
    if (bank == 0) return ((counter_ & counterMask0_) + (shifter_ << shift0_)) & mask0_;
    return ((counter_ & counterMask1_) + (shifter_ << shift1_)) & mask1_;
}

// The low bit of which picks the layout and the full value picks the storage, so banks 2 and 3 are
// addressed like 0 and 1.
uint8_t LynxCart::readAt(int which) {
    const uint8_t v = banks_[size_t(which)][address(which & 1)];
    advance();
    return v;
}

// advance() runs even when the bank is write-protected and the byte is dropped, so the address
// sequence is the same either way.
void LynxCart::writeAt(int which, uint8_t d) {
    if ((which & 1) ? writeEnable1_ : writeEnable0_) banks_[size_t(which)][address(which & 1)] = d;
    advance();
}

// Takes the address directly, without the shifter and counter, so looking at a byte does not move
// the cartridge's own position.
uint8_t LynxCart::peek(uint32_t a) { return bank_ ? banks_[1][a & mask1_] : banks_[0][a & mask0_]; }
void LynxCart::poke(uint32_t a, uint8_t d) {
    if (bank_ && writeEnable1_) banks_[1][a & mask1_] = d;
    else if (!bank_ && writeEnable0_) banks_[0][a & mask0_] = d;
}

// ROM contents are left out, as the system's record carries the game's CRC instead; only cartridge
// RAM is written, preceded by its mask so the reader knows its length.
bool LynxCart::saveState(StateWriter& w) {
    bool ok = putTag(w, "LynxCart::ContextSave");
    for (uint32_t v : {counter_, shifter_, addrData_, strobe_, shift0_, counterMask0_, shift1_, counterMask1_, bank_,
                       writeEnable0_, writeEnable1_, cartRAM_})
        ok &= putWord(w, v);
    if (cartRAM_) {
        ok &= putWord(w, mask1_);
        ok &= putBytes(w, banks_[1].data(), mask1_ + 1);
    }
    return ok;
}

bool LynxCart::loadState(StateReader& r) {
    if (!getTag(r, "LynxCart::ContextSave")) return false;
    uint32_t w[12];
    for (uint32_t& v : w)
        if (!getWord(r, v)) return false;
    // The shifts and counter masks must be a pair of the page-size table.
    auto layoutOK = [](uint32_t shift, uint32_t cmask) {
        // Either an absent bank or a matching pair: shift 9 goes only with counter mask 0x1FF.
        return (shift == 0 && cmask == 0) || (shift >= 8 && shift <= 11 && cmask == (1u << shift) - 1);
    };
    if (!layoutOK(w[4], w[5]) || !layoutOK(w[6], w[7])) return false;
    // The counter keeps 11 bits, enough for the largest page of 2048 bytes, and the page number
    // keeps 8.
    counter_ = w[0] & 0x7FF, shifter_ = w[1] & 0xFF, addrData_ = w[2] ? 1 : 0, strobe_ = w[3] ? 1 : 0;
    shift0_ = w[4], counterMask0_ = w[5], shift1_ = w[6], counterMask1_ = w[7], bank_ = w[8];
    writeEnable0_ = w[9] ? 1 : 0, writeEnable1_ = w[10] ? 1 : 0;
    const uint32_t ramFlag = w[11] ? 1 : 0;
    if (ramFlag) {
        uint32_t mask;
        if (!getWord(r, mask) || !maskIsPageSize(mask) || mask == 0) return false;
        // Read into a buffer of its own, so a record that ends early leaves the present bank
        // contents in place.
        std::vector<uint8_t> bytes(size_t(mask) + 1);
        if (!getBytes(r, bytes.data(), mask + 1)) return false;
        banks_[1] = std::move(bytes);
        // Bank 3 is addressed through mask1_ as well, so its length has to follow the new mask.
        banks_[3].resize(size_t(mask) + 1, 0xFF);
        mask1_ = mask;
    }
    cartRAM_ = ramFlag;
    return true;
}

// The LYS2 layout carries the contents of both banks, which replace the loaded cartridge's, hence
// the names that mark a restored image. Its thirteen words also hold the rotation and the bank
// masks, but not the write enables or the cartridge RAM flag, which keep their present values.
bool LynxCart::loadOlderState(StateReader& r) {
    name_ = "<** IMAGE **>";
    manufacturer_ = "<** RESTORED **>";
    if (!getTag(r, "LynxCart::ContextSave")) return false;
    uint32_t w[13];
    for (uint32_t& v : w)
        if (!getWord(r, v)) return false;
    // rotation, loader, counter, shifter, data, strobe, shift0, cmask0, shift1, cmask1, bank, mask0, mask1
    if (!maskIsPageSize(w[11]) || !maskIsPageSize(w[12])) return false;
    // Both masks are checked before this point because they size the buffers; the banks are
    // replaced only once every check has passed.
    std::vector<uint8_t> b0(size_t(w[11]) + 1), b1(size_t(w[12]) + 1);
    if (!getBytes(r, b0.data(), uint32_t(b0.size())) || !getBytes(r, b1.data(), uint32_t(b1.size()))) return false;
    auto layoutOK = [](uint32_t shift, uint32_t cmask) {
        return (shift == 0 && cmask == 0) || (shift >= 8 && shift <= 11 && cmask == (1u << shift) - 1);
    };
    if (!layoutOK(w[6], w[7]) || !layoutOK(w[8], w[9])) return false;
    rotation_ = w[0] < 3 ? w[0] : 0, loaderWord_ = w[1];
    counter_ = w[2] & 0x7FF, shifter_ = w[3] & 0xFF, addrData_ = w[4] ? 1 : 0, strobe_ = w[5] ? 1 : 0;
    shift0_ = w[6], counterMask0_ = w[7], shift1_ = w[8], counterMask1_ = w[9], bank_ = w[10];
    mask0_ = w[11], mask1_ = w[12];
    banks_[0] = std::move(b0);
    banks_[1] = std::move(b1);
    // The alternate banks are not in this record, so they become blank at the new sizes.
    banks_[2].assign(banks_[0].size(), 0xFF);
    banks_[3].assign(banks_[1].size(), 0xFF);
    return true;
}

// ---- RAM ---------------------------------------------------------------------------

LynxRAM::LynxRAM(LynxSystem& system, const uint8_t* bytes, uint32_t size) : system_(system), programSize_(size) {
    if (size && bytes) {
        program_.assign(bytes, bytes + size);
        programCRC_ = Checksums::crc32(std::span<const uint8_t>(bytes, size));
        if (size < 10 || std::memcmp(bytes + 6, "BS93", 4) != 0) lynx_log(3, "Invalid Cart (incorrect header)\n");
    } else {
        programSize_ = 0;
    }
    reset();
}

// Puts the program back from the kept copy, so changes the running program made to itself are
// undone. Fewer than 10 bytes cannot hold the header, and RAM is then filled with 0xFF and the
// boot address left alone.
void LynxRAM::reset() {
    if (programSize_ < 10) {
        std::memset(ram, 0xFF, sizeof ram);
        return;
    }
    const uint32_t load = uint32_t(program_[2]) << 8 | program_[3];
    const uint32_t length = uint32_t(program_[4]) << 8 | program_[5];
    // Load address and length are stored high byte first. The 10-byte header is copied as well, so
    // it lands just below the load address: load 0x0200 gives L = 0x01F6, with the code after the
    // header at 0x0200. The mask wraps a load address below 10 to the top of memory.
    const uint32_t L = (load - 10) & 0xFFFF;
    const uint32_t n = std::min(programSize_, length);
    std::memset(ram, 0, sizeof ram);
    // The copy ends at the top of the 64 KiB and does not wrap round to address 0.
    const uint32_t room = 65536 - L;
    std::memcpy(ram + L, program_.data(), std::min(n, room));
    // Execution starts at the header itself; LynxSystem::reset moves this into the processor's PC.
    system_.gCPUBootAddress = L;
}

bool LynxRAM::saveState(StateWriter& w) {
    bool ok = putTag(w, "LynxRAM::ContextSave");
    return putBytes(w, ram, 65536) && ok;
}

bool LynxRAM::loadState(StateReader& r) {
    // The program is kept: a state is only ever of this same game, and a reset after a load
    // (or after a refused load, which reads back the state taken first) restarts it.
    return getTag(r, "LynxRAM::ContextSave") && getBytes(r, ram, 65536);
}

// ---- Boot ROM ----------------------------------------------------------------------

void LynxBootROM::placeholder() {
    // A loop at 0xFE00 that every vector points to; an invalid ROM never runs.
    rom_.fill(0);
    rom_[0] = 0x80;  // BRA *
    rom_[1] = 0xFE;
    // The three vectors at 0xFFFA to 0xFFFF each hold 0xFE00, low byte first.
    for (int v = 0x1FA; v < 0x200; v += 2) rom_[size_t(v)] = 0x00, rom_[size_t(v) + 1] = 0xFE;
}

LynxBootROM::LynxBootROM(LynxSystem& system, const std::string& romfile, bool useEmu) : system_(system) {
    placeholder();
    if (useEmu) {
        valid_ = 0;
        return;
    }
    LynxFile* f = romfile.empty() ? nullptr : lynxfile_open(system_.host, romfile.c_str());
    // Anything but a full 512 bytes makes the ROM invalid, whatever the checksum below says.
    if (!f || lynxfile_read(f, rom_.data(), 512) != 512) valid_ = 0;
    lynxfile_close(f);
    const uint32_t c = Checksums::crc32(std::span<const uint8_t>(rom_.data(), rom_.size()));
    if (c != expectedCRC) {
        lynx_log(3, "Invalid BIOS detected - CRC: 0x%08x (expected 0x%08x)\n", c, expectedCRC);
        valid_ = 0;
    }
    if (valid_) {
        lynx_log(1, "BIOS loaded: %s\n", romfile.c_str());
        return;
    }
    lynx_log(3, "Failed to load BIOS - Using internal fallback...\n");
    // The failed read or the refused image may have overwritten the loop and vectors, so they are
    // laid down again.
    placeholder();
}

// Used for LYS2 snapshots only; the LYS3 record has no boot ROM section.
bool LynxBootROM::loadState(StateReader& r) {
    return getTag(r, "LynxBootROM::ContextSave") && getBytes(r, rom_.data(), 512);
}

// ---- Memory map --------------------------------------------------------------------

namespace {
// Whole ranges of the map alike: one entry, then doubling copies of what is filled (a
// store per address, each checked, is much of building a machine under the sanitizers),
// and no coverage hooks in the fuzz build. Not inlined: the coverage hooks would come
// back with the caller's.
VANTILE_NO_COVERAGE void fillHandlers(LynxDevice** handlers, uint32_t first, uint32_t last, LynxDevice* device) {
    LynxDevice** range = handlers + first;
    const size_t count = size_t(last - first) + 1;
    range[0] = device;
    // The last copy is trimmed to what remains: for the 504 entries of 0xFE00 to 0xFFF7 the filled
    // part doubles up to 256, then 248 more are copied.
    for (size_t done = 1; done < count;) {
        const size_t n = std::min(done, count - done);
        std::memcpy(range + done, range, n * sizeof(LynxDevice*));
        done += n;
    }
}
}  // namespace

// Stores the devices' raw pointers, so RAM, Suzy, Mikey and the boot ROM must already exist.
// 0xFFF8 lies outside every mapped range and stays RAM.
LynxMemMap::LynxMemMap(LynxSystem& system) : system_(system) {
    fillHandlers(system_.handlers.data(), 0, uint32_t(system_.handlers.size() - 1), system_.ram.get());
    map(0xFC00, 0xFCFF, system_.suzy.get());
    map(0xFD00, 0xFDFF, system_.mikey.get());
    map(0xFE00, 0xFFF7, system_.rom.get());
    map(0xFFFA, 0xFFFF, system_.rom.get());
    system_.handlers[0xFFF9] = this;
}

void LynxMemMap::map(uint32_t first, uint32_t last, LynxDevice* device) {
    fillHandlers(system_.handlers.data(), first, last, device);
}

// The flags are set to a value that is neither 0 nor 1, so the poke that follows sees a change in
// all four and maps every device in. With the flags left alone, a device already marked as mapped
// would stay hidden behind the RAM just filled in.
void LynxMemMap::reset() {
    fillHandlers(system_.handlers.data(), 0, uint32_t(system_.handlers.size() - 1), system_.ram.get());
    system_.handlers[0xFFF9] = this;
    mikey_ = suzy_ = rom_ = vectors_ = 0xFFFFFFFF;
    poke(0xFFF9, 0);
}

// A set bit takes a device out and shows the RAM beneath, while the flag holds 1 as long as the
// device is in. Writing 0x0C gives RAM at the boot ROM and vector ranges and leaves Suzy and Mikey
// visible.
void LynxMemMap::poke(uint32_t, uint8_t data) {
    auto set = [&](uint32_t& flag, uint32_t bit, uint32_t first, uint32_t last, LynxDevice* device) {
        const uint32_t now = (data & bit) ? 0 : 1;
        // Ranges whose flag does not change are not refilled, which saves rewriting the table on a
        // repeated value.
        if (now == flag) return;
        flag = now;
        map(first, last, now ? device : system_.ram.get());
    };
    set(suzy_, 1, 0xFC00, 0xFCFF, system_.suzy.get());
    set(mikey_, 2, 0xFD00, 0xFDFF, system_.mikey.get());
    set(rom_, 4, 0xFE00, 0xFFF7, system_.rom.get());
    set(vectors_, 8, 0xFFFA, 0xFFFF, system_.rom.get());
}

// The inverse of poke: with only the boot ROM switched out it returns 4. The upper four bits read
// as 0.
uint8_t LynxMemMap::peek(uint32_t) {
    return uint8_t((suzy_ ? 0 : 1) | (mikey_ ? 0 : 2) | (rom_ ? 0 : 4) | (vectors_ ? 0 : 8));
}

bool LynxMemMap::saveState(StateWriter& w) {
    bool ok = putTag(w, "LynxMemMap::ContextSave");
    for (uint32_t v : {mikey_, suzy_, rom_, vectors_}) ok &= putWord(w, v);
    return ok;
}

// The saved flags alone would not change the handlers table. They are turned into the register's
// value, made unknown again and written back through poke, so that flags and table agree; any
// nonzero saved flag counts as mapped in.
bool LynxMemMap::loadState(StateReader& r) {
    reset();
    if (!getTag(r, "LynxMemMap::ContextSave")) return false;
    if (!getWord(r, mikey_) || !getWord(r, suzy_) || !getWord(r, rom_) || !getWord(r, vectors_)) return false;
    const uint8_t value = peek(0xFFF9);
    mikey_ = suzy_ = rom_ = vectors_ = 0xFFFFFFFF;
    poke(0xFFF9, value);
    return true;
}

// ---- System ------------------------------------------------------------------------

namespace {
// A few blocks of machines gone; never destroyed, as machines held in statics may go after it.
struct SpareSystems {
    static constexpr size_t kept = 2;
    std::mutex mutex;
    void* blocks[kept] = {};
    size_t count = 0;
};
SpareSystems& spareSystems() {
    static auto* spare = new SpareSystems;
    return *spare;
}
}  // namespace

// Hands back a kept block when there is one, the last returned first. It still holds the former
// machine's bytes, so a member the constructor does not set has no dependable value. Any other
// size, such as a derived class's, goes to the global allocator.
void* LynxSystem::operator new(size_t size) {
    if (size == sizeof(LynxSystem)) {
        SpareSystems& spare = spareSystems();
        std::lock_guard lock(spare.mutex);
        if (spare.count) return spare.blocks[--spare.count];
    }
    return ::operator new(size);
}

// Runs after the destructor, so only raw storage is kept. At most two blocks wait here, and
// further ones are released.
void LynxSystem::operator delete(void* storage, size_t size) noexcept {
    if (storage && size == sizeof(LynxSystem)) {
        SpareSystems& spare = spareSystems();
        std::lock_guard lock(spare.mutex);
        if (spare.count < SpareSystems::kept) {
            spare.blocks[spare.count++] = storage;
            return;
        }
    }
    ::operator delete(storage);
}

LynxSystem::LynxSystem(LynxHost* h, const uint8_t* bytes, uint32_t size, const std::string& romfile, bool useEmu)
    : host(h) {
    if (!bytes) size = 0;
    if (size) {
        // Zero-filled, so the comparisons below also hold for images shorter than 10 bytes.
        uint8_t head[10] = {};
        std::memcpy(head, bytes, size < 10 ? size : 10);
        if (std::memcmp(head + 6, "BS93", 4) == 0) imageType = ramProgram;
        else if (std::memcmp(head, "LYNX", 4) == 0) imageType = cartridge;
        else if (std::memcmp(head, "LYS2", 4) == 0) imageType = oldSnapshot;
        else {
            imageType = rawImage;
            if (size == 131072 || size == 262144 || size == 524288)
                lynx_log(3, "Invalid Cart (type). but 128/256/512k size -> set to RAW and try to load raw rom image\n");
            else
                lynx_log(3, "Invalid Cart (type). -> set to RAW and try to load raw rom image\n");
        }
    }
    rom = std::make_unique<LynxBootROM>(*this, romfile, useEmu);
    // A raw image also goes to the cartridge, which guesses its layout from the size. An old
    // snapshot gives its bytes to neither the cartridge nor RAM.
    const bool cartBytes = imageType == cartridge || imageType == rawImage;
    cart = std::make_unique<LynxCart>(*this, cartBytes ? bytes : nullptr, cartBytes ? size : 0);
    ram = std::make_unique<LynxRAM>(*this, imageType == ramProgram ? bytes : nullptr, imageType == ramProgram ? size : 0);
    mikey = std::make_unique<MikeyChip>(*this);
    suzy = std::make_unique<SuzyChip>(*this);
    // Comes after RAM, boot ROM, Mikey and Suzy, whose pointers it puts into the handlers table.
    memMap = std::make_unique<LynxMemMap>(*this);
    cpu = std::make_unique<LynxCPU>(*this);
    gSystemNMI = gSystemIRQ = gSystemCPUSleep = gSystemCPUSleep_Saved = 0;
    reset();
    // The type byte comes from the cartridge header, so this needs the cart; the reset above runs
    // while eeprom is still null and passes over it.
    eeprom = eepromOfType(cart->eepromType());
}

// The boot address is cleared first because ram->reset() sets it again for a RAM program. The
// EEPROM, when present, is reset with the other devices.
void LynxSystem::reset() {
    gSystemCycleCount = gLastRunCycleCount = gNextTimerEvent = gCPUBootAddress = gBreakpointHit = gSingleStepMode = 0;
    gSingleStepModeSprites = gSystemIRQ = gSystemNMI = gSystemCPUSleep = gSystemHalt = 0;
    gThrottleLastTimerCount = gThrottleNextCycleCheckpoint = gTimerCount = gAudioBufferPointer = 0;
    gAudioLastUpdateCycle = 0;
    memMap->reset();
    cart->reset();
    if (eeprom) eeprom->reset();
    eepromDataIn = 0;
    rom->reset();
    ram->reset();
    mikey->reset();
    suzy->reset();
    cpu->reset();
    gSystemNMI = gSystemIRQ = gSystemCPUSleep = gSystemCPUSleep_Saved = 0;
    // A RAM program skips the boot ROM. This has to come after the resets of Mikey and the
    // processor, which would otherwise undo the preset and the PC.
    if (imageType == ramProgram) {
        mikey->presetForHomebrew();
        cpu->PC = gCPUBootAddress;
    }
}

void LynxSystem::saveState(StateWriter& w) {
    // Each piece below can only be written in full: the writer grows as it goes.
    putTag(w, "LYS3");
    putWord(w, snapshotCRC());
    putTag(w, "LynxSystem::ContextSave");
    // loadState reads these eighteen words by position, so its pointer list must keep the same
    // order.
    for (uint32_t v : {carriedWord, gSystemCycleCount, gNextTimerEvent, gCPUWakeupTime, gCPUBootAddress, gIRQEntryCycle,
                       gBreakpointHit, gSingleStepMode, gSystemIRQ, gSystemNMI, gSystemCPUSleep, gSystemCPUSleep_Saved,
                       gSystemHalt, gThrottleMaxPercentage, gThrottleLastTimerCount, gThrottleNextCycleCheckpoint,
                       gTimerCount, gAudioLastUpdateCycle})
        putWord(w, v);
    memMap->saveState(w);
    cart->saveState(w);
    ram->saveState(w);
    mikey->saveState(w);
    suzy->saveState(w);
    cpu->saveState(w);
    saveEeprom(w);
}

// The low three bits choose the size, 1 to 5, and bit 7 chooses 8-bit words: 0x81 is the smallest
// size with 8-bit words. Types 0, 6 and 7 mean no EEPROM and give null.
std::unique_ptr<chips::EEPROM93C46> LynxSystem::eepromOfType(uint8_t headerByte) {
    const int type = headerByte & 7;
    if (type < 1 || type > 5) return nullptr;
    using E = chips::EEPROM93C46;
    // Commands follow one another while chip select stays high, and a write stores at its
    // last data bit; 16-bit words are kept low byte first in the battery image.
    return std::make_unique<E>(E::Options{.size = E::Size(type - 1),
                                          .eightBitWords = (headerByte & 0x80) != 0,
                                          .commit = E::WriteCommit::atLastDataBit,
                                          .after = E::AfterCommand::nextStartBit,
                                          .order = E::ImageOrder::lowByteFirst});
}

namespace {
constexpr std::string_view eepromTag = "LynxEEPROM::ContextSave";
constexpr uint32_t eepromBlockBytes = 2048;
// Stands in the address field for a write to every word; it lies above any real address, so the
// two cannot be confused.
constexpr uint32_t allWords = 0xFFFFFFFF;
// These values are stored in the record, so renumbering them would change the meaning of existing
// states.
enum EepromPhase : uint32_t { idle = 0, command = 1, writeData = 2, reading = 3 };
}  // namespace

// The block: the storage as 2,048 bytes (the battery image, then erased bytes), then nine
// words: the pins (select, clock, data in, data out, write enable from bit 0), the bits
// received of the current part, their count, the phase, the command's opcode and address
// (all ones for every word), the word being read and its bits still to send, and the
// header's type byte.
bool LynxSystem::saveEeprom(StateWriter& w) const {
    std::array<uint8_t, eepromBlockBytes> bytes;
    bytes.fill(0xFF);
    chips::EEPROM93C46::Protocol p;
    uint32_t shift = 0, count = 0, phase = idle, opcode = 0, address = 0, readData = 0, readBits = 0;
    if (eeprom) {
        const auto image = eeprom->image();
        std::copy(image.begin(), image.end(), bytes.begin());
        p = eeprom->protocol();
        // Two opcode bits come before the address, so six address bits make a command of 8 bits.
        const auto commandBits = uint32_t(2 + eeprom->addressBits());
        if (p.reading) {
            phase = reading, opcode = 2, address = uint32_t(p.readAddress);
            readData = p.readWord, readBits = uint32_t(p.readBits);
        } else if (p.started && p.bits < commandBits) {
            phase = command, shift = p.shift, count = uint32_t(p.bits);
        } else if (p.started) {
            // Command and data bits share one shift value, which is split here. With six address
            // bits, 11 bits received and shift 0x22D, three are data: the command is 0x45, so
            // opcode 1 and address 5, and the data so far is 5.
            const auto dataBits = uint32_t(p.bits) - commandBits;
            const uint32_t cmd = p.shift >> dataBits;
            phase = writeData, count = dataBits, shift = p.shift & ((1u << dataBits) - 1);
            opcode = (cmd >> eeprom->addressBits()) & 3;
            // Opcode 0 uses its address bits to tell its operations apart, so they are not a word
            // address; one that goes on to take data is recorded as a write to every word.
            address = opcode == 0 ? allWords : cmd & ((1u << eeprom->addressBits()) - 1);
        }
    }
    const uint32_t pins = uint32_t(p.cs) | uint32_t(p.clk) << 1 | uint32_t(eepromDataIn) << 2 |
                          uint32_t(p.dataOut) << 3 | uint32_t(p.writeEnabled) << 4;
    bool ok = putTag(w, eepromTag);
    ok &= putBytes(w, bytes.data(), eepromBlockBytes);
    for (uint32_t v : {pins, shift, count, phase, opcode, address, readData, readBits, uint32_t(cart->eepromType() & 7)})
        ok &= putWord(w, v);
    return ok;
}

// All fields are read and checked before the EEPROM is touched, so a refused record leaves its
// storage and protocol as they were.
bool LynxSystem::loadEeprom(StateReader& r) {
    if (!getTag(r, eepromTag)) return false;
    std::array<uint8_t, eepromBlockBytes> bytes;
    uint32_t w[9];
    if (!getBytes(r, bytes.data(), eepromBlockBytes)) return false;
    for (uint32_t& v : w)
        if (!getWord(r, v)) return false;
    const uint32_t pins = w[0], shift = w[1], count = w[2], phase = w[3], opcode = w[4], address = w[5];
    const uint32_t readData = w[6], readBits = w[7];
    // A cartridge without one is checked as the smallest.
    const uint32_t addressBits = eeprom ? uint32_t(eeprom->addressBits()) : 6;
    const uint32_t width = eeprom ? uint32_t(eeprom->wordBits()) : 16;
    const uint32_t mask = (1u << addressBits) - 1, commandBits = addressBits + 2;
    // Only what the chip can reach: a phase, a bit count within its command or word, an
    // address within the address bits (or every word).
    if (pins > 0x1F || phase > reading || opcode > 3 || readBits > width || count > std::max(commandBits, width))
        return false;
    if (address != allWords && address > mask) return false;
    // The counts must stay below the full length, since a complete command or word would already
    // have moved the chip to its next phase.
    if ((phase == command && count >= commandBits) || (phase == writeData && count >= width)) return false;
    // A read needs one real address, so the every-word value is refused here although the check
    // above allows it.
    if (phase == reading && (address > mask || readData > ((1u << width) - 1))) return false;
    // Without a chip the block is still read and checked, and only the data-in level is taken from
    // it.
    if (!eeprom) {
        eepromDataIn = (pins >> 2) & 1;
        return true;
    }
    chips::EEPROM93C46::Protocol p;
    p.cs = pins & 1, p.clk = (pins >> 1) & 1, p.dataOut = (pins >> 3) & 1, p.writeEnabled = (pins >> 4) & 1;
    switch (phase) {
    case command:
        p.started = true, p.bits = count, p.shift = shift & ((1u << count) - 1);
        break;
    case writeData: {
        // Puts the command back in front of the data bits, the reverse of the split in saveEeprom:
        // address 5 with six address bits gives 0x45, and data 5 in three bits gives 0x22D again.
        // Every word becomes opcode 0 with address bits 01 0000, that is 0x10. The saved opcode is
        // not used.
        const uint32_t cmd = address == allWords ? 1u << (addressBits - 2) : 1u << addressBits | address;
        p.started = true, p.bits = commandBits + count;
        p.shift = cmd << count | (shift & ((1u << count) - 1));
        break;
    }
    case reading:
        p.started = true, p.bits = commandBits, p.reading = true;
        p.readAddress = address, p.readWord = uint16_t(readData), p.readBits = readBits;
        break;
    default: break;
    }
    // The image holds 16-bit words low byte first, so bytes 0x34, 0x12 become 0x1234; 8-bit words
    // take one byte each.
    std::vector<uint16_t> words(size_t(eeprom->words()));
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = eeprom->wordBits() == 8 ? bytes[i] : uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // Comes before the words, so a protocol the chip refuses leaves its contents alone.
    if (!eeprom->setProtocol(p)) return false;
    eeprom->setWords(words);
    eepromDataIn = (pins >> 2) & 1;
    return true;
}

bool LynxSystem::clockWordsSane() const {
    // Sound changes are placed by their distance from the frame's start, and timers and the
    // sleeping processor by their distance from the clock: values far from it are not ones
    // the machine makes.
    const uint32_t now = gSystemCycleCount;
    // Unsigned differences in both directions keep this right across a clock wrap: now 0x10 and v
    // 0xFFFFFFF0 are 0x20 apart.
    auto near = [now](uint32_t v, uint32_t range) { return now - v <= range || v - now <= range; };
    // 0xFFFFFFFF here, and 0 for the wake-up time below, are exempt from the distance check.
    if (gNextTimerEvent != 0xFFFFFFFF && !near(gNextTimerEvent, 1u << 26)) return false;
    if (gCPUWakeupTime != 0 && !near(gCPUWakeupTime, 1u << 30)) return false;
    // Checked in one direction only: a time even one clock ahead of now wraps to a huge difference
    // and is refused.
    if (now - gAudioLastUpdateCycle > 400000) return false;
    return true;
}

// False means the record was refused, possibly after words and devices have been overwritten, so
// the caller must then restore a state taken earlier or reset. Only a wrong magic or CRC is turned
// down before anything changes.
bool LynxSystem::loadState(StateReader& r) {
    char magic[4];
    if (!getBytes(r, magic, 4) || (std::memcmp(magic, "LYS3", 4) != 0 && std::memcmp(magic, "LYS2", 4) != 0)) {
        lynx_log(3, "Not a recognised LSS file\n");
        return false;
    }
    const bool lys3 = std::memcmp(magic, "LYS3", 4) == 0;
    if (lys3) {
        uint32_t crc;
        // A RAM program's states saved before they carried the program's CRC hold 0 there.
        if (!getWord(r, crc) || (crc != snapshotCRC() && !(imageType == ramProgram && crc == 0))) {
            lynx_log(3, "LSS Snapshot CRC does not match the loaded cartridge image, aborting load.\n");
            return false;
        }
    }
    bool ok = getTag(r, "LynxSystem::ContextSave");
    uint32_t* words[] = {&carriedWord, &gSystemCycleCount, &gNextTimerEvent, &gCPUWakeupTime, &gCPUBootAddress,
                         &gIRQEntryCycle, &gBreakpointHit, &gSingleStepMode, &gSystemIRQ, &gSystemNMI,
                         &gSystemCPUSleep, &gSystemCPUSleep_Saved, &gSystemHalt, &gThrottleMaxPercentage,
                         &gThrottleLastTimerCount, &gThrottleNextCycleCheckpoint, &gTimerCount, &gAudioLastUpdateCycle};
    // The read stands to the left of && here and in the lines below, so it runs even after a
    // failure, and ok only remembers that one happened.
    for (uint32_t* w : words) ok = getWord(r, *w) && ok;
    ok = memMap->loadState(r) && ok;
    if (lys3) {
        ok = cart->loadState(r) && ok;
    } else {
        ok = cart->loadOlderState(r) && ok;
        // LYS2 has the boot ROM between cartridge and RAM, so it must be read here for the later
        // sections to line up.
        ok = rom->loadState(r) && ok;
    }
    ok = ram->loadState(r) && ok;
    ok = mikey->loadState(r) && ok;
    ok = suzy->loadState(r) && ok;
    ok = cpu->loadState(r) && ok;
    ok = loadEeprom(r) && ok;
    // The pointer is not part of the record, so it starts again from 0.
    gAudioBufferPointer = 0;
    // The clock and Mikey checks come last because they need the values of the whole record in
    // place.
    return ok && clockWordsSane() && mikey->validAfterLoad();
}

}  // namespace vantile::lynx
