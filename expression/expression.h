#pragma once
// An expression: its text plus its tree as a flat node array in creation order,
// the root last. Value semantics: copies share nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// What went wrong in a parse, for a person to act on.
struct parse_diagnostic {
    std::string message;  ///< "syntax error", "parser stack overflow", "identifier too long", "number out of range"
    std::string token;    ///< text of the offending token ("" at the end of the text)
    int column = 0;       ///< 1-based character position of that token in the user's text
    std::string hint;     ///< optional advice, e.g. about the decimal separator; may be empty
};

/// The node array that the last parse on the calling thread appended to; it
/// is emptied at the start of every parse. One per thread, so parses on
/// different threads do not interfere.
std::vector<Node>& parser_nodes();

/// The 1-based column, in `text`, of the token that made each node of
/// expression(text).nodes, in the same order: the name or number of a leaf, the
/// operator of a binary node, the "-" of a negation, the name of a function.
/// Parses the text again without writing anything to the diagnostic sink.
std::vector<int> node_columns(const std::string& text);

/// One line for a person, naming the field: for example
/// `F1: syntax error at column 4 near "."; the decimal separator in expressions is ","`.
std::string describe(const parse_diagnostic& d, const std::string& field);

/// Result of writing a LaTeX document.
struct latex_status {
    bool ok = true;
    std::string message;  ///< when !ok: the file name and the reason
};

class expression {
public:
    std::string text;
    std::vector<Node> nodes;
    /// Set by parse(): empty when the text was accepted.
    /// An accepted text that the scanner could read only by skipping a
    /// character other than a blank (".5" reads as 5) also gets one, with the
    /// message "unexpected character"; its nodes are kept as parsed.
    std::vector<parse_diagnostic> diagnostics;

    /// Empty text, no nodes.
    expression() = default;
    /// Stores the text and parses it. A malformed text still yields the nodes
    /// appended before the error; the message goes to the diagnostic sink and
    /// to `diagnostics`.
    explicit expression(std::string text);

    /// Rebuilds `nodes` (and `diagnostics`) from `text`; `text` is unchanged.
    void parse();

    /// One simplification pass over `nodes`, in place, then update_text().
    void simplify();
    /// text := infix_text of the whole tree (empty when there are no nodes).
    void update_text();

    /// Writes the LaTeX document of this expression to `file`, creating or
    /// overwriting it. Its first line is a TeX comment naming how to typeset it
    /// under its own name ("% typeset with: latex f.tex && dvips f.dvi ..."),
    /// then the document. A file that cannot be created or written is reported in
    /// the returned status; nothing is thrown.
    latex_status write_latex(const std::filesystem::path& file) const;

    bool has_root() const { return !nodes.empty(); }
};

}  // namespace quorvane
