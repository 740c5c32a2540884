// I2C1 and I2C2: I2CxCON, I2CxSTAT, I2CxADD, I2CxMSK, I2CxBRG, I2CxTRN,
// I2CxRCV.
// Models: the registers and their reset values (I2CxCON = 0x1000, SCLREL).
// Leaves out: the bus itself; switching a module on is reported.
#include "sim/register_file.h"

namespace sim {

static_assert(sameLayout(pic32::map::I2C1::kRegisters, pic32::map::I2C2::kRegisters));

std::vector<RegisterSpec> i2cRegisters(int n) {
    return registerSpecs(n == 1 ? pic32::map::I2C1::kRegisters : pic32::map::I2C2::kRegisters);
}

}  // namespace sim
