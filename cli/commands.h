#pragma once
// The subcommands of quorvane-cli. Each prints one JSON document on standard
// output (run: unless told otherwise), messages on standard error, and returns
// the process's exit status.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::cli {

/// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_internal = 1;  ///< a failure that is not the user's (out of memory)
inline constexpr int exit_check_failed = 1;  ///< check: a claim of the file does not hold
inline constexpr int exit_bad_input = 2;
inline constexpr int exit_fault = 3;
inline constexpr int exit_budget = 4;  ///< run: stopped at its budget of pieces (--max-pieces)

struct expression_options {
    std::string text;
    char variable = 'x';  ///< derive, latex --derive
    bool derive = false;  ///< latex: write the derivative instead of the expression
    int passes = 0;
    std::vector<std::string> x;   ///< enclose: two bounds
    std::vector<std::string> y;   ///< enclose: two bounds, or none for the point 0
    std::vector<std::string> at;  ///< eval: the point
    /// enclose, eval: "classic" (the run's round-to-nearest intervals) or
    /// "certified" (the rigorous enclosure of the certified method)
    std::string method = "classic";
    std::string file;             ///< latex
};

int command_parse(const expression_options& o);
int command_derive(const expression_options& o);
int command_simplify(const expression_options& o);
int command_enclose(const expression_options& o);
int command_eval(const expression_options& o);
int command_latex(const expression_options& o);

/// Options of `run`; an empty optional was not given on the command line.
struct run_options {
    std::optional<std::string> example;
    std::optional<int> dimension;
    std::optional<std::string> f1, f2;
    std::vector<std::string> x, y;
    std::optional<std::string> precision;
    std::uint32_t seed = 1;
    unsigned threads = 0;  ///< threads of the paving; 0: every core
    std::size_t max_pieces = 0;  ///< budget of pieces held at once; 0: the solver's default
    bool reference = false;  ///< the plain algorithm on one thread
    std::optional<std::string> out;
    std::optional<std::string> json;
    std::optional<std::string> png_upper, png_lower, svg_upper, svg_lower;
    std::optional<std::string> result;  ///< the final paving, JSON or CSV after the extension
    std::optional<std::string> certificates;  ///< certified runs: the certificates of the claims made
    std::string size_upper = "1145x313";
    std::string size_lower = "1145x249";
    bool quiet = false;
    bool trace = false;  ///< paint the mouse readout's markers on the lower plot after the run
    bool bare = false;   ///< pictures as the bare canvas, without axes, legend or settings
    std::string method = "classic";  ///< "classic" or "certified"
    bool image_map = false;  ///< draw the image map on the lower plot (a certified run does anyway)
    std::optional<std::string> image_precision;  ///< the image map's precision; default: the run's
};

int command_run(const run_options& o);

struct check_command_options {
    std::string file;
    unsigned threads = 0;  ///< 0: every core
};

/// Checks a certificate file: prints each failed claim's line and condition,
/// then "checked N claims, failed F". Exit 0 when every claim holds, 1 when one
/// fails, 2 when the file cannot be read as a certificate file.
int command_check(const check_command_options& o);

/// Options of `preimages`.
struct preimages_options {
    int dimension = 1;
    std::string f1;
    std::optional<std::string> f2;
    std::vector<std::string> x, y;  ///< bounds as typed; y only in dimension 2
    std::vector<std::string> at;    ///< the value's components, or empty with at_file
    std::optional<std::string> at_file;
    std::string json = "-";  ///< FILE, or "-" for standard output
};

/// Prints (or writes to --json) one JSON document a line per value: its
/// preimages in the domain, found with the certified method's arithmetic.
int command_preimages(const preimages_options& o);

/// Reports a refused input on standard error ("quorvane-cli: " + message).
void report_error(const std::string& message);

}  // namespace quorvane::cli
