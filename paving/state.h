#pragma once
// State shared by the solver's parts: the run settings, the colours, the
// expression table, the box lists and the two plot frames, and the observer
// through which a run talks to its front end.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "degree/certified/certificate.h"
#include "degree/make_engine.h"
#include "expression/expression.h"
#include "interval/box.h"
#include "render/canvas.h"
#include "render/plot_frame.h"
#include "results/result.h"

namespace quorvane {

/// Settings a front end carries between runs.
struct run_settings {
    double precision = 0.01;       ///< paving threshold
    std::uint8_t plots_ready = 0;  ///< set by the first run; never cleared
    std::int32_t dimension = 1;    ///< 1: R -> R; 2: R^2 -> R^2
    double upper_x_min = 0, upper_x_max = 0;
    double upper_y_min = 0, upper_y_max = 0;
    double lower_x_min = 0, lower_x_max = 0;
    double lower_y_min = 0, lower_y_max = 0;
    double mouse_x = 0, mouse_y = 0;
    degree_method method = degree_method::classic;  ///< the degree tests of the next run
};

/// The texts of the six inputs (the window's Edit1..Edit6), read once when a
/// run starts.
struct run_inputs {
    std::string f1 = "x*cos(x)";  ///< F1: f, or f1 in two dimensions
    std::string f2 = "0";         ///< F2: f2 (two dimensions only)
    std::string x_min = "-3";     ///< lower bound of x
    std::string x_max = "3";      ///< upper bound of x
    std::string y_min = "0";      ///< lower bound of y (two dimensions only)
    std::string y_max = "0";      ///< upper bound of y (two dimensions only)
};

inline constexpr rgb white{255, 255, 255};
inline constexpr rgb black{0, 0, 0};
inline constexpr rgb yellow{255, 255, 0};
inline constexpr rgb blue{0, 0, 255};
inline constexpr int grey_levels[7] = {210, 180, 150, 120, 90, 60, 30};
/// Grey of a degree d >= 1: grey_levels[(d - 1) mod 7].
rgb grey_for_degree(int d);

enum class plot_id { upper, lower };

struct progress_info {
    std::size_t pieces_done = 0;   ///< pieces taken off the queue so far
    std::size_t queued = 0;        ///< pieces waiting in the queue
    double width = 0;              ///< max_width of the piece just handled
    std::size_t small_boxes = 0;   ///< small boxes found (or tested, in the last phase)
    bool checking_small_boxes = false;
    std::size_t unsplittable = 0;  ///< pieces that could not be cut (solver_state::unsplittable_boxes)
    double queued_measure = 0;         ///< length (1D) or area (2D) of the pieces in the queue
    double small_measure = 0;          ///< length or area of the small boxes found
    std::size_t small_boxes_found = 0; ///< in the last phase: the small boxes to check
};

/// The texts of the captions that show the lower plot's bounds (the window's
/// Label4..Label7): x from x_min to x_max, y from y_min to y_max.
struct lower_plot_captions {
    std::string x_min, x_max, y_min, y_max;
};

/// The captions of the lower-plot bounds of `settings`, each number as
/// format_number writes it.
lower_plot_captions lower_plot_captions_of(const run_settings& settings);

/// How a run reaches its front end. Every method has a do-nothing default.
/// Called on the thread that runs the pipeline.
class run_observer {
public:
    virtual ~run_observer() = default;
    /// The lower plot's bounds were set: the captions that show them.
    virtual void lower_plot_bounds(const lower_plot_captions& /*captions*/) {}
    /// After every draw_box of a run: the box, its pixel rectangle and colour;
    /// degree is the piece's degree for a grey piece, else 0.
    virtual void painted(plot_id, const box&, const pixel_rect&, rgb, int /*degree*/) {}
    /// Something the user should know that does not stop the run (a LaTeX file
    /// that could not be written).
    virtual void warning(const std::string& /*text*/) {}
    virtual void progress(const progress_info&) {}
    /// Polled between pieces; true ends the run by throwing run_stopped.
    virtual bool stop_requested() { return false; }
};

/// Thrown when a run ends on a stop request; state is left as a fault leaves it.
struct run_stopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

/// Thrown, like a stop, when the pieces a paving holds at once (queued, small
/// boxes and unsplittable pieces) reach solver_state::max_pieces. The observer
/// has been given message() as a warning just before.
class piece_budget_reached : public run_stopped {
public:
    piece_budget_reached(std::size_t budget, std::string message) : budget_(budget), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    std::size_t budget() const { return budget_; }
    const std::string& message() const { return message_; }

private:
    std::size_t budget_;
    std::string message_;
};

/// Default of solver_state::max_pieces: about 200 MB of pieces (a queued piece
/// takes about 100 bytes, a small box of one dimension about 130).
inline constexpr std::size_t default_max_pieces = 2'000'000;

/// The solver's lists and frames. A front end owns one for the program's life.
struct solver_state {
    std::vector<expression> expression_table;
    std::vector<box> small_boxes;
    std::vector<box> black_boxes;
    /// Pieces wider than the precision that bisection could not cut (the cut
    /// fell on a bound), in the order found; painted black and not split again.
    /// Emptied at the start of every paving.
    std::vector<box> unsplittable_boxes;
    plot_frame upper_plot;
    plot_frame lower_plot;
    /// The final pieces of the last paving, filled as they become final.
    paving_result result;
    /// The split-ratio generator: seeded once, never reseeded per run.
    std::minstd_rand generator{1};
    /// Threads that compute the paving's degree tests: 0 for every core, 1 for
    /// none besides the running one. The results do not depend on it.
    unsigned worker_threads = 0;
    /// Budget of pieces a paving holds at once; reaching it ends the run by
    /// throwing piece_budget_reached.
    std::size_t max_pieces = default_max_pieces;
    /// Which engine computes the classic tests (the same results either way).
    classic_engine_kind classic_engine = classic_engine_kind::fast;
    /// A certified paving records the certificate of every claim it makes,
    /// in the order made, in `certificates` (emptied when a paving starts).
    bool record_certificates = false;
    certificate_log certificates;

    solver_state();  ///< empty lists, both frames init_plot_frame'd, seed 1
    explicit solver_state(std::uint32_t seed);
};

/// Paints b on the frame `which` of the state and tells the observer.
void paint(solver_state& state, plot_id which, const box& b, rgb colour, run_observer& observer, int degree = 0);

/// The result files of the state's last paving: write_result_json and
/// write_result_file with the functions of its expression table.
void write_result_json(std::ostream& out, const solver_state& state, result_context context);
bool write_result_file(const solver_state& state, result_context context, const std::filesystem::path& file,
                       std::string& error);

/// The split ratio (45 + k) / 100 with k = generator() % 10.
double next_split_ratio(std::minstd_rand& generator);

}  // namespace quorvane
