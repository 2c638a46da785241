/*
 * Grows a list of boxes by hulls, so entries may come to overlap.
 */
#include "degree/classic/tab_disjoint.h"

namespace quorvane {

void tab_disjoint::add(const box& b) {
    for (box& entry : *this) {
        if (!disjoint(entry, b)) {
            entry = hull(entry, b);
            return;
        }
    }
    push_back(b);
}

}  // namespace quorvane
