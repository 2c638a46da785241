// `quorvane-cli preimages`: every preimage of one value (or of each value of
// a file) in the domain, with the certified method's arithmetic.

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "app/inputs.h"
#include "cli/commands.h"
#include "image/map_function.h"
#include "image/preimages.h"
#include "results/json_writer.h"
#include "results/whole_file.h"

namespace quorvane::cli {

namespace {

// Returns a view into the caller's text, which must outlive it; text of blanks alone becomes
// empty. Dropping the carriage return lets files with Windows line ends be read.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One value to find the preimages of: the doubles nearest its components, as
// written back, and the exact decimals enclosed.
struct query {
    std::array<double, 2> shown{0, 0};
    value_box values;
};

// Reads the components of a value; on failure returns the reason, naming the
// component.
std::optional<std::string> read_value(const std::vector<std::string_view>& parts, int dimension, query& q) {
    // Checked first, because the loop below indexes parts up to dimension - 1.
    if (static_cast<int>(parts.size()) != dimension)
        return "expected " + std::string(dimension == 2 ? "two components (V1 V2)" : "one component (V1)") + ", got " +
               std::to_string(parts.size());
    // In one dimension the loop never reaches the second component, so it is given a definite
    // value here; in two dimensions the loop overwrites it.
    q.values.v[1] = r_point(0.0);
    for (int i = 0; i < dimension; ++i) {
        const std::string_view text = trimmed(parts[static_cast<std::size_t>(i)]);
        const auto v = parse_number(text);
        if (!v) return echo(text) + " is not a finite number";
        try {
            // Converts the text itself, not the double parsed above. For 0.1 the nearest double is
            // not exactly one tenth, so starting from it would look for the preimages of a
            // slightly different number.
            q.values.v[i] = r_from_decimal(text);
        } catch (const std::invalid_argument&) {
            return echo(text) + " is not a finite number";
        }
        q.shown[static_cast<std::size_t>(i)] = *v;
    }
    return std::nullopt;
}

// Writes one [lo, hi] pair per dimension, so a box in two dimensions becomes an array of two
// pairs.
void write_box(json_writer& w, const plain_box& b, int n) {
    w.begin_array();
    for (int i = 0; i < n; ++i) w.begin_array().value(b.lo[i]).value(b.hi[i]).end_array();
    w.end_array();
}

std::string answer_json(const query& q, int n, const preimage_answer& a) {
    json_writer w;
    w.begin_object();
    w.key("value").begin_array();
    for (int i = 0; i < n; ++i) w.value(q.shown[static_cast<std::size_t>(i)]);
    w.end_array();
    w.key("proved").value(a.proved);
    w.key("count");
    // An answer without a definite count is written as null, which a reader can tell apart from a
    // count of 0.
    if (const auto c = a.count())
        w.value(*c);
    else
        w.null();
    w.key("solutions").begin_array();
    for (const plain_box& s : a.solutions) {
        w.begin_object().key("box");
        write_box(w, s, n);
        w.key("unique").value(true).end_object();
    }
    w.end_array();
    w.key("unresolved").begin_array();
    for (const plain_box& u : a.unresolved) write_box(w, u, n);
    w.end_array();
    w.end_object();
    return w.text();
}

}  // namespace

// Works in a fixed order: check the options, read all the values, compute all the answers, then
// write once. Every refusal reports the option concerned and returns exit_bad_input, as does a
// failed write of the output file.
int command_preimages(const preimages_options& o) {
    const int n = o.dimension;
    run_inputs inputs;
    inputs.f1 = o.f1;
    if (o.f2) {
        if (n != 2) {
            report_error("--f2: F2 is used in dimension 2 only (give --dimension 2)");
            return exit_bad_input;
        }
        inputs.f2 = *o.f2;
    } else if (n == 2) {
        report_error("--f2: F2 is required in dimension 2");
        return exit_bad_input;
    }
    // The bounds stay text until the checks are done. x must hold two entries, since at() throws
    // otherwise.
    inputs.x_min = o.x.at(0);
    inputs.x_max = o.x.at(1);
    if (!o.y.empty()) {
        if (n != 2) {
            report_error("--y: the bounds of y are used in dimension 2 only (give --dimension 2)");
            return exit_bad_input;
        }
        inputs.y_min = o.y.at(0);
        inputs.y_max = o.y.at(1);
    } else if (n == 2) {
        report_error("--y: the bounds of y are required in dimension 2");
        return exit_bad_input;
    }
    // Has to come before the expressions are built and the bounds are parsed further down, where
    // the results of parse_number are dereferenced without a test.
    if (const auto refused = check_certified_map_inputs(n, inputs)) {
        report_error(refused->message);
        return exit_bad_input;
    }
    // True when both sources are given (false == false) and when neither is (true == true);
    // exactly one of them passes.
    if (o.at.empty() == !o.at_file.has_value()) {
        report_error("--at: give either --at or --at-file");
        return exit_bad_input;
    }

    // Every value is read before anything is computed or written.
    std::vector<query> queries;
    if (!o.at.empty()) {
        query q;
        // Each entry of --at is one component, so the whole option makes a single query.
        const std::vector<std::string_view> parts(o.at.begin(), o.at.end());
        if (const auto why = read_value(parts, n, q)) {
            report_error("--at: " + *why);
            return exit_bad_input;
        }
        queries.push_back(q);
    } else {
        std::ifstream in(*o.at_file, std::ios::binary);
        if (!in) {
            report_error("--at-file: cannot read \"" + *o.at_file + "\"");
            return exit_bad_input;
        }
        std::vector<std::string> lines;
        // A last line without a newline still counts as a line.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Blank lines at the end are no values.
        while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
        if (lines.empty()) {
            report_error("--at-file: \"" + *o.at_file + "\" holds no value");
            return exit_bad_input;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A blank line between values is refused, not skipped, so the answers keep the same
            // order and number as the lines of the file.
            if (trimmed(lines[i]).empty()) {
                report_error("--at-file: line " + std::to_string(i + 1) +
                             " is empty (one value a line, components separated by a comma, decimal point)");
                return exit_bad_input;
            }
            std::vector<std::string_view> parts;
            std::string_view rest = lines[i];
            // Splits at every comma and keeps empty pieces: "1,,2" gives "1", "" and "2", which
            // read_value then refuses for the wrong number of components. Blanks around a piece,
            // as in "0.5, 2", are trimmed there. The pieces are views into lines[i], so lines must
            // not change while they are in use.
            for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
                parts.push_back(rest.substr(0, comma));
                rest.remove_prefix(comma + 1);
            }
            parts.push_back(rest);
            query q;
            const auto why = read_value(parts, n, q);
            if (why) {
                report_error("--at-file: line " + std::to_string(i + 1) + ": " + *why +
                             " (one value a line, components separated by a comma, decimal point)");
                return exit_bad_input;
            }
            queries.push_back(q);
        }
    }
    // A single dash sends the answers to standard output; anything else is taken as a file name.
    // An empty name is refused here, before any time is spent computing.
    const bool to_stdout = o.json == "-";
    if (!to_stdout && o.json.empty()) {
        report_error("--json: the file name is empty");
        return exit_bad_input;
    }

