// `quorvane-cli run`: one run of the solver, its JSON record, pictures of the
// two plots and a short summary.

#include <unistd.h>

#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>


#include "cli/commands.h"
#include "app/image_view.h"
#include "app/run_figures.h"
#include "app/run_certificates.h"
#include "results/certificate_file.h"
#include "results/json_writer.h"
#include "render/picture.h"
#include "interval/fp_guard.h"
#include "app/examples.h"
#include "app/inputs.h"
#include "app/readout.h"
#include "results/result.h"
#include "paving/run.h"
#include "results/whole_file.h"
#include "paving/state.h"

namespace quorvane::cli {

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Largest picture side accepted: keeps a mistyped size from exhausting memory.
constexpr int max_picture_side = 10000;

// A piece width for the progress line, short enough to read at a glance.
std::string width_text(double w) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", w);
    return text;
}

struct paint_record {
    plot_id plot;
    box b;
    pixel_rect rect;
    rgb colour;
    int degree;
};

// Moves the mouse over the upper plot as a person would and paints the
// readout's markers on the lower plot: every pixel column of the middle row in
// one dimension (the markers trace the graph of f), every 8th pixel of every
// 8th row in two (they show the image of the domain). A point whose evaluation
// faults is skipped, as the window skips that mouse event. Returns the number of
// points skipped.
std::size_t trace_readout(solver_state& state, run_settings& settings, const canvas& upper, run_observer& observer) {
    const int w = upper.client_width(), h = upper.client_height();
    const int step = settings.dimension == 2 ? 8 : 1;
    std::vector<int> rows;
    if (settings.dimension == 2)
        for (int py = 0; py < h; py += step) rows.push_back(py);
    else
        rows.push_back(h / 2);
    std::size_t skipped = 0;
    for (const int py : rows) {
        for (int px = 0; px < w; px += step) {
            try {
                const readout_result r = mouse_readout(settings, state.expression_table, px, py, w, h);
                if (r.marker) paint(state, plot_id::lower, *r.marker, blue, observer);
            } catch (const floating_point_fault&) {
                ++skipped;
                clear_fp_faults();
            }
        }
    }
    return skipped;
}

// Collects what a run reports, and shows progress on a terminal.
class cli_observer : public run_observer {
public:
    explicit cli_observer(bool show_progress) : show_progress_(show_progress), start_(clock_type::now()) {}

    void lower_plot_bounds(const lower_plot_captions& captions) override {
        labels = {captions.x_min, captions.x_max, captions.y_min, captions.y_max};
    }
    void painted(plot_id which, const box& b, const pixel_rect& r, rgb colour, int degree) override {
        paints.push_back({which, b, r, colour, degree});
    }
    void warning(const std::string& text) override {
        end_progress_line();
        report_error("warning: " + text);
    }
    void progress(const progress_info& info) override {
        if (!show_progress_) return;
        const auto now = clock_type::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        if (line_shown_ && now - last_shown_ < std::chrono::milliseconds(200)) return;
        last_shown_ = now;
        line_shown_ = true;
        std::ostringstream line;
        if (info.checking_small_boxes)
            line << "checking small boxes: " << info.small_boxes;
        else
            line << "pieces done: " << info.pieces_done << ", queued: " << info.queued
                 << ", width: " << width_text(info.width) << ", small boxes: " << info.small_boxes;
        std::cerr << '\r' << line.str() << "\033[K" << std::flush;
    }
    void end_progress_line() {
        if (!line_shown_) return;
        std::cerr << "\r\033[K" << std::flush;
        line_shown_ = false;
    }

    // Design captions until the run sets them.
    std::array<std::string, 4> labels{"Label4", "Label5", "Label6", "Label7"};
    std::vector<paint_record> paints;

private:
    bool show_progress_;
    clock_type::time_point start_;
    clock_type::time_point last_shown_{};
    bool line_shown_ = false;
};

