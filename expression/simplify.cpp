#include <stdexcept>
#include <string>
#include <vector>

#include "expression/expression.h"
#include "expression/print/printer.h"

namespace quorvane {

namespace {

bool is_constant(const std::vector<Node>& nodes, int position, double z) {
    if (position < 0) return false;
    const Node& n = nodes[static_cast<std::size_t>(position)];
    return n.kind == kind::Constant && n.value == z;
}

// Operands must be earlier nodes; the pass below relies on it.
void check_order(const std::vector<Node>& nodes) {
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        for (const int child : {nodes[j].left, nodes[j].right}) {
            if (child < -1 || child >= static_cast<int>(j))
                throw std::invalid_argument("expression node " + std::to_string(j) + ": operand " +
                                            std::to_string(child) + " is not an earlier node");
        }
    }
}

}  // namespace

// Forwarding node i to k redirects every node that refers to i, reachable or
// not. Done literally that is a scan of the whole array per forwarding, and the
// number of redirections can grow with the square of the size (each bypassed
// node keeps pointing into a chain that is bypassed further down). Instead the
// pass records where each node was forwarded and redirects every reference once
// at the end, following the chain. That gives the same array because:
//  - operands are earlier nodes, and the visit goes from the last node down, so
//    when node i is visited no forwarding has touched it or its operands yet:
//    the rules read exactly what a literal pass would read;
//  - a node is forwarded only to one of its operands, which is visited later,
//    so references move strictly downwards and a chain always ends;
//  - once node i has been forwarded nothing refers to it any more and nothing
//    is forwarded to it later, so a second forwarding of i (rules 1 and 2, or
//    4 and 5, on one node) changes nothing;
//  - a zeroed node has no operands left to redirect.
void expression::simplify() {
    check_order(nodes);
    const int size = static_cast<int>(nodes.size());
    std::vector<int> forwarded_to(static_cast<std::size_t>(size), -1);
    auto forward = [&](int i, int k) {
        if (forwarded_to[static_cast<std::size_t>(i)] == -1) forwarded_to[static_cast<std::size_t>(i)] = k;
    };
    auto zero = [&](int i) {
        Node z;
        z.kind = kind::Constant;
        z.value = 0.0;
        z.index = i;
        nodes[static_cast<std::size_t>(i)] = z;
    };

    for (int i = size - 1; i >= 0; --i) {
        // Every rule tests the node as the visit found it, even after an
        // earlier rule has rewritten it.
        const char k = nodes[static_cast<std::size_t>(i)].kind;
        const int left = nodes[static_cast<std::size_t>(i)].left;
        const int right = nodes[static_cast<std::size_t>(i)].right;
        if (k == kind::Add) {
            if (is_constant(nodes, left, 0.0)) forward(i, right);
            if (is_constant(nodes, right, 0.0)) forward(i, left);
        } else if (k == kind::Multiply) {
            if (is_constant(nodes, left, 0.0) || is_constant(nodes, right, 0.0)) zero(i);
            if (is_constant(nodes, left, 1.0)) forward(i, right);
            if (is_constant(nodes, right, 1.0)) forward(i, left);
        } else if (k == kind::Subtract) {
            if (is_constant(nodes, right, 0.0)) forward(i, left);
        } else if (k == kind::Divide) {
            if (is_constant(nodes, left, 0.0)) zero(i);
        }
    }

    // End of each forwarding chain; forwarded_to[i] < i, so upwards works.
    std::vector<int> target(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const int next = forwarded_to[static_cast<std::size_t>(i)];
        target[static_cast<std::size_t>(i)] = next == -1 ? i : target[static_cast<std::size_t>(next)];
    }
    for (Node& n : nodes) {
        if (n.left >= 0) n.left = target[static_cast<std::size_t>(n.left)];
        if (n.right >= 0) n.right = target[static_cast<std::size_t>(n.right)];
    }
    update_text();
}

void expression::update_text() { text = nodes.empty() ? std::string() : infix_text(nodes, static_cast<int>(nodes.size()) - 1); }

}  // namespace quorvane
