#include "expression/print/latex.h"

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "expression/expression.h"

namespace quorvane {

std::string default_number_text(double value) {
    // What an output stream prints with its default flags and precision (six
    // significant digits, like "%g"), without depending on the stream's locale.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

namespace {

constexpr std::string_view preamble =
    R"( \documentclass[a4paper,11pt]{article} \usepackage[french]{babel} \usepackage[T1]{fontenc} )"
    R"(\usepackage[latin1]{inputenc} \usepackage{theorem} \usepackage{amsfonts} \usepackage[pdftex]{graphicx} )"
    R"(\usepackage{pst-all} \begin{document} \psset{levelsep=20pt,nodesep=2pt,linecolor=green})";

std::string_view name_of(const Node& n) { return std::string_view(n.name, strnlen(n.name, sizeof n.name)); }

// Fixed opening lines; the empty view for the kinds whose line is built from
// the node (Variable, Constant and the four arithmetic operators).
std::string_view fixed_opening(char k) {
    switch (k) {
        case kind::Power: return R"( \pstree{\Tr{ $(.)^{(.)}$ }} { )";
        case kind::Cos: return R"( \pstree{\Tr{ $\cos$ }} { )";
        case kind::Sin: return R"( \pstree{\Tr{ $\sin$ }} { )";
        case kind::Cosh: return R"( \pstree{\Tr{ $\cosh$ }} { )";
        case kind::Sinh: return R"( \pstree{\Tr{ $\sinh$ }} { )";
        case kind::Tan: return R"( \pstree{\Tr{ $\tan$ }} { )";
        case kind::Arctan: return R"( \pstree{\Tr{ \arctan }} { )";
        case kind::Exp: return R"( \pstree{\Tr{ $\exp$ }} { )";
        case kind::Ln: return R"( \pstree{\Tr{ $\ln$  }} { )";
        case kind::Sqrt: return R"( \pstree{\Tr{ $\sqrt{(.})$ }} { )";
        case kind::Square: return R"( \pstree{\Tr{ $(.)^2$   }} { )";
        case kind::Negate: return R"( \pstree{\Tr{ $(-)$   }} { )";
        default: return {};
    }
}

void write_opening(std::ostream& out, const Node& n) {
    constexpr std::string_view start = R"( \pstree{\Tr{ )";
    if (n.kind == kind::Variable) {
        out << start << name_of(n) << "}} { \n";
    } else if (n.kind == kind::Constant) {
        out << start << default_number_text(n.value) << "}} { \n";
    } else if (const std::string_view line = fixed_opening(n.kind); !line.empty()) {
        out << line << '\n';
    } else {
        out << start << n.kind << " }} { \n";
    }
}

void check_operand(int parent, int child) {
    if (child < -1 || child >= parent)
        throw std::invalid_argument("expression node " + std::to_string(parent) + ": operand " +
                                    std::to_string(child) + " is not an earlier node");
}

// A file name as a shell reads it: quoted when it holds anything but letters,
// digits and . _ + - /; control characters (which would end the comment line)
// shown as '?'.
std::string shell_word(const std::string& name) {
    std::string word;
    bool plain = !name.empty();
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            word += '?';
            plain = false;
        } else if (c == '\'') {
            word += "'\\''";
            plain = false;
        } else {
            word += c;
            plain = plain && (std::isalnum(u) || c == '.' || c == '_' || c == '+' || c == '-' || c == '/');
        }
    }
    return plain ? word : "'" + word + "'";
}

// The first line names the typesetting route: the tree is PSTricks, which
// latex + dvips draws and pdflatex does not.
std::string route_comment(const std::filesystem::path& file) {
    const std::filesystem::path name = file.filename();
    std::filesystem::path dvi = name;
    dvi.replace_extension(".dvi");
    std::filesystem::path ps = name;
    ps.replace_extension(".ps");
    return "% typeset with: latex " + shell_word(name.string()) + " && dvips " + shell_word(dvi.string()) +
           " (then ps2pdf " + shell_word(ps.string()) + " for a PDF; pdflatex cannot draw the PSTricks tree)";
}

std::string latex_document(const expression& e, const std::filesystem::path& file) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << route_comment(file) << '\n';
    out << preamble << '\n';
    out << '$' << e.text << "$\n";
    write_pstree(out, e.nodes, static_cast<int>(e.nodes.size()) - 1);
    out << " \\begin{tabular}{|l|l|l|l|l|l|}\n";
    out << " \\hline\n";
    for (std::size_t i = 0; i < e.nodes.size(); ++i) {
        const Node& n = e.nodes[i];
        out << i << '&' << n.kind << '&' << n.left << '&' << n.right << '&';
        if (n.kind == kind::Variable) out << name_of(n);
        out << '&';
        if (n.kind == kind::Constant) out << default_number_text(n.value);
        out << "\\\\ \\hline\n";
    }
    out << " \\end{tabular} \\end{document}\n";
    return std::move(out).str();
}

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

void write_pstree(std::ostream& out, const std::vector<Node>& nodes, int position) {
    if (position == -1) return;
    if (position < 0 || static_cast<std::size_t>(position) >= nodes.size())
        throw std::out_of_range("expression node " + std::to_string(position) + " does not exist (" +
                                std::to_string(nodes.size()) + " nodes)");
    // A node's opening line, its left tree, its right tree, then "}"; kept on
    // an explicit stack so that any depth works.
    struct visit {
        int node;
        int stage;  // 0: open, 1: left done, 2: right done
    };
    std::vector<visit> pending{{position, 0}};
    while (!pending.empty()) {
        visit& v = pending.back();
        const Node& n = nodes[static_cast<std::size_t>(v.node)];
        if (v.stage == 0) {
            check_operand(v.node, n.left);
            check_operand(v.node, n.right);
            write_opening(out, n);
            v.stage = 1;
            if (n.left != -1) pending.push_back({n.left, 0});
        } else if (v.stage == 1) {
            v.stage = 2;
            if (n.right != -1) pending.push_back({n.right, 0});
        } else {
            out << "}\n";
            pending.pop_back();
        }
    }
}

latex_status expression::write_latex(const std::filesystem::path& file) const {
    const std::string name = file.string();
    // The whole document is built before the file is touched, so a tree that
    // cannot be written leaves any existing file as it was.
    std::string document;
    try {
        document = latex_document(*this, file);
    } catch (const std::exception& error) {
        return {false, name + ": not written: " + error.what()};
    }

    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return {false, name + ": cannot be created or opened for writing (" + reason(errno) + ")"};
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    errno = 0;
    out.close();  // flushes: a write that fails shows up here at the latest
    if (!out) {
        const int error = errno;
        // Leave no half document behind. Only a regular file is removed: the
        // name may be a device such as /dev/full.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file, ignored)) std::filesystem::remove(file, ignored);
        return {false, name + ": could not be written (" + reason(error) + "); the partial file was removed"};
    }
    return {};
}

}  // namespace quorvane
