// DOS's layouts as the board builds and reads them, each field named once: the INIT request a
// kernel hands a driver, a device driver's header, and a .COM program's PSP. The board's own
// names, apart from the tool's, so that it checks the tool independently.
#pragma once

#include <cstdint>

namespace board {

#pragma pack(push, 1)

struct farpointer {
    std::uint16_t off;
    std::uint16_t seg;
};

// The request for INIT (command 0), as DOS 5 builds it; DOS 2 to 4 leave +0Eh as below.
struct initrequest {
    std::uint8_t length;      // +00h: of the request
    std::uint8_t unit;        // +01h
    std::uint8_t command;     // +02h: 0, INIT
    std::uint16_t status;     // +03h: the driver's answer; 0100h, done
    std::uint8_t reserved[8]; // +05h
    std::uint8_t units;       // +0Dh: a block driver's on return
    farpointer endmem;        // +0Eh: the end of the driver's memory; on return its break address
    farpointer line;          // +12h: the CONFIG.SYS line, from the driver's name on
    std::uint8_t drive;       // +16h: the driver's first drive, 0 for A:
    std::uint16_t errorflag;  // +17h: set by a driver for DOS to say "Error in CONFIG.SYS line"
};
static_assert(sizeof(initrequest) == 0x19);

struct deviceheader {
    farpointer next;         // +00h: FFFFh:FFFFh for the last, or only, driver of a file
    std::uint16_t attribute; // +04h: bit 15 set for a character device
    std::uint16_t strategy;  // +06h: the entries' offsets
    std::uint16_t interrupt; // +08h
    std::uint8_t name[8];    // +0Ah: a character device's name, a block device's unit count
};
static_assert(sizeof(deviceheader) == 18);

struct programprefix {
    std::uint8_t int20[2];       // +00h: INT 20h
    std::uint16_t memtop;        // +02h: the first segment past the program's memory
    std::uint8_t reserved04[10]; // +04h
    farpointer ctrlc;            // +0Eh: INT 23h as DOS restores it at the program's end
    std::uint8_t reserved12[62]; // +12h
    std::uint8_t dosentry[3];    // +50h: INT 21h, RETF
    std::uint8_t reserved53[9];  // +53h
    std::uint8_t fcb1[16];       // +5Ch
    std::uint8_t fcb2[20];       // +6Ch
    std::uint8_t tail[128];      // +80h: the command tail: its length, the text, CR
};
static_assert(sizeof(programprefix) == 0x100);

#pragma pack(pop)

} // namespace board
