// What the two DOS forms, UNMIRROR.COM and UNMIRROR.SYS, share beyond platform.h.
#pragma once

#include "platform.h"

int main(int argc, char **argv);

// The longest text after the program's name: a .COM's command tail holds 126 characters, the
// driver's start-up copies at most 129 from its CONFIG.SYS line.
constexpr int textsize = 130;

// Runs main with the words of text, split in place at blanks and tabs, as its arguments after
// the program's name. Returns main's result.
int runmain(char *text);
