#pragma once
// Expression tables as a run's set-up builds them, for tests of the degree tests.

#include <string>
#include <vector>

#include "expression/derivative.h"
#include "expression/expression.h"

namespace quorvane::testing_tables {

/// {f, df/dx}, the derivative simplified once.
inline std::vector<expression> table_1d(const std::string& f) {
    expression e(f);
    expression d = derivative(e, 'x');
    d.simplify();
    return {e, d};
}

/// {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}, the derivatives simplified three times.
inline std::vector<expression> table_2d(const std::string& f1, const std::string& f2) {
    expression a(f1), b(f2);
    std::vector<expression> t = {a, b, derivative(a, 'x'), derivative(a, 'y'), derivative(b, 'x'), derivative(b, 'y')};
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 2; i < 6; ++i) t[i].simplify();
    return t;
}

}  // namespace quorvane::testing_tables
