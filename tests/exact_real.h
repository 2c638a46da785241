#pragma once
// A real number at 600 bits (MPFR), for the tests' exact answers.

#include <mpfr.h>

namespace quorvane {

constexpr mpfr_prec_t exact_bits = 600;

class big {
public:
    big() { mpfr_init2(v, exact_bits); mpfr_set_zero(v, 1); }
    explicit big(double d) : big() { mpfr_set_d(v, d, MPFR_RNDN); }
    big(const big& o) : big() { mpfr_set(v, o.v, MPFR_RNDN); }
    big& operator=(const big& o) { mpfr_set(v, o.v, MPFR_RNDN); return *this; }
    ~big() { mpfr_clear(v); }
    mpfr_t v;
};

}  // namespace quorvane
