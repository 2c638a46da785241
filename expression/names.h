#pragma once
// Names an expression uses that a run does not know, and the refusal of an
// input, as messages name them.

#include <string>
#include <vector>

#include "expression/expression.h"

namespace quorvane {

/// A refused input: the field as the user sees it ("F1", "x lower bound", ...)
/// and a whole sentence for a person, starting with the field's name.
struct input_error {
    std::string field;
    std::string message;
};

/// A variable of an expression whose name is not one of the run's variables.
struct unknown_name {
    std::string name;
    int column = 0;  ///< 1-based, in the expression's text (0 when unknown)
};

/// The Variable nodes of e named other than x (and y when dimension is 2), in
/// the order of the text. e must have been parsed from e.text.
std::vector<unknown_name> unknown_names(const expression& e, int dimension);

}  // namespace quorvane
