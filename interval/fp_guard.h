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

/// The flags of the three faults (FE_* bits): division by zero, overflow,
/// invalid operation. Every fp_fault function below reads or sets these only.
inline constexpr int fp_fault_flags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

/// The fault flags raised on this thread, as std::fetestexcept(fp_fault_flags)
/// gives them. Inline on x86-64 (the x87 status word and the SSE control
/// register, read as the C library reads them), since the paving tests the
/// flags after every evaluation.
inline int raised_fp_faults() {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned short status;
    unsigned int control;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    asm volatile("stmxcsr %0" : "=m"(control) : : "memory");
    return (static_cast<int>(status) | static_cast<int>(control)) & fp_fault_flags;
#else
    return std::fetestexcept(fp_fault_flags);
#endif
}

/// Raises on this thread those of the fault flags that are set in `flags`
/// (another thread's raised_fp_faults(), handed over with its result).
inline void raise_fp_faults(int flags) {
    if (flags & fp_fault_flags) std::feraiseexcept(flags & fp_fault_flags);
}

/// Name of the first raised fault, in the order division by zero, overflow,
/// invalid operation; nullptr when none is raised.
const char* raised_fp_fault_name();

/// Clears the fault flags of this thread (a test first: clearing them costs
/// far more than reading them).
inline void clear_fp_faults() {
    if (raised_fp_faults() != 0) std::feclearexcept(fp_fault_flags);
}

/// Throws floating_point_fault naming the first raised fault. \pre one is raised.
[[noreturn]] void throw_fp_fault();

/// Throws floating_point_fault naming the first raised fault, if any.
inline void check_fp_faults() {
    if (raised_fp_faults() != 0) throw_fp_fault();
}

/// Keeps the fault flags of the thread as they were when it was made: for
/// code that meets unbounded values as ordinary results (the rigorous
/// arithmetic, the certified tests), which the fault checks must not see.
class fp_faults_kept {
public:
    fp_faults_kept() { std::fegetexceptflag(&saved_, fp_fault_flags); }
    ~fp_faults_kept() { std::fesetexceptflag(&saved_, fp_fault_flags); }
    fp_faults_kept(const fp_faults_kept&) = delete;
    fp_faults_kept& operator=(const fp_faults_kept&) = delete;

private:
    std::fexcept_t saved_{};
};

/// Compiler barrier: the value is computed before this point and cannot be
/// moved past a following flag test.
inline void fp_barrier(double& v) { asm volatile("" : "+x"(v)); }
inline void fp_barrier(interval& v) {
    fp_barrier(v.lo);
    fp_barrier(v.hi);
}

}  // namespace quorvane