// "WxH" with both sides in 1..max_picture_side. Each side is read as digits
// whatever their number (no wrap-around: 4294967297 is refused as too large).
std::optional<std::array<int, 2>> read_size(const std::string& text, const std::string& option) {
    const std::size_t cross = text.find_first_of("xX");
    const auto is_digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view all(text);
    if (cross == std::string::npos || !is_digits(all.substr(0, cross)) || !is_digits(all.substr(cross + 1))) {
        report_error(option + ": " + echo(text) + " is not a size such as 1145x313 (width x height in pixels)");
        return std::nullopt;
    }
    std::array<int, 2> sides{};
    const std::string_view parts[2] = {all.substr(0, cross), all.substr(cross + 1)};
    for (int i = 0; i < 2; ++i) {
        // A side of more than 9 digits is too large in any case; from_chars would refuse it too.
        long long v = std::numeric_limits<long long>::max();
        if (parts[i].size() <= 9) std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
        if (v < 1 || v > max_picture_side) {
            report_error(option + ": width and height must lie between 1 and " + std::to_string(max_picture_side) +
                         " pixels, got " + echo(text));
            return std::nullopt;
        }
        sides[static_cast<std::size_t>(i)] = static_cast<int>(v);
    }
    return sides;
}

// Refuses an output file whose folder does not exist or that names a folder.
bool check_output_file(const std::string& file, const std::string& option) {
    if (file.empty()) {
        report_error(option + ": the file name is empty");
        return false;
    }
    const fs::path p(file);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        report_error(option + ": \"" + file + "\" is a folder, not a file");
        return false;
    }
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (!fs::is_directory(parent, ec)) {
        report_error(option + ": the folder \"" + parent.string() + "\" does not exist");
        return false;
    }
    return true;
}

std::string run_json(const run_settings& settings, std::uint32_t seed, const solver_state& state,
                     const cli_observer& observer, const std::optional<std::string>& fault,
                     const std::optional<std::string>& stopped) {
    json_writer w;
    // About what the records take (a paint record under 200 bytes, a box under
    // 100), so that the document is built in one piece.
    const std::size_t boxes = state.small_boxes.size() + state.black_boxes.size() + state.unsplittable_boxes.size();
    w.reserve((std::size_t{1} << 20) + 192 * observer.paints.size() + 96 * boxes);
    w.begin_object();
    w.key("dimension").value(static_cast<int>(settings.dimension));
    w.key("precision").value(settings.precision);
    w.key("seed").value(seed);
    // Recorded for the certified method only, so that a classic run's record
    // stays byte for byte what stored records and the tests compare against.
    if (settings.method == degree_method::certified) w.key("method").value("certified");
    w.key("settings").begin_object();
    w.key("upper_x_min").value(settings.upper_x_min);
    w.key("upper_x_max").value(settings.upper_x_max);
    w.key("upper_y_min").value(settings.upper_y_min);
    w.key("upper_y_max").value(settings.upper_y_max);
    w.key("lower_x_min").value(settings.lower_x_min);
    w.key("lower_x_max").value(settings.lower_x_max);
    w.key("lower_y_min").value(settings.lower_y_min);
    w.key("lower_y_max").value(settings.lower_y_max);
    w.end_object();
    w.key("labels").begin_object();
    for (std::size_t i = 0; i < observer.labels.size(); ++i)
        w.key("Label" + std::to_string(i + 4)).value(observer.labels[i]);
    w.end_object();
    w.key("expression_table").begin_array();
    for (std::size_t i = 0; i < state.expression_table.size(); ++i) {
        // Entries 0 and 1 are the typed functions; the rest are derivatives.
        const std::string field = i == 0 ? "F1" : (i == 1 && settings.dimension == 2 ? "F2" : "derivative");
        write_expression(w, state.expression_table[i], field);
    }
    w.end_array();
    w.key("paint").begin_array();
    for (const paint_record& p : observer.paints) {
        w.begin_object();
        w.key("plot").value(p.plot == plot_id::upper ? "upper" : "lower");
        w.key("box");
        write_box(w, p.b);
        w.key("rect").begin_array().value(p.rect.x1).value(p.rect.y1).value(p.rect.x2).value(p.rect.y2).end_array();
        w.key("rgb").begin_array().value(int{p.colour.r}).value(int{p.colour.g}).value(int{p.colour.b}).end_array();
        if (p.degree >= 1) w.key("degree").value(p.degree);
        w.end_object();
    }
    w.end_array();
    w.key("small_boxes").begin_array();
    for (const box& b : state.small_boxes) write_box(w, b);
    w.end_array();
    w.key("black_boxes").begin_array();
    for (const box& b : state.black_boxes) write_box(w, b);
    w.end_array();
    // Only when there are any, so that the record of a run without them stays as it was.
    if (!state.unsplittable_boxes.empty()) {
        w.key("unsplittable_boxes").begin_array();
        for (const box& b : state.unsplittable_boxes) write_box(w, b);
        w.end_array();
    }
    w.key("fault");
    if (fault)
        w.value(*fault);
    else
        w.null();
    if (stopped) w.key("stopped").value(*stopped);
    w.end_object();
    std::string text = w.release();
    text += '\n';
    return text;
}

