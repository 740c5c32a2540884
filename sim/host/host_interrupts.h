// Interrupts of firmware built against the model backend: the host core
// takes them between two register accesses, on the program's own thread.
//
// At each register or coprocessor-0 access and each idle step (the points
// where host board time moves) the backend asks for the controller's request
// and, if its priority is above Status.IPL and Status.IE is set (EXL and ERL
// clear), raises the IPL to that priority, calls the vector's handler and
// restores Status afterwards: only a higher priority nests, as on the chip.
// A loop that touches no register takes no board time and is never
// interrupted; a program waits with a register read or CPU_Wait().
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim::host {

// What the core sees of the interrupt controller: the winning request.
struct InterruptRequest {
    unsigned priority = 0;  // 0: nothing requested
    unsigned vector = 0;
};

using InterruptHandler = void (*)();

// The handler INT_SetHandler installed for `vector` (nullptr: none).
InterruptHandler installedHandler(unsigned vector);
// Forgets every installed handler (a test starting a new program).
void clearHandlers();
// Replaces the board's interrupt controller as the source of requests
// (tests of the delivery); an empty function restores the controller.
void setRequestSource(std::function<InterruptRequest()> source);
// Called when a vector with no handler is taken, with a one-line description;
// by default it is printed and the process ends with status 4. The program
// does not go on after it returns: the delivery stops for good.
void setFaultHandler(std::function<void(const std::string&)> onFault);
// Handlers running now, one per nesting level (0: the program's own code).
unsigned interruptDepth();

// System-clock cycles a delivery costs (the chip's entry and exit code), so
// that a handler that never clears its flag still moves board time.
inline constexpr uint64_t kCyclesPerDelivery = 40;

}  // namespace sim::host
