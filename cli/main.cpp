// quorvane-cli: the headless front end. Parses the command line and hands the
// subcommand to its function; see commands.h.

#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "expression/diagnostic_sink.h"
#include "quorvane_version.h"
#include "app/examples.h"
#include "app/inputs.h"
#include "paving/state.h"

namespace {

using namespace quorvane;
using namespace quorvane::cli;

// TEXT, accepted before or after the options; one starting with "-" follows
// "--" (see split_after_double_dash). Checked by hand after parsing, since a
// TEXT after "--" does not reach CLI11.
CLI::Option* add_text(CLI::App& sub, expression_options& o) {
    // Each TEXT subcommand binds its option to the same string, which works because one subcommand
    // is parsed per run. The option is not marked required: CLI11 would then refuse a command
    // whose TEXT stands after "--".
    return sub.add_option("TEXT", o.text,
                          "The expression; one that starts with \"-\" goes last, after \"--\": "
                          "eval --at 3 0 -- \"-x^2\"");
}

// The subcommands that read a TEXT.
bool takes_text(const std::string& name) {
    // Must name the same subcommands as the TEXT check in main. One left out here would have its
    // "--" passed on to CLI11, and a TEXT after it would not be split off.
    return name == "parse" || name == "derive" || name == "simplify" || name == "enclose" || name == "eval" ||
           name == "latex";
}

// Everything after the first "--" of a TEXT subcommand is its TEXT. CLI11 2.1
// lets "--" end the values of an option that takes several (--x A B --) and
// then reads what follows as options, so the arguments are split here: CLI11
// sees those before "--"; the one after it (there must be exactly one) is the
// TEXT.
struct split_arguments {
    // Borrowed pointers into main's argv, program name included, so the array can be handed to
    // CLI11 as it is.
    std::vector<char*> argv;
    std::optional<std::string> text;  ///< the argument after "--"
    // Zero both without "--" and when nothing follows it; in either case text stays empty and main
    // looks for a TEXT given before.
    std::size_t after_dash = 0;       ///< how many arguments followed "--"
    std::string second;               ///< the second of them, for the message
};

split_arguments split_after_double_dash(int argc, char** argv) {
    split_arguments r;
    int i = 0;
    // Only the first argument is looked at, so the split applies when the subcommand comes
    // directly after the program name.
    const bool applies = argc > 1 && takes_text(argv[1]);
    for (; i < argc; ++i) {
        // Stops at the first "--" only; a second one counts as an argument after it and makes main
        // refuse the command.
        if (applies && i > 1 && std::string_view(argv[i]) == "--") break;
        r.argv.push_back(argv[i]);
    }
    if (i < argc) {
        // For "quorvane-cli enclose --x 1 2 -- -x", argc is 7 and "--" is at index 5, so
        // after_dash is 7 - 5 - 1 = 1, text is "-x" and CLI11 gets the first five arguments.
        r.after_dash = static_cast<std::size_t>(argc - i - 1);
        if (r.after_dash >= 1) r.text = argv[i + 1];
        if (r.after_dash >= 2) r.second = argv[i + 2];
    }
    return r;
}

void add_passes(CLI::App& sub, expression_options& o, const std::string& what) {
    // Writes to the shared options, whose default of 0 means no simplification; the range check
    // refuses negative counts while parsing.
    sub.add_option("--passes", o.passes, "Simplification passes " + what)
        ->check(CLI::Range(0, std::numeric_limits<int>::max()))
        ->capture_default_str();
}

// Two numbers after an option, kept as text so that they are read (and refused)
// as complete numbers with "." or "," as decimal separator.
CLI::Option* add_pair(CLI::App& sub, const std::string& name, std::vector<std::string>& target, const std::string& names,
                      const std::string& help) {
    // Exactly two values are taken and no more, so in "enclose --x 1 2 x+1" the third argument is
    // left for TEXT. When the option is absent the vector stays empty, which is how the commands
    // recognise a missing pair.
    return sub.add_option(name, target, help)->expected(2)->type_name(names)->allow_extra_args(false);
}

// CLI11's message with every run of more than 60 characters without a blank
// cut short, as the echo of a value is.
std::string cut_long_words(const std::string& message) {
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        // Splits at blanks and newlines. Two separators in a row give an empty word between them,
        // and since each separator is copied back below, the layout of the message is kept.
        const std::size_t end = message.find_first_of(" \n", i);
        const std::size_t stop = end == std::string::npos ? message.size() : end;
        std::string word = echo(message.substr(i, stop - i));
        // Counts on echo putting one quote character at each end, also around an empty word:
        // substr(1, ...) needs a string of at least one character.
        out += word.substr(1, word.size() - 2);  // echo's quotes off
        if (stop < message.size()) out += message[stop];
        i = stop + 1;
    }
    return out;
}

}  // namespace

