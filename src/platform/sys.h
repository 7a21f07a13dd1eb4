// UNMIRROR.SYS: what sys.S and sys.cpp share.
#pragma once

// sys.S copies the CONFIG.SYS line into the driver's memory, as DOS puts a .COM's command tail
// in its PSP: at most this many bytes, a switch if the line goes on, a NUL. Longer than any line
// a kernel hands over: a DOS path is at most 67 characters.
#define LINESIZE 128
