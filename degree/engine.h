#pragma once
// The seam between the paving loops and the degree tests: one object per run,
// chosen by the run's method (degree/make_engine.h). Every classic engine
// gives the same results, the same faults and leaves the same floating-point
// flags as the free functions of degree/classic/degree.h; they differ in
// speed.

#include "degree/small_box_check.h"
#include "interval/box.h"

namespace quorvane {

class degree_engine {
public:
    virtual ~degree_engine() = default;
    /// degree_1d or degree_2d (by the domain's dimension) of piece x at width w.
    virtual int degree(const box& x, double w) = 0;
    /// check_small_box_1d or check_small_box_2d of small box s at width w.
    virtual small_box_check check_small_box(const box& s, double w) = 0;
    /// How many threads may call the tests at once (the paving's pool size).
    virtual unsigned threads() const = 0;
};

}  // namespace quorvane
