// UNMIRROR.SYS: what sys.S and sys.cpp share.
#pragma once

// sys.S copies the CONFIG.SYS line into the driver's memory, as DOS puts a .COM's command tail
// in its PSP: at most this many bytes, a switch if the line goes on, a NUL. Longer than any line
// a kernel hands over: a DOS path is at most 67 characters.
#define LINESIZE 128

// The INIT request DOS hands the driver at ES:BX: the offsets of the fields it reads and writes,
// and the status words it answers with.
#define REQCOMMAND 0x02     // the command: 0, INIT
#define REQSTATUS 0x03      // the driver's answer
#define REQUNITS 0x0d       // a block driver's units
#define REQEND 0x0e         // the end of the memory DOS gives (DOS 5 on); the break address on return
#define REQLINE 0x12        // the CONFIG.SYS line, a far pointer
#define STATUSDONE 0x0100   // done, no error
#define STATUSUNKNOWN 0x8103 // done, error: unknown command