    std::vector<expression> functions{expression(inputs.f1)};
    if (n == 2) functions.emplace_back(inputs.f2);
    const map_function f = map_function::rigorous(functions, n);
    // One evaluator serves all the queries, since the functions and the domain are the same for
    // each.
    map_evaluator evaluator(f);
    plain_box domain;
    domain.lo[0] = *parse_number(inputs.x_min);
    domain.hi[0] = *parse_number(inputs.x_max);
    if (n == 2) {
        domain.lo[1] = *parse_number(inputs.y_min);
        domain.hi[1] = *parse_number(inputs.y_max);
    }
    // Bounds may be given in either order: 3 and 1 become the interval from 1 to 3.
    for (int i = 0; i < n; ++i)
        if (domain.lo[i] > domain.hi[i]) std::swap(domain.lo[i], domain.hi[i]);

    std::string out;
    // Answers are gathered in input order, each followed by a newline, and go out only when the
    // last one is done, so an exception midway leaves no partial output.
    for (const query& q : queries) {
        out += answer_json(q, n, find_preimages(evaluator, domain, q.values));
        out += '\n';
    }
    if (to_stdout) {
        std::cout << out << std::flush;
        return exit_ok;
    }
    std::string error;
    if (!write_whole_file(o.json, out, error)) {
        report_error("--json: " + error);
        return exit_bad_input;
    }
    // An answer that is not proved, or that has unresolved boxes, still ends in exit_ok; only the
    // JSON tells the difference.
    return exit_ok;
}

}  // namespace quorvane::cli
