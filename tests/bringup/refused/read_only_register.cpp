// Must not compile: every bit of INTSTAT is read-only.
#include <pic32mx.h>
void refused() { INTSTAT = 0; }
