/*
 * Sorts kind codes by operand count with two disjoint lists; Constant, Variable and any unlisted
 * character, such as the 0 of a default Node, are in neither list.
 */
#include "expression/node.h"

namespace quorvane {

bool is_binary_kind(char k) {
    switch (k) {
    case kind::Add:
    case kind::Subtract:
    case kind::Multiply:
    case kind::Divide:
    case kind::Power:
        return true;
    default:
        return false;
    }
}

bool is_unary_kind(char k) {
    switch (k) {
    case kind::Negate:
    case kind::Sin:
    case kind::Cos:
    case kind::Cosh:
    case kind::Sinh:
    case kind::Tan:
    case kind::Arctan:
    case kind::Exp:
    case kind::Ln:
    case kind::Sqrt:
    case kind::Square:
        return true;
    default:
        return false;
    }
}

}  // namespace quorvane
