// Temperature conversion tables: Fahrenheit to Celsius and Kelvin to
// Fahrenheit for 0 to 300 in steps of 20. Temperatures are stored in single
// precision and converted in double precision.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

// The table formats put the 0 flag on %c and beside '-': the runtime pads a
// character with spaces under the 0 flag, and '-' overrides 0, so both are
// meant as written.
#pragma GCC diagnostic ignored "-Wformat"

int main(void) {
    float fahr;
    float celsius;
    float kelvin;
    int lower;
    int upper;
    int step;
    char theF;
    char theC;
    char theK;

    BOARD_Init();

    lower = 0;
    upper = 300;
    step = 20;

    fahr = static_cast<float>(lower);
    kelvin = static_cast<float>(lower);

    theF = 'F';
    theC = 'C';
    printf("%05c %05c\n", theF, theC);
    while (fahr <= static_cast<float>(upper)) {
        celsius = static_cast<float>((static_cast<double>(fahr) - 32.0) * (5.0 / 9.0));
        printf("%7.1f %04.f\n", static_cast<double>(fahr), static_cast<double>(celsius));
        fahr = fahr + static_cast<float>(step);
    }

    putchar('\n');

    theK = 'K';
    printf("%06c %05c\n", theK, theF);
    while (kelvin <= static_cast<float>(upper)) {
        fahr = static_cast<float>(((static_cast<double>(kelvin) - 273.15) * 1.8) + 32.0);
        printf("%-03.3f %5f\n", static_cast<double>(kelvin), static_cast<double>(fahr));
        kelvin = kelvin + static_cast<float>(step);
    }

    for (;;) {
        CPU_Spin();
    }
}
