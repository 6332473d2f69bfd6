/* c_start: the least a command's start can be, a reference of remote_bench: a C program that
 * prints one line, as `fmremote --version` does, and exits. */
#include <stdio.h>

int main(void) { return puts("c_start 1") < 0; }
