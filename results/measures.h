#pragma once
// Sums of many areas, and how a measure is written for a person.

#include <cmath>
#include <string>

namespace quorvane {

/// Sums with a running compensation (Neumaier), so that the total of ~10^6
/// areas stays within a few ulps of the whole's.
class compensated_sum {
public:
    void add(double v) {
        const double t = sum_ + v;
        if (std::fabs(sum_) >= std::fabs(v))
            compensation_ += (sum_ - t) + v;
        else
            compensation_ += (v - t) + sum_;
        sum_ = t;
    }
    double value() const { return sum_ + compensation_; }

private:
    double sum_ = 0, compensation_ = 0;
};

/// "45.6%" of the whole (0.0% when the whole is not positive).
std::string percent_text(double part, double whole);
/// Six significant digits: "12.3456".
std::string measure_text(double v);
/// "12.3 (45.6%)".
std::string share_text(double part, double whole);

}  // namespace quorvane
