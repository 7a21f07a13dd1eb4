#include <cstring>

#include "unmirror.h"

// Printed whenever nothing was changed. The DOS startup prints it too, on a CPU older than the
// board's 386SLC.
extern "C" const char explanation[] =
    "\nThis program is intented to be used on the PS/2 25 386SLC power booster"
    "\nusing the Quadtel/Phoenix BIOS.  The program will remove the mirror"
    "\nof the ROM at E000-EFFF.  This will allow other devices (ie. SCSI,3270,5250)"
    "\nto use this area. The configuration is temporary and will not remain"
    "\nafter restarting the machine. The program is not a TSR."
    "\n\nSystem not updated.";

namespace {
constexpr char vendor[] = "QUADTEL";
constexpr std::uint16_t romsegment = 0xf000; // the system BIOS
constexpr farptr romwindow = {romsegment, 0x0000};
constexpr std::uint16_t romlimit = 0x1000; // the last offset read
} // namespace

int main(int argc, char **)
{
    char sig[10];
    std::strcpy(sig, vendor);
    const std::uint16_t found = bfind(romwindow, sig, romlimit);

    // Only a whole match is the board: a partial one left at the window's end (a lone Q at
    // F000:1000h) must not reach the chipset of some other machine.
    if (argc > 1 || found != sizeof vendor - 1) {
        print(explanation);
        quit(1);
    }
    unmirror();
    return 0;
}