// The share of the domain's area painted grey on the upper plot (pieces do not
// overlap). In one dimension a piece's area is its length.
double grey_area_fraction(const run_settings& settings, const std::vector<paint_record>& paints) {
    const bool two = settings.dimension == 2;
    const double domain_area = std::fabs(settings.upper_x_max - settings.upper_x_min) *
                               (two ? std::fabs(settings.upper_y_max - settings.upper_y_min) : 1.0);
    double grey = 0;
    for (const paint_record& p : paints)
        if (p.plot == plot_id::upper && p.degree >= 1)
            grey += width(p.b[1]) * (two ? width(p.b[2]) : 1.0);
    return domain_area > 0 ? grey / domain_area : 0.0;
}

std::string summary(const run_settings& settings, const run_inputs& inputs, std::uint32_t seed,
                    const solver_state& state, const cli_observer& observer, double seconds,
                    const double* image_seconds, const std::optional<std::string>& fault,
                    const std::optional<std::string>& stopped) {
    std::map<int, std::size_t> by_degree;
    for (const paint_record& p : observer.paints)
        if (p.degree >= 1) ++by_degree[p.degree];
    std::ostringstream s;
    // Built with += : GCC 12 warns falsely (-Wrestrict) on "literal" + temporary string.
    const auto range = [](double a, double b) {
        std::string r = "[";
        r += format_number(a);
        r += ", ";
        r += format_number(b);
        r += "]";
        return r;
    };
    if (settings.dimension == 2)
        s << "f = (" << inputs.f1 << ", " << inputs.f2 << ") on "
          << range(settings.upper_x_min, settings.upper_x_max) << " x "
          << range(settings.upper_y_min, settings.upper_y_max);
    else
        s << "f = " << inputs.f1 << " on " << range(settings.upper_x_min, settings.upper_x_max);
    s << ", precision " << format_number(settings.precision) << ", seed " << seed << "\n";
    s << "pieces painted by degree:";
    if (by_degree.empty()) s << " none";
    bool first = true;
    for (const auto& [degree, count] : by_degree) {
        s << (first ? " " : ", ") << degree << ": " << count;
        first = false;
    }
    s << "\nsmall boxes: " << state.small_boxes.size() << ", black boxes: " << state.black_boxes.size() << "\n";
    if (!state.unsplittable_boxes.empty())
        s << "unsplittable pieces (painted black): " << state.unsplittable_boxes.size() << "\n";
    if (settings.method == degree_method::certified) {
        char share[32];
        std::snprintf(share, sizeof share, "%.1f", 100.0 * grey_area_fraction(settings, observer.paints));
        s << "method: certified; grey (proved) area: " << share << " % of the domain\n";
    }
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.3f", seconds);
    s << "time: " << time_text << " s";
    if (image_seconds) {
        std::snprintf(time_text, sizeof time_text, "%.3f", *image_seconds);
        s << ", image map " << time_text << " s";
    }
    s << "\n";
    if (fault) s << "run abandoned by a floating-point fault: " << *fault << "\n";
    if (stopped) s << *stopped << "\n";
    return s.str();
}

// Saves the plots asked for: as figures (axes, legend, settings), or as the
// bare canvas with --bare. Reports each file that cannot be written.
bool write_pictures(const run_options& o, const solver_state& state, const result_context& context,
                    const recording_canvas& upper, const recording_canvas& lower) {
    struct picture {
        const std::optional<std::string>& file;
        const char* option;
        bool upper;
        bool svg;
    };
    const picture pictures[] = {{o.png_upper, "--png-upper", true, false},
                                {o.png_lower, "--png-lower", false, false},
                                {o.svg_upper, "--svg-upper", true, true},
                                {o.svg_lower, "--svg-lower", false, true}};
    bool written = true;
    for (const picture& p : pictures) {
        if (!p.file) continue;
        const recording_canvas& canvas = p.upper ? upper : lower;
        std::string error;
        bool ok = false;
        if (o.bare) {
            ok = p.svg ? write_svg(canvas, *p.file, error) : write_png(canvas, *p.file, error);
        } else {
            const figure_info f = p.upper ? upper_plot_figure(state, context) : lower_plot_figure(state, context, o.trace);
            ok = p.svg ? write_svg_figure(canvas, f, *p.file, error) : write_png_figure(canvas, f, *p.file, error);
        }
        if (!ok) {
            report_error(std::string(p.option) + ": " + error);
            written = false;
        }
    }
    return written;
}

}  // namespace

