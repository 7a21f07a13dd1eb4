// What the two DOS forms, UNMIRROR.COM and UNMIRROR.SYS, share beyond platform.h.
#pragma once

#include "platform.h"

int main(int argc, char **argv);

// Splits text into words at blanks and tabs, in place, storing them in argv after the argc
// there already, and a null pointer after the last. Returns the new count. argv needs room for
// one word for every two bytes of text, and the null pointer.
int split(char *text, char **argv, int argc);

// A blank or a tab: what separates words on a DOS command line.
inline bool blank(char c)
{
    return c == ' ' || c == '\t';
}
