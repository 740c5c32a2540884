// Peripherals the firmware only configures or switches off: their registers
// hold what is written and read back, with reset values and implemented-bit
// masks; what the modules would do once switched on is not simulated, and
// setting such a bit is reported (the `unmodelled` masks of their tables).
#pragma once

#include <vector>

#include "sim/peripheral.h"

namespace sim {

class RegisterFile : public Peripheral {
public:
    using Peripheral::Peripheral;
};

// Register tables, one per module kind (see the file of each).
std::vector<RegisterSpec> inputCaptureRegisters(int number);
std::vector<RegisterSpec> outputCompareRegisters(int number);
std::vector<RegisterSpec> i2cRegisters(int number);

}  // namespace sim
