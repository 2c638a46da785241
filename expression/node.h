#pragma once
// The expression tree's node record and the node kinds.

#include <cstdint>

namespace quorvane {

/// Node kind codes. The code character is part of an external format: the node
/// table of the LaTeX documents prints it.
namespace kind {
inline constexpr char Constant = 'r';
inline constexpr char Variable = 'V';
inline constexpr char Add = '+';
inline constexpr char Subtract = '-';
inline constexpr char Multiply = '*';
inline constexpr char Divide = '/';
inline constexpr char Power = 'P';
inline constexpr char Negate = 'N';
inline constexpr char Sin = 'S';
inline constexpr char Cos = 'C';
inline constexpr char Cosh = 'h';
inline constexpr char Sinh = 'i';
inline constexpr char Tan = 'T';
inline constexpr char Arctan = 'A';
inline constexpr char Exp = 'E';
inline constexpr char Ln = 'L';
inline constexpr char Sqrt = 'R';
inline constexpr char Square = '2';
}  // namespace kind

/// Longest identifier that fits in Node::name (the 20th character is the NUL).
inline constexpr int max_name_length = 19;

/// One node of a flat expression array. Children are positions in the same
/// array (-1 for none) and are always smaller than the node's own position.
struct Node {
    char kind = 0;
    char name[max_name_length + 1] = {};  ///< Variable only; NUL-terminated
    std::int32_t index = 0;               ///< own position in its array
    std::int32_t left = -1;               ///< first child / operand of a unary kind
    std::int32_t right = -1;              ///< second child of a binary kind
    double value = 0.0;                   ///< Constant only
    /// Constant only: where the exact number of the literal lies. 0: it is
    /// `value` itself; +1: strictly between `value` and the next double up;
    /// -1: strictly between the next double down and `value`. Constants made by
    /// the derivative and simplification rules (0, 1, 2) are exact.
    std::int8_t rounding = 0;
    /// Offset in the text of the token that made the node (the operator of a
    /// binary or unary kind, the name of a function); copies keep it; -1 for
    /// nodes that rules made. Nothing that is printed or evaluated reads it.
    std::int32_t position = -1;
};

/// True for the kinds with two operands (Add, Subtract, Multiply, Divide, Power).
bool is_binary_kind(char k);
/// True for the kinds with one operand (Negate and the ten functions).
bool is_unary_kind(char k);

}  // namespace quorvane
