#pragma once
// Floating-point fault guard.
//
// A division by zero, an overflow or an invalid operation in double arithmetic
// abandons the command in progress. Faults are detected through the
// floating-point status flags of the calling thread: clear them when a command
// starts, then call check_fp_faults() after each evaluation and before each
// drawing.
//
// GCC may schedule arithmetic after the fetestexcept() call that should observe
// it. Pass every value computed before a check through fp_barrier(), which
// forces the value to be materialised at that point.

#include <cfenv>
#include <stdexcept>
#include <string>

#include "interval/interval.h"

namespace quorvane {

/// Thrown by check_fp_faults(); what() is the fault's name: "division by zero",
/// "overflow" or "invalid operation".
class floating_point_fault : public std::runtime_error {
public:
    explicit floating_point_fault(const std::string& name) : std::runtime_error(name) {}
};

/// Name of the first raised fault, in the order division by zero, overflow,
/// invalid operation; nullptr when none is raised.
const char* raised_fp_fault();

/// Those of `flags` (FE_* bits) that are raised on this thread, as
/// std::fetestexcept(flags) gives them. Inline on x86-64 (the x87 status word
/// and the SSE control register, read as the C library reads them), since the
/// paving tests the flags after every evaluation.
inline int raised_fp_flags(int flags) {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned short status;
    unsigned int control;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    asm volatile("stmxcsr %0" : "=m"(control) : : "memory");
    return (static_cast<int>(status) | static_cast<int>(control)) & flags & FE_ALL_EXCEPT;
#else
    return std::fetestexcept(flags);
#endif
}

/// Clears the division-by-zero, overflow and invalid-operation flags of this
/// thread (a test first: clearing them costs far more than reading them).
inline void clear_fp_faults() {
    constexpr int faults = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    if (raised_fp_flags(faults) != 0) std::feclearexcept(faults);
}

/// Throws floating_point_fault naming the first raised fault. \pre one is raised.
[[noreturn]] void throw_fp_fault();

/// Throws floating_point_fault naming the first raised fault, if any.
inline void check_fp_faults() {
    if (raised_fp_flags(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID) != 0) throw_fp_fault();
}

/// Compiler barrier: the value is computed before this point and cannot be
/// moved past a following flag test.
inline void fp_barrier(double& v) { asm volatile("" : "+x"(v)); }
inline void fp_barrier(interval& v) {
    fp_barrier(v.lo);
    fp_barrier(v.hi);
}

}  // namespace quorvane
