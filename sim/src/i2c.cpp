// I2C1 and I2C2: I2CxCON, I2CxSTAT, I2CxADD, I2CxMSK, I2CxBRG, I2CxTRN,
// I2CxRCV.
// Models: the registers and their reset values (I2CxCON = 0x1000, SCLREL).
// Leaves out: the bus itself; switching a module on is reported.
#include <string>

#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> i2cRegisters(int n) {
    std::string m = "I2C" + std::to_string(n);
    return {
        {0x00, m + "CON", 0x00001000, 0x0000FFFF, 0x00008000, 0, true},
        {0x10, m + "STAT", 0, 0x0000C7FF, 0, 0x0000C7FF & ~0x00000640u, true},
        {0x20, m + "ADD", 0, 0x000003FF, 0, 0, true},
        {0x30, m + "MSK", 0, 0x000003FF, 0, 0, true},
        {0x40, m + "BRG", 0, 0x00000FFF, 0, 0, true},
        {0x50, m + "TRN", 0, 0x000000FF, 0x000000FF, 0, true},
        {0x60, m + "RCV", 0, 0x000000FF, 0, 0x000000FF, false},
    };
}

}  // namespace sim
