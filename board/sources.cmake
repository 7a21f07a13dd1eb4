# The board's sources, by layer: one list for boardlib and for the fuzz target.
set(boardsources
    cpu/cpu.cpp cpu/decode.cpp cpu/older.cpp cpu/unicorn.cpp
    machine/machine.cpp machine/chipset.cpp machine/memory.cpp machine/timer.cpp machine/pic.cpp machine/keyboard.cpp machine/wait.cpp machine/mcga.cpp machine/bench.cpp
    dos/dos.cpp dos/driver.cpp
    bios/bios.cpp bios/video.cpp bios/graphics.cpp bios/keyboard.cpp bios/clock.cpp bios/disk.cpp
    host/contain.cpp host/files.cpp host/cp437.cpp host/terminal.cpp host/png.cpp
    format.cpp)