// Declares the options, checks the subcommand's name, splits off a TEXT after "--", lets CLI11
// parse the rest, settles where TEXT came from and only then calls the command. CLI11 writes into
// the local variables through references, so they have to live until the parse is over, and their
// values mean nothing before it.
int main(int argc, char** argv) {
    // The parser's "ERREUR: ..." lines and the characters the scanner skips are
    // meant for a console beside the window; this front end describes every
    // diagnostic itself, naming the field and the column.
    set_diagnostic_sink([](std::string_view) {});

    CLI::App app{"Quorvane command-line front end: expressions, derivatives, enclosures and injectivity-degree runs.\n"
                 "Every subcommand prints one JSON document on standard output. Exit status: 0 success,\n"
                 "2 bad input or usage (the message names the field), 3 floating-point fault."};
    app.name("quorvane-cli");
    app.footer("In expressions the decimal separator is \",\" (1,5*x); numbers given to options take \".\" or \",\".\n"
               "A TEXT that starts with \"-\" goes last, after \"--\": quorvane-cli enclose --x 1 2 -- -x\n"
               "Example: quorvane-cli run --example polynome --json out.json --png-upper up.png");
    // Exactly one subcommand is accepted, so at most one of the parsed() tests below is true and
    // the options that subcommands share cannot be written by two of them.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("quorvane-cli ") + version_string,
                         "Print the version and exit");

    expression_options expr;
    // A string because CLI::IsMember compares whole words; its single character is copied to the
    // options once the parse has succeeded. The initial value is never used by derive, whose --var
    // is required.
    std::string variable = "x";
    // Stays empty unless --derive is given, and that is how latex later decides between the
    // expression and its derivative.
    std::string derive_variable;

    CLI::App* parse = app.add_subcommand("parse", "Parse TEXT and print its expression (a syntax error still prints "
                                                  "the partial expression and its diagnostic)");
    CLI::Option* parse_text = add_text(*parse, expr);

    CLI::App* derive = app.add_subcommand("derive", "Print the partial derivative of TEXT");
    CLI::Option* derive_text = add_text(*derive, expr);
    derive->add_option("--var", variable, "Variable to derive by")->required()->check(CLI::IsMember({"x", "y"}));
    add_passes(*derive, expr, "after deriving");

    CLI::App* simplify = app.add_subcommand("simplify", "Print TEXT after simplification passes");
    CLI::Option* simplify_text = add_text(*simplify, expr);
    // Its own variable: a default of 1 on the shared options would become the
    // default of derive and latex too.
    int simplify_passes = 1;
    simplify->add_option("--passes", simplify_passes, "Simplification passes")
        ->check(CLI::Range(0, std::numeric_limits<int>::max()))
        ->default_val(1)
        ->capture_default_str();

    CLI::App* enclose = app.add_subcommand("enclose", "Print the enclosure of TEXT over the box [A, B] x [C, D]");
    CLI::Option* enclose_text = add_text(*enclose, expr);
    add_pair(*enclose, "--x", expr.x, "NUMBER", "Bounds A B of x")->required();
    add_pair(*enclose, "--y", expr.y, "NUMBER", "Bounds C D of y (default: the point 0)");
    // One definition serves enclose and eval. The membership check matters because the commands
    // compare only with "certified" and would treat a misspelt method as classic.
    const auto add_method = [&](CLI::App& sub) {
        sub.add_option("--method", expr.method,
                       "classic (the run's intervals) or certified (the rigorous enclosure of the certified method, "
                       "printed as {\"enclosure\": [lower, upper], \"defined\", \"empty\"}; the bounds are the "
                       "real numbers their text denotes)")
            ->check(CLI::IsMember({"classic", "certified"}))
            ->capture_default_str();
    };
    // Both calls bind the same expr.method, which starts as "classic", so leaving the option out
    // selects the classic intervals.
    add_method(*enclose);

    CLI::App* eval = app.add_subcommand("eval", "Print the value of TEXT at the point (X, Y)");
    CLI::Option* eval_text = add_text(*eval, expr);
    add_pair(*eval, "--at", expr.at, "NUMBER", "The point X Y")->required();
    add_method(*eval);

    CLI::App* latex = app.add_subcommand("latex", "Write the LaTeX document of TEXT (or of its derivative)");
    CLI::Option* latex_text = add_text(*latex, expr);
    latex->add_option("--file", expr.file, "The document to write")->type_name("FILE")->required();
    latex->add_option("--derive", derive_variable, "Write the derivative by this variable instead")
        ->check(CLI::IsMember({"x", "y"}));
    add_passes(*latex, expr, "before writing");

    run_options run_o;
    CLI::App* run = app.add_subcommand("run", "Run the solver and paint the degree map. Defaults: the start-up "
                                              "inputs (f1 x*cos(x), x in [-3, 3], precision 0.01, dimension 1)");
    std::vector<std::string> example_names;
    // The accepted names come from the table of examples itself, so a new example can be chosen
    // here without another edit, and an unknown name is refused during the parse.
    for (const worked_example& e : worked_examples()) example_names.push_back(e.cli_name);
    // Plain holders for what CLI11 reads. They are copied into the optional fields of run_o after
    // the parse, according to each option's count, so the saved option pointers are needed until
    // then.
    std::string run_dimension, run_f1, run_f2, run_precision, run_example, run_out, run_json;
    std::string png_upper, png_lower, svg_upper, svg_lower;
    // The 1 only gives the holder a value; run_o.dimension stays unset unless --dimension is
    // typed, so an example's own dimension is not overridden by it.
    int dimension_value = 1;
    CLI::Option* example_opt =
        run->add_option("--example", run_example, "A worked example; options given too override its inputs")
            ->check(CLI::IsMember(example_names));
    CLI::Option* dimension_opt =
        run->add_option("--dimension", dimension_value, "1: f from R to R; 2: f from R^2 to R^2")
            ->check(CLI::IsMember({1, 2}));
    CLI::Option* f1_opt = run->add_option("--f1", run_f1, "F1, the function or its first component");
    CLI::Option* f2_opt = run->add_option("--f2", run_f2, "F2, the second component (dimension 2)");
    // Bound directly to run_o without an optional: an empty vector already says that the bounds
    // were not given.
    add_pair(*run, "--x", run_o.x, "NUMBER", "Bounds A B of x");
    add_pair(*run, "--y", run_o.y, "NUMBER", "Bounds C D of y (dimension 2)");
    CLI::Option* precision_opt = run->add_option("--precision", run_precision, "Paving threshold (a positive number)")->type_name("NUMBER");
    run->add_option("--seed", run_o.seed, "Seed of the split-ratio generator")->capture_default_str();
    // The range starts at 1 because 0 in run_o stands for the solver's default and is therefore
    // not a budget one can type. The size in the help text counts about 100 bytes a piece:
    // 1,000,000 pieces / 10,000 gives 100 MB.
    run->add_option("--max-pieces", run_o.max_pieces,
                    "Budget of pieces held at once (queued or kept); the run stops there, as a Stop does, and "
                    "exits with 4 (default " + std::to_string(default_max_pieces) + ", about " +
                        std::to_string(default_max_pieces / 10'000) + " MB)")
        ->check(CLI::Range(std::size_t{1}, std::numeric_limits<std::size_t>::max() / 2))
        ->type_name("N");
    // The pointer is kept for --reference, which excludes this option, so this one has to be
    // declared first.
    CLI::Option* threads_opt =
        run->add_option("--threads", run_o.threads, "Threads of the paving, 0 for every core (the results are the same)")
            ->check(CLI::Range(0u, 1024u))
            ->capture_default_str();
    // Because of the exclusion, giving --reference together with --threads is a usage error, even
    // if the thread count is 1.
    run->add_flag("--reference", run_o.reference,
                  "Pave with the plain algorithm on one thread: no cache, no shortcut (the yardstick of the default "
                  "path, which gives the same results)")
        ->excludes(threads_opt);
    CLI::Option* out_opt = run->add_option("--out", run_out, "Folder for the LaTeX files (default: the working folder)")->type_name("DIR");
    CLI::Option* json_opt = run->add_option("--json", run_json, "Write the run as JSON to FILE, or to standard output "
                                                                "for \"-\"")->type_name("FILE");
    CLI::Option* png_upper_opt = run->add_option("--png-upper", png_upper, "PNG picture of the upper plot")->type_name("FILE");
    CLI::Option* png_lower_opt = run->add_option("--png-lower", png_lower, "PNG picture of the lower plot")->type_name("FILE");
    CLI::Option* svg_upper_opt = run->add_option("--svg-upper", svg_upper, "SVG picture of the upper plot")->type_name("FILE");
    CLI::Option* svg_lower_opt = run->add_option("--svg-lower", svg_lower, "SVG picture of the lower plot")->type_name("FILE");
    std::string run_result;
    CLI::Option* result_opt =
        run->add_option("--result", run_result,
                        "Write the final paving (every piece of the domain once, with its class and degree, and the "
                        "area per class and per degree) to FILE: JSON or CSV after its extension")
            ->type_name("FILE");
    std::string run_certificates;
    CLI::Option* certificates_opt =
        run->add_option("--certificates", run_certificates,
                        "Certified runs: write the certificate of every claim made (one JSON line each, after a "
                        "first line that names the run) to FILE, for `quorvane-cli check FILE`")
            ->type_name("FILE");
    // The two sizes are passed on as typed: "WxH" is only the label shown in the help, and no
    // check is attached here.
    run->add_option("--size-upper", run_o.size_upper, "Upper plot size in pixels")->type_name("WxH")->capture_default_str();
    run->add_option("--size-lower", run_o.size_lower, "Lower plot size in pixels")->type_name("WxH")->capture_default_str();
    run->add_option("--method", run_o.method,
                    "Degree tests: classic (round-to-nearest intervals; the grey pieces passed the tests, "
                    "unproved) or certified (outward rounding and a preconditioned Newton test: every grey "
                    "piece is proved)")
        ->check(CLI::IsMember({"classic", "certified"}))
        ->capture_default_str();
    run->add_flag("--image-map", run_o.image_map,
                  "After the run, pave the image of f by number of preimages and draw it on the lower plot "
                  "(--png-lower, --svg-lower) and into --result; a certified run does so by default, a classic one "
                  "draws it with the classic arithmetic, not proved");
    // Kept apart from run_precision so that an image precision left out reaches command_run as
    // unset, which stands for the run's own precision.
    std::string run_image_precision;
    CLI::Option* image_precision_opt =
        run->add_option("--image-precision", run_image_precision,
                        "Width at which the image map stops cutting boxes of values (default: --precision)")
            ->type_name("NUMBER");
    run->add_flag("-q,--quiet", run_o.quiet, "No progress on standard error");
    run->add_flag("--bare", run_o.bare,
                  "Save the plots as the bare canvas (the pixels of the plot only) instead of figures with axes, "
                  "tick labels, the legend of the degrees and the run's settings");
    run->add_flag("--trace", run_o.trace,
                  "After the run, move the mouse over the upper plot as in the window: every pixel column of the "
                  "middle row in dimension 1 (the graph of f), every 8th pixel in dimension 2 (the image of the "
                  "domain); the blue markers go to the lower plot");

    // Bound straight to the command's own options, since a thread count of 0 already means the
    // default and no test for "given" is needed.
    check_command_options check_o;
    CLI::App* check = app.add_subcommand("check", "Check a certificate file (run --certificates) again, independently "
                                                  "of the run: exit 0 when every claim holds, 1 when one fails, 2 "
                                                  "when the file cannot be read");
    check->add_option("FILE", check_o.file, "The certificate file")->required();
    check->add_option("--threads", check_o.threads, "Threads, 0 for every core")
        ->check(CLI::Range(0u, 1024u))
        ->capture_default_str();

    preimages_options pre_o;
    CLI::App* preimages = app.add_subcommand(
        "preimages", "Print every solution of f(x) = V in the closed domain, with the certified method's arithmetic: "
                     "{\"value\", \"proved\", \"count\", \"solutions\", \"unresolved\"}");
    preimages->add_option("--dimension", pre_o.dimension, "1: f from R to R; 2: f from R^2 to R^2")
        ->required()
        ->check(CLI::IsMember({1, 2}));
    preimages->add_option("--f1", pre_o.f1, "F1, the function or its first component")->required();
    std::string pre_f2;
    CLI::Option* pre_f2_opt = preimages->add_option("--f2", pre_f2, "F2, the second component (dimension 2)");
    add_pair(*preimages, "--x", pre_o.x, "NUMBER", "Bounds A B of x")->required();
    add_pair(*preimages, "--y", pre_o.y, "NUMBER", "Bounds C D of y (dimension 2)");
    CLI::Option* pre_at = preimages->add_option("--at", pre_o.at, "The value V1 (and V2 in dimension 2)")
                              // More than two are taken so that the count is refused naming --at.
                              ->expected(1, 8)
                              ->type_name("NUMBER")
                              ->allow_extra_args(false);
    std::string pre_at_file;
    // The exclusion refuses --at and --at-file together. Neither is marked required, so with both
    // left out command_preimages receives an empty vector and no file.
    CLI::Option* pre_at_file_opt =
        preimages->add_option("--at-file", pre_at_file,
                              "Values, one a line, components separated by a comma, decimal point; one JSON "
                              "document a line is written for each, in order")
            ->type_name("FILE")
            ->excludes(pre_at);
    preimages->add_option("--json", pre_o.json, "Write to FILE instead of standard output (\"-\")")->type_name("FILE");

    // CLI11 reports a mistyped subcommand as a missing one; name it instead.
    if (argc > 1 && argv[1][0] != '-') {
        // Each subcommand registered above has to be in this list, or its name would be refused
        // here before CLI11 sees it. A first argument that starts with "-", such as --version,
        // skips the check and goes to CLI11.
        const std::vector<CLI::App*> subs = {parse, derive, simplify, enclose, eval, latex, run, check, preimages};
        std::string known;
        bool found = false;
        for (const CLI::App* sub : subs) {
            // The loop goes through the whole list even after a match, so that on a mistake the
            // message can name every subcommand in the order of the list.
            known += (known.empty() ? "" : ", ") + sub->get_name();
            found = found || sub->get_name() == argv[1];
        }
        if (!found) {
            report_error("no subcommand named " + echo(argv[1]) + "; the subcommands are " + known);
            return exit_bad_input;
        }
    }

    // Has to come before the parse, and the result has to outlive it, since CLI11 reads the
    // pointers held in split.argv.
    split_arguments split = split_after_double_dash(argc, argv);
    try {
        app.parse(static_cast<int>(split.argv.size()), split.argv.data());
    } catch (const CLI::ParseError& e) {
        // Help is a success; every other parse error is a usage error, whose
        // echoed values are cut short.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e) == 0 ? exit_ok : exit_bad_input;
        // The message may repeat what the user typed, however long, so it is cut first. It goes to
        // standard error, leaving standard output free of anything that is not a result.
        std::cerr << cut_long_words(e.what()) << "\nRun with --help for more information.\n" << std::flush;
        return exit_bad_input;
    }
    // TEXT: given once, before "--" or as the one argument after it.
    for (const auto& [sub, text_opt] : {std::pair{parse, parse_text}, std::pair{derive, derive_text},
                                        std::pair{simplify, simplify_text}, std::pair{enclose, enclose_text},
                                        std::pair{eval, eval_text}, std::pair{latex, latex_text}}) {
        if (!sub->parsed()) continue;
        // Tested first, so that "eval --at 3 0 -- -x 5" is refused for the stray 5 and not read as
        // the expression "-x".
        if (split.after_dash > 1) {
            report_error("after \"--\" comes TEXT alone; " + echo(split.second) +
                         " follows it (options go before \"--\")");
            return exit_bad_input;
        }
        // The option's count, not the string, shows whether CLI11 saw a TEXT; an empty string
        // would not tell a missing one from an empty one.
        if (split.text && text_opt->count() > 0) {
            report_error("TEXT is given twice: " + echo(expr.text) + " and " + echo(*split.text) + " after \"--\"");
            return exit_bad_input;
        }
        // From here on expr.text holds the expression whichever side of "--" it came from, and the
        // commands need not know which.
        if (split.text) expr.text = *split.text;
        // Covers both a command without "--" and one that ends with it, such as "eval --at 3 0
        // --". An empty string typed after "--" does count as given and is left for the command to
        // judge.
        if (!split.text && text_opt->count() == 0) {
            report_error("TEXT is required (one that starts with \"-\" goes last, after \"--\")");
            return exit_bad_input;
        }
    }

    // Commands report bad input through their return value; what is caught below is an exception
    // that escaped them.
    try {
        if (parse->parsed()) return command_parse(expr);
        if (derive->parsed()) {
            // Indexing is valid because --var is required and can only be "x" or "y".
            expr.variable = variable[0];
            return command_derive(expr);
        }
        if (simplify->parsed()) {
            // simplify keeps its own count, with a default of 1, and it is put into the shared
            // options only now, when no other subcommand can see it.
            expr.passes = simplify_passes;
            return command_simplify(expr);
        }
        if (enclose->parsed()) return command_enclose(expr);
        if (eval->parsed()) return command_eval(expr);
        if (latex->parsed()) {
            // The flag has to be set along with the variable: command_latex uses it to choose what
            // to write and whether to check the derivative's size first.
            expr.derive = !derive_variable.empty();
            if (expr.derive) expr.variable = derive_variable[0];
            return command_latex(expr);
        }
        if (check->parsed()) return command_check(check_o);
        if (preimages->parsed()) {
            // Set only when typed, so that the command can tell a second component left out from
            // one that was given.
            if (pre_f2_opt->count() > 0) pre_o.f2 = pre_f2;
            if (pre_at_file_opt->count() > 0) pre_o.at_file = pre_at_file;
            return command_preimages(pre_o);
        }
        if (run->parsed()) {
            // Turns a holder into an optional by how often the option appeared, so a value typed
            // by the user counts as given even when it equals the default.
            const auto given = [](const CLI::Option* opt, const std::string& value) {
                return opt->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
            };
            run_o.example = given(example_opt, run_example);
            // Converted by hand because the helper above handles strings only; the membership
            // check has already limited the value to 1 or 2.
            if (dimension_opt->count() > 0) run_o.dimension = dimension_value;
            // For "run --example polynome --f1 x" both example and f1 are set, while f2 stays
            // unset; that difference is what lets typed options override single inputs of an
            // example.
            run_o.f1 = given(f1_opt, run_f1);
            run_o.f2 = given(f2_opt, run_f2);
            run_o.precision = given(precision_opt, run_precision);
            run_o.out = given(out_opt, run_out);
            run_o.json = given(json_opt, run_json);
            run_o.png_upper = given(png_upper_opt, png_upper);
            run_o.png_lower = given(png_lower_opt, png_lower);
            run_o.svg_upper = given(svg_upper_opt, svg_upper);
            run_o.svg_lower = given(svg_lower_opt, svg_lower);
            run_o.result = given(result_opt, run_result);
            run_o.certificates = given(certificates_opt, run_certificates);
            run_o.image_precision = given(image_precision_opt, run_image_precision);
            return command_run(run_o);
        }
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, from which bad_alloc
        // derives; the other way round, running out of memory would be reported as an internal
        // error.
        report_error("out of memory");
        return exit_internal;
    } catch (const std::exception& e) {
        report_error(std::string("internal error: ") + e.what());
        return exit_internal;
    }
    // Each subcommand's branch above returns, so this is reached only if a subcommand is
    // registered without a branch of its own.
    return exit_bad_input;
}
