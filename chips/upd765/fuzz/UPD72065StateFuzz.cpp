// Saved blocks of the X68000's floppy controller. A block that loads must run: the
// controller is driven through two seconds of events (bounded in count) with a small
// disk in drive 0 and a channel that answers every request.
#include "chips/upd765/UPD765.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

using namespace vantile;
using chips::FloppyDisc;
using chips::UPD765;

namespace {
// Eight 1,024-byte sectors stand in for every track: the accessors look only at the sector index,
// so a write on one cylinder or head is read back on all others.
struct Disk final : FloppyDisc {
    std::vector<std::vector<uint8_t>> sectors = std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(1024, 0x4E));
    int sides() const override { return 2; }
    int sectorCount(int c, int) const override { return c < 4 ? 8 : -1; }
    SectorID sectorID(int c, int h, int i) const override {
        // The size code 3 means 128 << 3 = 1,024 bytes, matching the buffers above; R counts from
        // 1 while i counts from 0.
        return {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(i + 1), 3, 0, 0};
    }
    // Sector 1 has its ID at 162 + 1202 = 1364 and its data at 1408, ending at 2432, before sector
    // 2's ID at 2566.
    int idPosition(int, int, int i) const override { return 162 + i * 1202; }
    int dataPosition(int, int, int i) const override { return 206 + i * 1202; }
    std::vector<uint8_t> readSector(int, int, int i) override {
        return i >= 0 && i < 8 ? sectors[static_cast<size_t>(i)] : std::vector<uint8_t>{};
    }
    bool writeSector(int, int, int i, const std::vector<uint8_t>& d, bool) override {
        if (i < 0 || i >= 8) return false;
        sectors[static_cast<size_t>(i)] = d;
        return true;
    }
    bool formatTrack(int, int, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t, int) override {
        return ids.size() <= 255;
    }
};

void wire(UPD765& fdc) {
    // dmaRead() fails when the request wants a byte from the host, so the same callback then
    // supplies 0x11. It holds fdc by reference, so the controller must stay in place while wired.
    fdc.onDRQ = [&fdc] {
        uint8_t b = 0;
        if (!fdc.dmaRead(b)) fdc.dmaWrite(0x11);
    };
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        // Read sectors 1 to 8, write sector 2, format eight sectors, and seek to cylinder 3.
        for (const std::vector<int>& cmd : {std::vector<int>{0x46, 0, 0, 0, 1, 3, 8, 0x74, 0xFF},
                                            std::vector<int>{0x45, 0, 0, 0, 2, 3, 2, 0x74, 0xFF},
                                            std::vector<int>{0x4D, 0, 3, 8, 0x74, 0xE5},
                                            std::vector<int>{0x0F, 0, 3}}) {
            Disk disk;
            UPD765 fdc{UPD765::Model::upd72065};
            wire(fdc);
            fdc.reset(0);
            fdc.insert(&disk, 0, 0);
            fdc.driveSelect(0x80, 0);
            // The drive becomes ready only after the motor has turned for a revolution, so
            // commands wait until then.
            fdc.advance(2 * UPD765::upd72065Revolution);
            // SPECIFY; the clear low bit of 0x02 selects DMA, which the wired channel needs.
            for (int b : {0x03, 0xDF, 0x02}) fdc.writeData(static_cast<uint8_t>(b), fdc.now);
            for (int b : cmd) fdc.writeData(static_cast<uint8_t>(b), fdc.now);
            // Half a revolution leaves the long read unfinished, so its seed holds a transfer in
            // progress.
            fdc.advance(fdc.now + UPD765::upd72065Revolution / 2);
            StateWriter w(0);
            fdc.save(w);
            seeds.push_back(w.data);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 40'000) return 0;
    Disk disk;
    UPD765 fdc{UPD765::Model::upd72065};
    fdc.drives[0].disc = &disk;
    StateReader r(data, size);
    fdc.load(r);
    if (r.failed()) return 0;
    wire(fdc);
    const int64_t end = fdc.now + 20'000'000;
    // Time jumps from event to event, and the count ends the loop even if events stop moving the
    // clock forward.
    for (int i = 0; i < 20'000 && fdc.nextEvent() <= end; ++i) fdc.advance(fdc.nextEvent());
    // Eight reads are one more than a full seven-byte result, so reading past its end is exercised
    // too.
    for (int i = 0; i < 8; ++i) fdc.readData(fdc.now), fdc.status(fdc.now);
    return 0;
}
