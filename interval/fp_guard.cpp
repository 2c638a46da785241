/*
 * Turns the calling thread's fault flags into a name or an exception; it only reads them, so they
 * stay raised until something clears them.
 */
#include "interval/fp_guard.h"

#include <cfenv>

namespace quorvane {

const char* raised_fp_fault_name() {
    const int raised = raised_fp_faults();
    if (raised & FE_DIVBYZERO) return "division by zero";
    if (raised & FE_OVERFLOW) return "overflow";
    if (raised & FE_INVALID) return "invalid operation";
    return nullptr;
}

void throw_fp_fault() {
    const char* name = raised_fp_fault_name();
    throw floating_point_fault(name ? name : "invalid operation");
}

}  // namespace quorvane
