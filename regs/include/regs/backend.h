// Chooses the register backend the firmware is built against. The build sets
// exactly one of VESKO_BACKEND_DEVICE or VESKO_BACKEND_MODEL.
#pragma once

#if defined(VESKO_BACKEND_DEVICE) && !defined(VESKO_BACKEND_MODEL)
#include "regs/backend_device.h"
#elif defined(VESKO_BACKEND_MODEL) && !defined(VESKO_BACKEND_DEVICE)
#include "regs/backend_model.h"
#else
#error "build with exactly one of VESKO_BACKEND_DEVICE and VESKO_BACKEND_MODEL"
#endif
