#pragma once
// Trace and behaviour switches of the CD32 and CDTV hardware, read from the
// environment once per process; tests change them and call reload().

#include <optional>
#include <string>

namespace vantile::amiga {

struct CDSwitches {
    // Akiko (CD32)
    bool akikoTrace = false;
    bool reqRead = true;          // register 0x20 reads the request mask (else the filled mask)
    std::string reqMode = "or";   // how request writes combine: "or", "ack", "replace"
    int dataPlay = 2;             // what a play request on a data track does
    bool async = true;            // play start and end messages
    bool tocPlay = true;          // TOC entries are answered while audio plays
    bool unpauseBefore = false;   // the resume reply shows the state before the resume
    int timeOffset = 150;         // sectors added to every LBA shown as time
    int dumpSector = -1;          // LBA whose user data the DMA prints
    int dumpLength = 160;
    std::optional<long> cd32Speed;  // sector rate as a multiple of 75 a second
    bool cd32Seek = true;         // seek, spin-up and settle delays
    bool c2pStats = false;
    // CDTV
    bool cdtvTrace = false;
    int cdtvSpeed = 1;

    static CDSwitches& get();
    static void reload();
};

}  // namespace vantile::amiga