int command_run(const run_options& o) {
    run_settings settings;
    run_inputs inputs;
    if (o.example) {
        const worked_example* example = find_example(*o.example);
        if (!example) {
            report_error("--example: no example named \"" + *o.example + "\"");
            return exit_bad_input;
        }
        apply_example(*example, settings, inputs);
    }
    // Options given on the command line override what the example set.
    if (o.dimension) settings.dimension = *o.dimension;
    if (o.f1) inputs.f1 = *o.f1;
    if (o.f2) inputs.f2 = *o.f2;
    if (!o.x.empty()) {
        inputs.x_min = o.x.at(0);
        inputs.x_max = o.x.at(1);
    }
    if (!o.y.empty()) {
        inputs.y_min = o.y.at(0);
        inputs.y_max = o.y.at(1);
    }
    if (o.precision) {
        const auto p = parse_number(*o.precision);
        if (!p) {
            report_error("--precision: " + echo(*o.precision) + " is not a finite number");
            return exit_bad_input;
        }
        settings.precision = *p;
    }
    settings.method = o.method == "certified" ? degree_method::certified : degree_method::classic;
    const bool with_image_map = o.image_map || settings.method == degree_method::certified;
    double image_precision = settings.precision;
    if (o.image_precision) {
        const auto p = parse_number(*o.image_precision);
        if (!p || !(*p > 0)) {
            report_error("--image-precision: " + echo(*o.image_precision) + " is not a positive finite number");
            return exit_bad_input;
        }
        if (!with_image_map) {
            report_error("--image-precision: there is no image map to pave (give --image-map, or --method certified)");
            return exit_bad_input;
        }
        image_precision = *p;
    }
    if (const auto refused = check_run_inputs(settings, inputs)) {
        report_error(refused->message);
        return exit_bad_input;
    }

    const auto upper_size = read_size(o.size_upper, "--size-upper");
    if (!upper_size) return exit_bad_input;
    const auto lower_size = read_size(o.size_lower, "--size-lower");
    if (!lower_size) return exit_bad_input;

    const std::vector<std::pair<const std::optional<std::string>*, std::string>> outputs = {
        {&o.png_upper, "--png-upper"}, {&o.png_lower, "--png-lower"}, {&o.svg_upper, "--svg-upper"},
        {&o.svg_lower, "--svg-lower"}};
    std::map<fs::path, std::string> claimed;
    auto claim = [&](const std::string& file, const std::string& option) {
        if (!check_output_file(file, option)) return false;
        std::error_code ec;
        fs::path key = fs::weakly_canonical(fs::absolute(file), ec);
        if (ec) key = fs::absolute(file);
        // Two outputs into one device (/dev/null) are fine; into one file, one would be lost.
        const auto status = fs::status(key, ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) return true;
        if (const auto it = claimed.find(key); it != claimed.end()) {
            report_error(option + ": \"" + file + "\" is also the file of " + it->second);
            return false;
        }
        claimed.emplace(key, option);
        return true;
    };
    const bool json_to_stdout = o.json && *o.json == "-";
    if (o.json && !json_to_stdout && !claim(*o.json, "--json")) return exit_bad_input;
    if (o.result) {
        if (!claim(*o.result, "--result")) return exit_bad_input;
        if (!result_format_for(*o.result)) {
            report_error("--result: \"" + *o.result + "\" must end in .json or .csv (the format follows the extension)");
            return exit_bad_input;
        }
    }
    for (const auto& [file, option] : outputs)
        if (*file && !claim(**file, option)) return exit_bad_input;
    if (o.certificates) {
        if (settings.method != degree_method::certified) {
            report_error("--certificates: only a certified run makes claims to certify; add --method certified");
            return exit_bad_input;
        }
        if (!claim(*o.certificates, "--certificates")) return exit_bad_input;
    }

    fs::path latex_dir = ".";
    if (o.out) {
        if (o.out->empty()) {
            report_error("--out: the folder name is empty");
            return exit_bad_input;
        }
        latex_dir = *o.out;
        std::error_code ec;
        fs::create_directories(latex_dir, ec);
        if (!fs::is_directory(latex_dir, ec)) {
            report_error("--out: cannot use \"" + latex_dir.string() + "\" as a folder for the LaTeX files");
            return exit_bad_input;
        }
    }

    solver_state state(o.seed);
    state.worker_threads = o.threads;
    if (o.max_pieces > 0) state.max_pieces = o.max_pieces;
    if (o.reference) state.classic_engine = classic_engine_kind::reference;
    state.record_certificates = o.certificates.has_value();
    recording_canvas upper((*upper_size)[0], (*upper_size)[1]);
    recording_canvas lower((*lower_size)[0], (*lower_size)[1]);
    run_targets targets;
    targets.upper_canvas = &upper;
    targets.lower_canvas = &lower;
    targets.latex_dir = latex_dir;
    cli_observer observer(!o.quiet && isatty(STDERR_FILENO) != 0);

    std::optional<std::string> fault;
    std::optional<std::string> stopped;  // the run reached its budget of pieces: the solver's message
    std::string stopped_summary;
    const auto started = clock_type::now();
    try {
        start_run(state, settings, inputs, targets, observer);
    } catch (const floating_point_fault& f) {
        fault = f.what();
    } catch (const piece_budget_reached& budget) {
        // The observer has shown the solver's message as a warning already.
        stopped = budget.message();
        stopped_summary = "run stopped at its budget of " + std::to_string(budget.budget()) +
                          " pieces held at once; to go on, give a larger --max-pieces, a larger --precision or a "
                          "smaller domain (exit status 4)";
    } catch (const std::invalid_argument& refused) {
        // Inputs that would make the run endless, caught by the solver before it
        // paints anything; check_run_inputs normally refuses them first.
        observer.end_progress_line();
        report_error(refused.what());
        return exit_bad_input;
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    observer.end_progress_line();
    if (fault) report_error("floating-point fault: " + *fault + "; the run was abandoned there");
    // The image map after a run that ended normally, drawn under the mouse's markers.
    image_paving image;
    double image_seconds = 0;
    if (with_image_map && !fault && !stopped) {
        const auto image_started = clock_type::now();
        if (const std::optional<run_map> map = map_of_run(state, settings.method)) {
            image = compute_image_map(*map, image_precision, o.reference ? 1 : o.threads);
            draw_image_map(state, *map, image);
        }
        image_seconds = std::chrono::duration<double>(clock_type::now() - image_started).count();
    }
    if (o.trace) {
        const std::size_t skipped = trace_readout(state, settings, upper, observer);
        if (skipped > 0)
            report_error("--trace: " + std::to_string(skipped) + " points skipped by a floating-point fault");
    }

    // What was painted is written even when the run was abandoned.
    bool written = true;
    std::string error;
    const std::string json = o.json ? run_json(settings, o.seed, state, observer, fault, stopped) : std::string();
    if (json_to_stdout)
        std::cout << json << std::flush;
    else if (o.json && !write_whole_file(*o.json, json, error)) {
        report_error("--json: " + error);
        written = false;
    }
    result_context context;
    context.seed = o.seed;
    context.fault = fault;
    context.stopped = stopped.has_value();  // a budget stop ends the run as a Stop does
    // Named for a certified run only, as in the JSON record.
    if (settings.method == degree_method::certified) context.method = "certified";
    if (image.dimension != 0) context.image = &image;
    if (!write_pictures(o, state, context, upper, lower)) written = false;
    if (o.result) {
        if (!write_result_file(state, context, *o.result, error)) {
            report_error("--result: " + error);
            written = false;
        }
    }
    if (o.certificates) {
        const certificate_header header = certificate_header_of(settings, inputs, o.seed, fault, stopped.has_value());
        if (!write_certificate_file(header, state.certificates.claims(), state.certificates.body(), *o.certificates,
                                    error)) {
            report_error("--certificates: " + error);
            written = false;
        }
    }
    if (!json_to_stdout) {
        std::cout << summary(settings, inputs, o.seed, state, observer, seconds, image.dimension != 0 ? &image_seconds : nullptr,
                             fault, stopped ? std::optional<std::string>(stopped_summary) : std::nullopt);
        if (state.result.started()) std::cout << summary_text(state.result.summary());
        std::cout << image_summary_text(image);
        std::cout << std::flush;
    }

    if (!written) return exit_bad_input;
    if (fault) return exit_fault;
    return stopped ? exit_budget : exit_ok;
}

}  // namespace quorvane::cli
