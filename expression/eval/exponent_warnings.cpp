/*
 * Walks the nodes in order and returns a message for each Power whose exponent a run truncates or
 * takes from a variable. An exponent with a variable is reported from the tree alone. A constant
 * one is evaluated first, and gives no message if that throws or lands on an integer up to
 * rounding.
 */
#include "expression/eval/exponent_warnings.h"

#include <cfenv>
#include <exception>

#include "expression/eval/evaluate.h"
#include "expression/number_text.h"

namespace quorvane {

std::vector<std::string> exponent_warnings(const expression& e, const std::string& field) {
    std::vector<std::string> warnings;
    const std::vector<Node>& nodes = e.nodes;
    std::vector<int> columns;
    bool columns_read = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != kind::Power) continue;
        // The text is scanned for columns at most once, and not at all for an expression without a
        // Power.
        if (!columns_read) {
            columns = node_columns(e.text);
            columns_read = true;
        }
        std::string where = field + ": the exponent after \"^\"";
        if (columns.size() == nodes.size()) where += " at column " + std::to_string(columns[i]);
        const int exponent = nodes[i].right;
        if (!holds_no_variable(nodes, exponent)) {
            warnings.push_back(where + " depends on a variable; it is used as an integer, truncated toward zero (in "
                                       "a run, the lower bound of its enclosure over each piece)");
            continue;
        }
        // Evaluated as the run evaluates it; whatever flags this raises are not the run's.
        std::fexcept_t flags;
        std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
        double v = 0;
        try {
            // With no variable in the subtree the box cannot change the result, so zero intervals
            // serve for x and y.
            v = lower(enclose_node(nodes, exponent, interval(0.0, 0.0), interval(0.0, 0.0)));
        } catch (const std::exception&) {
            std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
            continue;
        }
        std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
        if (integer_up_to_rounding(v)) continue;
        // For v = 2.5 the message says 2, for v = -2.5 it says -2.
        warnings.push_back(where + " is " + format_number(v) + ", not an integer; it is used as " +
                           std::to_string(constant_power_exponent(v)) + " (truncated toward zero)");
    }
    return warnings;
}

}  // namespace quorvane
