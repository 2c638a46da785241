#include "cli/commands.h"

#include <array>
#include <cstring>
#include <iostream>

#include "results/json_writer.h"
#include "expression/derivative.h"
#include "expression/derivative_size.h"
#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/fp_guard.h"
#include "app/inputs.h"
#include "degree/certified/certified_table.h"
#include "interval/rigorous/rigorous.h"

namespace quorvane::cli {

namespace {

constexpr const char* text_field = "TEXT";

void print_json(const json_writer& w) { std::cout << w.text() << '\n' << std::flush; }

// How each inspection command reads a name other than x and y, for the
// warning that names it.
enum class reader { parse, derive, evaluate, latex, latex_derive };

std::string how_read(reader r, const std::string& name, char variable) {
    const std::string as_y = "evaluated as y";
    const char first = name.empty() ? '\0' : name[0];
    const std::string derived = first == variable ? std::string("differentiated as ") + variable + " (by its first letter)"
                                                  : std::string("differentiated as a constant (its first letter is not ") +
                                                        variable + ")";
    switch (r) {
    case reader::parse:
        return "kept as a variable of that name (" + as_y + ")";
    case reader::derive:
    case reader::latex_derive:
        return derived;
    case reader::evaluate:
        return as_y;
    case reader::latex:
        return "written as a variable of that name";
    }
    return as_y;
}

// Inspection commands show how any text is read; a name that a run would refuse
// is still read (as the evaluator reads it), with a warning that says how.
void warn_unknown_names(const expression& e, reader r, char variable = 'x') {
    for (const unknown_name& u : unknown_names(e, 2)) {
        std::string where = u.column > 0 ? " at column " + std::to_string(u.column) : "";
        report_error(std::string("warning: ") + text_field + ": \"" + u.name + "\"" + where +
                     " is not a variable (they are x and y): " + how_read(r, u.name, variable));
    }
}

// The evaluators use every exponent as an integer; say so where it is not one.
void warn_exponents(const expression& e) {
    for (const std::string& w : exponent_warnings(e, text_field)) report_error("warning: " + w);
}

// The expression of TEXT, or nothing (and a message naming TEXT) when it has a
// diagnostic or no node: only `parse` shows a malformed text.
std::optional<expression> read_text(const std::string& text) {
    expression e(text);
    if (!e.diagnostics.empty()) {
        for (const parse_diagnostic& d : e.diagnostics) report_error(describe(d, text_field));
        return std::nullopt;
    }
    if (!e.has_root()) {
        report_error(std::string(text_field) + ": the expression is empty");
        return std::nullopt;
    }
    return e;
}

// False (and a message naming TEXT) when the derivative of e would be too large
// to build; checked before anything is built or written.
bool derivative_fits(const expression& e) {
    if (const auto too_large = derivative_size_error(e, text_field)) {
        report_error(*too_large);
        return false;
    }
    return true;
}

bool same_nodes(const std::vector<Node>& a, const std::vector<Node>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Node& p = a[i];
        const Node& q = b[i];
        if (p.kind != q.kind || p.index != q.index || p.left != q.left || p.right != q.right ||
            std::memcmp(p.name, q.name, sizeof p.name) != 0 || std::memcmp(&p.value, &q.value, sizeof p.value) != 0)
            return false;
    }
    return true;
}

// `passes` simplification passes. A pass that leaves the nodes as they were
// would leave them so on every later pass, so the loop may stop there; this
// keeps a large N cheap.
void simplify_passes(expression& e, int passes) {
    for (int i = 0; i < passes; ++i) {
        const std::vector<Node> before = e.nodes;
        e.simplify();
        if (same_nodes(before, e.nodes)) break;
    }
}

// The two numbers given to an option, each read as a complete number.
std::optional<std::array<double, 2>> read_pair(const std::vector<std::string>& values, const std::string& option) {
    if (values.size() != 2) {
        report_error(option + ": expected two numbers, got " + std::to_string(values.size()));
        return std::nullopt;
    }
    const auto first = parse_number(values[0]);
    if (!first) {
        report_error(option + ": " + echo(values[0]) + " is not a finite number");
        return std::nullopt;
    }
    const auto second = parse_number(values[1]);
    if (!second) {
        report_error(option + ": " + echo(values[1]) + " is not a finite number");
        return std::nullopt;
    }
    return std::array<double, 2>{*first, *second};
}

int report_fault(const floating_point_fault& f) {
    report_error(std::string("floating-point fault: ") + f.what());
    json_writer w;
    w.begin_object().key("fault").value(f.what()).end_object();
    print_json(w);
    return exit_fault;
}

}  // namespace

void report_error(const std::string& message) { std::cerr << "quorvane-cli: " << message << '\n' << std::flush; }

int command_parse(const expression_options& o) {
    const expression e(o.text);
    // The diagnostics are in the JSON too; a person reads this line.
    for (const parse_diagnostic& d : e.diagnostics) report_error(describe(d, text_field));
    if (e.diagnostics.empty()) warn_unknown_names(e, reader::parse);
    json_writer w;
    write_expression(w, e, text_field);
    print_json(w);
    return exit_ok;
}

