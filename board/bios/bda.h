// The BIOS data area at 0040:0000, each field named once at its offset, as IBM's PS/2 BIOS
// keeps it (and SeaBIOS's std/bda.h names it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

constexpr std::uint32_t biosdata = 0x400; // 0040:0000

#pragma pack(push, 1)

struct dataarea {
    std::uint16_t comports[4];       // +00h: the serial ports' I/O bases
    std::uint16_t lptports[3];       // +08h: the parallel ports'
    std::uint16_t ebdasegment;       // +0Eh: the extended data area's segment, 0: none
    std::uint16_t equipment;         // +10h: INT 11h's word
    std::uint8_t poststatus;         // +12h
    std::uint16_t memorykb;          // +13h: INT 12h's word, KiB below 640 KiB
    std::uint16_t reserved15;        // +15h
    std::uint8_t shiftflags;         // +17h: the shift keys' state
    std::uint8_t shiftflags2;        // +18h
    std::uint8_t altkeypad;          // +19h: Alt and the keypad's digits so far
    std::uint16_t kbdhead;           // +1Ah: the keyboard buffer's next key, from 0040:0000
    std::uint16_t kbdtail;           // +1Ch: where the next key typed goes
    std::uint16_t kbdbuffer[16];     // +1Eh
    std::uint8_t recalibrate;        // +3Eh: the diskette drives to recalibrate
    std::uint8_t motors;             // +3Fh: the diskette motors on
    std::uint8_t motortimeout;       // +40h: ticks until the motors go off
    std::uint8_t diskstatus;         // +41h: INT 13h's last status
    std::uint8_t fdcstatus[7];       // +42h: the diskette controller's last result bytes
    std::uint8_t videomode;          // +49h
    std::uint16_t columns;           // +4Ah
    std::uint16_t pagesize;          // +4Ch: bytes of a page
    std::uint16_t pagestart;         // +4Eh: the active page's offset in the screen's memory
    std::uint16_t cursors[8];        // +50h: each page's cursor, the column low, the row high
    std::uint16_t cursorshape;       // +60h: the end line low, the start line high
    std::uint8_t activepage;         // +62h
    std::uint16_t crtport;           // +63h: the CRT controller's index port
    std::uint8_t crtmode;            // +65h: the mode register as set
    std::uint8_t palette;            // +66h: the colour register as set
    std::uint32_t resetentry;        // +67h: where a reset with the shutdown code set goes on
    std::uint8_t lastinterrupt;      // +6Bh
    std::uint32_t ticks;             // +6Ch: timer ticks since midnight
    std::uint8_t midnight;           // +70h: a day went by since the count was last read
    std::uint8_t ctrlbreak;          // +71h: bit 7, Ctrl-Break was pressed
    std::uint16_t resetflag;         // +72h: 1234h, a warm start
    std::uint8_t harddiskstatus;     // +74h
    std::uint8_t harddisks;          // +75h
    std::uint8_t harddiskcontrol;    // +76h
    std::uint8_t harddiskport;       // +77h
    std::uint8_t lpttimeouts[4];     // +78h
    std::uint8_t comtimeouts[4];     // +7Ch
    std::uint16_t kbdstart;          // +80h: the keyboard buffer's bounds, from 0040:0000
    std::uint16_t kbdend;            // +82h
    std::uint8_t rows;               // +84h: the screen's rows less one
    std::uint16_t charheight;        // +85h: scan lines of a character
    std::uint8_t videocontrol;       // +87h
    std::uint8_t videoswitches;      // +88h
    std::uint8_t videoflags;         // +89h
    std::uint8_t displaycombination; // +8Ah: INT 10h AH=1Ah's index
    std::uint8_t datarate;           // +8Bh: the diskette's last data rate
    std::uint8_t harddisk8c[3];      // +8Ch: the hard disk controller's status, error and interrupt
    std::uint8_t fdcinfo;            // +8Fh
    std::uint8_t mediastate[2];      // +90h: each diskette drive's media
    std::uint8_t startstate[2];      // +92h
    std::uint8_t cylinder[2];        // +94h: each drive's head
    std::uint8_t kbdstatus3;         // +96h
    std::uint8_t kbdleds;            // +97h
    std::uint32_t waitflag;          // +98h: INT 15h AH=83h's flag's address
    std::uint32_t waitcount;         // +9Ch: and its microseconds
    std::uint8_t waiting;            // +A0h
    std::uint8_t reserveda1[7];      // +A1h
    std::uint32_t videosave;         // +A8h: the video save pointer table
    std::uint8_t reservedac[0x44];   // +ACh
    std::uint8_t applications[16];   // +F0h: the intra-application communication area
};

