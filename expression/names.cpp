/*
 * Lists each variable node that is not x (or y in two dimensions), repeats included, and parses
 * the text again for columns only once such a name turns up.
 */
#include "expression/names.h"

namespace quorvane {

std::vector<unknown_name> unknown_names(const expression& e, int dimension) {
    std::vector<unknown_name> found;
    std::vector<int> columns;
    bool columns_read = false;
    for (std::size_t i = 0; i < e.nodes.size(); ++i) {
        const Node& n = e.nodes[i];
        if (n.kind != kind::Variable) continue;
        const std::string name = n.name;
        if (name == "x" || (dimension == 2 && name == "y")) continue;
        if (!columns_read) {
            columns = node_columns(e.text);
            columns_read = true;
        }
        // Different sizes mean the columns cannot be matched to nodes, so 0 is given.
        found.push_back({name, columns.size() == e.nodes.size() ? columns[i] : 0});
    }
    return found;
}

}  // namespace quorvane