int command_derive(const expression_options& o) {
    auto e = read_text(o.text);
    if (!e) return exit_bad_input;
    warn_unknown_names(*e, reader::derive, o.variable);
    if (!derivative_fits(*e)) return exit_bad_input;
    expression d = derivative(*e, o.variable);
    simplify_passes(d, o.passes);
    json_writer w;
    write_expression(w, d, text_field);
    print_json(w);
    return exit_ok;
}

int command_simplify(const expression_options& o) {
    auto e = read_text(o.text);
    if (!e) return exit_bad_input;
    warn_unknown_names(*e, reader::parse);
    simplify_passes(*e, o.passes);
    json_writer w;
    write_expression(w, *e, text_field);
    print_json(w);
    return exit_ok;
}

namespace {

// A bound given as text, read as the real number it denotes: the two doubles
// around a decimal literal (a point when it is a double), or the double it
// reads as when it is not a plain literal (blanks around it, say).
rinterval rigorous_bound(const std::string& text, double read) {
    std::string t = text;
    const std::size_t first = t.find_first_not_of(" \t");
    const std::size_t last = t.find_last_not_of(" \t");
    t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    try {
        return r_from_decimal(t);
    } catch (const std::invalid_argument&) {
        return r_point(read);
    }
}

// The certified method's enclosure of TEXT over the box x, y, as
// {"enclosure": [lower, upper], "defined", "empty"}; a text the certified
// method cannot give a meaning to is refused, naming TEXT and the column.
int print_rigorous(const std::string& text, const rinterval& x, const rinterval& y) {
    if (const auto refused = check_certified_function(text, text_field)) {
        report_error(refused->message);
        return exit_bad_input;
    }
    const rinterval r = enclose_rigorous(expression(text), x, y);
    json_writer w;
    w.begin_object();
    w.key("enclosure").begin_array().value(r.lo).value(r.hi).end_array();
    w.key("defined").value(r.defined);
    w.key("empty").value(r_is_empty(r));
    w.end_object();
    print_json(w);
    return exit_ok;
}

}  // namespace

int command_enclose(const expression_options& o) {
    const auto xs = read_pair(o.x, "--x");
    if (!xs) return exit_bad_input;
    const interval x((*xs)[0], (*xs)[1]);
    interval y;  // the point 0
    if (!o.y.empty()) {
        const auto ys = read_pair(o.y, "--y");
        if (!ys) return exit_bad_input;
        y = interval((*ys)[0], (*ys)[1]);
    }
    const auto e = read_text(o.text);
    if (!e) return exit_bad_input;
    if (o.method == "certified") {
        const rinterval ry = o.y.empty() ? r_point(0.0)
                                         : r_hull(rigorous_bound(o.y[0], lower(y)), rigorous_bound(o.y[1], upper(y)));
        return print_rigorous(o.text, r_hull(rigorous_bound(o.x[0], (*xs)[0]), rigorous_bound(o.x[1], (*xs)[1])), ry);
    }
    warn_unknown_names(*e, reader::evaluate);
    warn_exponents(*e);
    try {
        clear_fp_faults();
        interval r = enclose(*e, x, y);
        fp_barrier(r);
        check_fp_faults();
        json_writer w;
        w.begin_object();
        w.key("lower").value(lower(r));
        w.key("upper").value(upper(r));
        w.key("proper").value(r.proper != 0);
        w.key("empty").value(r.empty != 0);
        w.end_object();
        print_json(w);
        return exit_ok;
    } catch (const floating_point_fault& f) {
        return report_fault(f);
    }
}

int command_eval(const expression_options& o) {
    const auto at = read_pair(o.at, "--at");
    if (!at) return exit_bad_input;
    const auto e = read_text(o.text);
    if (!e) return exit_bad_input;
    if (o.method == "certified")
        return print_rigorous(o.text, rigorous_bound(o.at[0], (*at)[0]), rigorous_bound(o.at[1], (*at)[1]));
    warn_unknown_names(*e, reader::evaluate);
    warn_exponents(*e);
    try {
        clear_fp_faults();
        double v = value_at(*e, (*at)[0], (*at)[1]);
        fp_barrier(v);
        check_fp_faults();
        json_writer w;
        w.begin_object().key("value").value(v).end_object();
        print_json(w);
        return exit_ok;
    } catch (const floating_point_fault& f) {
        return report_fault(f);
    }
}

int command_latex(const expression_options& o) {
    if (o.file.empty()) {
        report_error("--file: the file name is empty");
        return exit_bad_input;
    }
    auto e = read_text(o.text);
    if (!e) return exit_bad_input;
    warn_unknown_names(*e, o.derive ? reader::latex_derive : reader::latex, o.variable);
    if (o.derive && !derivative_fits(*e)) return exit_bad_input;
    expression written = o.derive ? derivative(*e, o.variable) : *e;
    simplify_passes(written, o.passes);
    const latex_status status = written.write_latex(o.file);
    if (!status.ok) {
        report_error("--file: " + status.message);
        return exit_bad_input;
    }
    json_writer w;
    w.begin_object();
    w.key("file").value(o.file);
    w.key("expression");
    write_expression(w, written, text_field);
    w.end_object();
    print_json(w);
    return exit_ok;
}

}  // namespace quorvane::cli
