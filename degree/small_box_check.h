#pragma once
// What the last check of a piece that reached the precision found.

namespace quorvane {

struct small_box_check {
    int passed = 0;    ///< entries that passed the Newton test
    int clusters = 0;  ///< entries of the inner paving's table
    /// False for (-1, -1): the degree of the small box is not enclosed.
    bool enclosed() const { return !(passed == -1 && clusters == -1); }
};

}  // namespace quorvane
