// Sorted random bytes: five draws of the generator, sorted by insertion sort
// and printed as one bracketed list on the console.
#include <pic32mx.h>
#include <stdio.h>
#include <stdlib.h>

#include "board.h"

int main(void) {
    unsigned char vals[5];
    int valsToBeSorted[5];
    int i;
    int j;
    int aTemp;

    BOARD_Init();

    for (i = 0; i < 5; i++) {
        vals[i] = static_cast<unsigned char>(rand());  // the low 8 bits of each draw
    }
    for (i = 0; i < 5; i++) {
        valsToBeSorted[i] = vals[i];
    }

    // Insertion sort, ascending; the strict comparison keeps equal values in
    // their order.
    for (i = 0; i < 5; i++) {
        aTemp = valsToBeSorted[i];
        j = i - 1;
        while (j >= 0 && aTemp < valsToBeSorted[j]) {
            valsToBeSorted[j + 1] = valsToBeSorted[j];
            j = j - 1;
        }
        valsToBeSorted[j + 1] = aTemp;
    }

    putchar('[');
    for (i = 0; i < 4; i++) {
        printf("%d, ", valsToBeSorted[i]);
    }
    printf("%d]\n", valsToBeSorted[4]);

    for (;;) {
        CPU_Spin();
    }
}