#pragma pack(pop)

static_assert(offsetof(dataarea, lptports) == 0x08 && offsetof(dataarea, ebdasegment) == 0x0e);
static_assert(offsetof(dataarea, equipment) == 0x10 && offsetof(dataarea, poststatus) == 0x12);
static_assert(offsetof(dataarea, memorykb) == 0x13 && offsetof(dataarea, shiftflags) == 0x17);
static_assert(offsetof(dataarea, shiftflags2) == 0x18 && offsetof(dataarea, altkeypad) == 0x19);
static_assert(offsetof(dataarea, kbdhead) == 0x1a && offsetof(dataarea, kbdtail) == 0x1c);
static_assert(offsetof(dataarea, kbdbuffer) == 0x1e && offsetof(dataarea, recalibrate) == 0x3e);
static_assert(offsetof(dataarea, motors) == 0x3f && offsetof(dataarea, motortimeout) == 0x40);
static_assert(offsetof(dataarea, diskstatus) == 0x41 && offsetof(dataarea, fdcstatus) == 0x42);
static_assert(offsetof(dataarea, videomode) == 0x49 && offsetof(dataarea, columns) == 0x4a);
static_assert(offsetof(dataarea, pagesize) == 0x4c && offsetof(dataarea, pagestart) == 0x4e);
static_assert(offsetof(dataarea, cursors) == 0x50 && offsetof(dataarea, cursorshape) == 0x60);
static_assert(offsetof(dataarea, activepage) == 0x62 && offsetof(dataarea, crtport) == 0x63);
static_assert(offsetof(dataarea, crtmode) == 0x65 && offsetof(dataarea, palette) == 0x66);
static_assert(offsetof(dataarea, resetentry) == 0x67 && offsetof(dataarea, lastinterrupt) == 0x6b);
static_assert(offsetof(dataarea, ticks) == 0x6c && offsetof(dataarea, midnight) == 0x70);
static_assert(offsetof(dataarea, ctrlbreak) == 0x71 && offsetof(dataarea, resetflag) == 0x72);
static_assert(offsetof(dataarea, harddiskstatus) == 0x74 && offsetof(dataarea, harddisks) == 0x75);
static_assert(offsetof(dataarea, lpttimeouts) == 0x78 && offsetof(dataarea, comtimeouts) == 0x7c);
static_assert(offsetof(dataarea, kbdstart) == 0x80 && offsetof(dataarea, kbdend) == 0x82);
static_assert(offsetof(dataarea, rows) == 0x84 && offsetof(dataarea, charheight) == 0x85);
static_assert(offsetof(dataarea, videocontrol) == 0x87 && offsetof(dataarea, displaycombination) == 0x8a);
static_assert(offsetof(dataarea, datarate) == 0x8b && offsetof(dataarea, fdcinfo) == 0x8f);
static_assert(offsetof(dataarea, mediastate) == 0x90 && offsetof(dataarea, cylinder) == 0x94);
static_assert(offsetof(dataarea, kbdstatus3) == 0x96 && offsetof(dataarea, kbdleds) == 0x97);
static_assert(offsetof(dataarea, waitflag) == 0x98 && offsetof(dataarea, waitcount) == 0x9c);
static_assert(offsetof(dataarea, waiting) == 0xa0 && offsetof(dataarea, videosave) == 0xa8);
static_assert(offsetof(dataarea, applications) == 0xf0 && sizeof(dataarea) == 0x100);

} // namespace board
