#pragma once
// Compiling the expressions of a table into one list of operations, a shared
// subtree once: what enclosure_program and rigorous_program have in common.
// Internal to the evaluation library.

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "expression/eval/rules.h"
#include "expression/expression.h"

namespace quorvane::eval_detail {

// The nodes that the root (the last node) of a non-empty array reaches, checked
// as walk() checks them; false when the array breaks the invariants.
inline bool mark_reached(const std::vector<Node>& nodes, std::vector<bool>& reached) {
    reached.assign(nodes.size(), false);
    reached.back() = true;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        if (!reached[static_cast<std::size_t>(i)]) continue;
        const Node& n = nodes[static_cast<std::size_t>(i)];
        const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
        const auto below = [i](std::int32_t c) { return c >= 0 && c < i; };
        if (operands < 0 || (operands >= 1 && !below(n.left)) || (operands == 2 && !below(n.right))) return false;
        if (operands >= 1) reached[static_cast<std::size_t>(n.left)] = true;
        if (operands == 2) reached[static_cast<std::size_t>(n.right)] = true;
    }
    return true;
}

// Compiles the expressions of a table into `lists` of operations in `ops`, one
// operation for each distinct content: make(node, nodes, left, right), given
// the operations of the node's operands (-1 for none), returns its operation
// and the key of its content. `roots` gets each expression's last operation,
// -1 for an expression without nodes. False when an expression is malformed.
template <class Operation, class Make>
bool compile_table(const std::vector<expression>& table, Make make, std::vector<Operation>& ops,
                   std::vector<std::vector<std::uint32_t>>& lists, std::vector<std::int64_t>& roots) {
    using made = std::invoke_result_t<Make, const Node&, const std::vector<Node>&, std::int32_t, std::int32_t>;
    std::map<typename made::second_type, std::uint32_t> known;
    for (const expression& e : table) {
        std::vector<std::uint32_t>& list = lists.emplace_back();
        if (e.nodes.empty()) {
            roots.push_back(-1);
            continue;
        }
        const std::vector<Node>& nodes = e.nodes;
        std::vector<bool> reached;
        if (!mark_reached(nodes, reached)) return false;
        std::vector<std::uint32_t> op_of(nodes.size(), 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!reached[i]) continue;
            const Node& n = nodes[i];
            const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
            const auto left = operands >= 1 ? static_cast<std::int32_t>(op_of[static_cast<std::size_t>(n.left)]) : -1;
            const auto right = operands == 2 ? static_cast<std::int32_t>(op_of[static_cast<std::size_t>(n.right)]) : -1;
            auto [op, key] = make(n, nodes, left, right);
            const auto found = known.find(key);
            if (found != known.end()) {
                op_of[i] = found->second;
            } else {
                op_of[i] = static_cast<std::uint32_t>(ops.size());
                known.emplace(std::move(key), op_of[i]);
                ops.push_back(op);
            }
            list.push_back(op_of[i]);
        }
        roots.push_back(op_of.back());
    }
    return true;
}

}  // namespace quorvane::eval_detail
