#pragma once
// The ST010 at the level of its commands: it shares the first 4 KiB of the cartridge RAM
// with the S-CPU, which writes operands and a command there and reads the results back.

#include <array>
#include <cstdint>
#include <optional>

namespace vantile::snes {

class ST010 {
public:
    explicit ST010(uint8_t* ram) : ram(ram) {}

    uint8_t* ram;
    bool started = false;

    std::optional<uint8_t> read(uint32_t address) const;
    bool write(uint32_t address, uint8_t value);
    void execute(uint8_t command);

    struct Heading {
        int64_t p, q, base, angle;
    };
    static Heading heading(int64_t x, int64_t y);
    static int64_t sine(int index);

private:
    int64_t word(int at) const;
    void setWord(int at, int64_t v);
    int64_t longAt(int at) const;
    void setLong(int at, int64_t v);
    void sortDrivers();
    void navigate();
};

}  // namespace vantile::snes
