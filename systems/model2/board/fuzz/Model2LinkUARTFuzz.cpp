// Arbitrary i960 traffic to the link board and the sound-line UART: every operation
// returns (passes over the link's ring always end, its queue stays bounded) and the
// UART's characters go out in order of time.
//   each pair of bytes is one operation (first byte) and its value (second byte)
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/board/Model2Link.hpp"
#include "systems/model2/board/Model2UART.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantile::model2;

namespace {

struct Board : Model2UART::Host {
    int64_t now = 0;
    int64_t uartNow() const override { return now; }
    int64_t uartFrame() const override { return 0; }
    void raiseUARTInterrupt() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // Switch on, become master, tick past the start-up count, read FG, write frames;
        // and the UART's usual mode, command and two bytes.
        std::vector<uint8_t> link = {0, 1, 1, 1};
        for (int i = 0; i < 240; ++i) link.insert(link.end(), {3, 0});
        for (int i = 0; i < 8; ++i) link.insert(link.end(), {2, 0, 4, static_cast<uint8_t>(i), 3, 0});
        std::vector<uint8_t> uart = {8, 0x4E, 8, 0x05, 7, 0x41, 7, 0x42, 10, 200, 10, 200, 9, 0x33, 11, 0};
        return std::vector<std::vector<uint8_t>>{link, uart};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Model2Link link;
    Board board;
    Model2UART uart;
    uart.host = &board;
    int64_t lastSent = -1;
    uart.deliver = [&](uint8_t) {
        if (lastSent >= 0 && uart.txDone() < lastSent) std::abort();
        lastSent = uart.txDone();
    };
    uart.reset();
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t v = data[i + 1];
        switch (data[i] % 14) {
        case 0: link.cnWrite(v); break;
        case 1: link.setFG(v & 1); break;
        case 2: (void)link.fgRead(); break;
        case 3: link.tick(); break;
        case 4: link.sharedWrite(0x2000u + v * 37u, v); break;
        case 5: link.sharedWrite(v % 0x18, v); break;  // the board's own bytes: role, sizes
        case 6: link.reset(); break;
        case 7: uart.writeData(v); break;
        case 8: uart.writeControl(v); break;
        case 9: uart.receiveFromSound(v); break;
        case 10:
            board.now += int64_t(v) * 64;
            uart.service();
            break;
        case 11: (void)uart.readData(); break;
        case 12: uart.reset(); break;
        default: (void)link.sharedRead(v * 97u); break;
        }
        if (link.inTransit() > Model2Link::ringLimit) std::abort();
    }
    return 0;
}
