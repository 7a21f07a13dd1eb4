// What the two DOS forms, UNMIRROR.COM and UNMIRROR.SYS, share beyond platform.h.
#pragma once

#include "platform.h"

int main(int argc, char **argv);

// The longest text after the program's name: a .COM's command tail holds 126 characters, the
// driver's copy of its CONFIG.SYS line at most 130.
constexpr int textsize = 130;

// Runs main with the words of text, split in place at blanks and tabs, as its arguments after
// the program's name. Returns main's result.
int runmain(char *text);

// A blank or a tab: what separates words on a DOS command line.
inline bool blank(char c)
{
    return c == ' ' || c == '\t';
}
