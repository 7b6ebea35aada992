#pragma once
// Tom's object processor: for each displayed line it walks the object list in memory,
// draws the bitmap objects that cover the line into Tom's line buffer, follows branches,
// hands over to the GPU at GPU objects and stops at a stop object. Each drawn object is
// written back with one line fewer and its data advanced, as the chip does.

#include "systems/jaguar/JaguarBus.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace vantile::jaguar {

// What the object processor needs of the chip it sits in (Tom).
class ObjectProcessorHost {
public:
    virtual ~ObjectProcessorHost() = default;
    // Tom's 16 KiB internal memory: colour table at 0x400, line buffer at 0x1800.
    virtual uint8_t* tomMemory() = 0;
    virtual uint32_t objectListPointer() const = 0;
    virtual uint16_t objectFlag() const = 0;
    virtual int64_t objectFlagWrites() const = 0;
    virtual void raiseObjectProcessorInterrupt() = 0;
    // A GPU object: latch GPU interrupt 3 when the GPU runs, then give it 4,000 cycles.
    virtual void runGPUObject() = 0;
};

class ObjectProcessor {
public:
    enum class ObjectType : uint8_t { bitmap = 0, scaledBitmap = 1, gpuObject = 2, branch = 3, stop = 4 };
    static constexpr uint32_t lineBufferOffset = 0x1800;
    static constexpr uint32_t lineBufferBytes = 1440;
    static constexpr int maxPixels = 720;
    static constexpr uint32_t colourTableOffset = 0x400;
    static constexpr int maxObjectsPerLine = 600;
    static constexpr int recentObjects = 64;

    explicit ObjectProcessor(ObjectProcessorHost& host) : host_(host) {}

    // Walks the list for halfline `vc`. A BusError from the memory map ends the walk and
    // propagates.
    void processLine(uint32_t vc);

    JaguarBus* bus = nullptr;  // not owned; without it nothing is drawn
    uint64_t ob = 0;           // first phrase of the object read last

    // Rows skip the pixels left of the buffer and stop once they have left it for good,
    // and common unscaled rows take direct paths. Off: every pixel by the plain rule (the
    // same picture, far slower on hostile lists); kept to compare the two.
    bool shortcuts = true;
    // Pixel positions visited (drawn or clipped); a statistic for tests and benches.
    uint64_t pixelSteps = 0;

    // Diagnostics, off by default and set by nothing in the console.
    bool additiveIndex = false;  // colour index of 1-8 bit pixels = (index + value) & 0xFF
    int rmwMode = 0;             // 1: add the intensity byte only; 2: drop read-modify-write pixels
    std::function<void(const std::string&)> walkLog;  // objects read on line walkLogVC
    uint32_t walkLogVC = 0;

private:
    struct Row {
        uint32_t data;  // byte address of the row's first phrase
        int depth, pitch, iwidth, index, xpos, firstpix;
        bool reflect, trans, rmw;
    };
    uint64_t readPhrase(uint32_t address);
    void renderRow(const Row& row);
    void renderRowPlain(const Row& row);
    bool renderRowDirect(const Row& row);
    uint32_t processScaledBitmap(uint64_t phrase, uint32_t address, uint32_t line);
    bool branchTaken(uint64_t phrase, uint32_t line) const;
    void writeLineBufferPixel(int x, uint32_t value, int depth, int index, bool rmw);
    void logObject(uint32_t line, uint32_t address, uint64_t phrase);

    ObjectProcessorHost& host_;
};

}  // namespace vantile::jaguar
