#pragma once
// The final paving of a run as data: every piece of the domain once, with its
// bounds, class and degree, a summary of the area (length in one dimension) per
// class and per degree, and writers of the record as JSON or CSV.
//
// The paving loops fill the record of their solver_state: one call where a
// piece becomes final (a degree, or a small box checked), and a guard that lists
// what a run leaves unhandled (a stop, a fault, any early end) as not reached.
// In one dimension a piece is the x interval, not the strip painted for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "interval/box.h"
#include "results/image_paving.h"

namespace quorvane {

struct small_box_check;

/// What became of a piece of the domain.
enum class piece_class : std::uint8_t {
    degree,       ///< degree >= 1 proved (painted grey)
    no_image,     ///< two dimensions: degree 0, no part of the domain maps onto the
                  ///< piece's image (f has no value over it); left white
    enclosed,     ///< reached the precision; degree enclosed in [degree_min, degree_max] (white)
    undecided,    ///< reached the precision; degree not enclosed (black)
    not_reached,  ///< still queued, or not yet checked, when the run ended early
};

/// The name used in files and messages: "degree", "no_image", "enclosed",
/// "undecided", "not_reached".
const char* class_name(piece_class c);

/// One final piece. In one dimension y_lower = y_upper = 0.
struct final_piece {
    double x_lower = 0, x_upper = 0;
    double y_lower = 0, y_upper = 0;
    /// degree: degree_min = degree_max = the degree (0 for no_image); enclosed:
    /// parts of the domain proved to cover the image, and parts found; -1 otherwise.
    std::int32_t degree_min = -1, degree_max = -1;
    piece_class kind = piece_class::not_reached;
};

/// Area (length in one dimension) and number of pieces.
struct measure_total {
    double measure = 0;
    std::size_t pieces = 0;
};

struct result_summary {
    int dimension = 0;
    double domain_measure = 0;  ///< area of the domain (its length in one dimension)
    /// Indexed by piece_class.
    measure_total by_class[5];
    /// Pieces of class degree and no_image, by degree, in increasing degree.
    std::vector<std::pair<int, measure_total>> by_degree;
    /// Sum over every piece; equals domain_measure up to rounding when the
    /// pieces tile the domain.
    double total_measure = 0;
};

/// The record of the last paving of a solver_state.
class paving_result {
public:
    /// Forgets every piece: the record holds the whole domain as one piece not
    /// reached, until the first piece of a paving is listed. Called when a run
    /// reads its domain and again when the paving starts. The domain has one
    /// component (one dimension) or two.
    void start(const box& domain, double precision);

    /// Piece x (one or two components) of degree d (0: no image, two dimensions).
    void add_degree(const box& x, int d);
    /// The next small box in order, checked: class enclosed or undecided. A small
    /// box of one dimension is the strip (x, band); only x is kept.
    void add_checked_small_box(const box& s, const small_box_check& check);
    /// A piece that bisection cannot cut any more: class undecided.
    void add_undecided(const box& x);
    /// A piece left unhandled: class not_reached.
    void add_not_reached(const box& x);
    /// Number of small boxes recorded by add_checked_small_box since start.
    std::size_t small_boxes_checked() const { return small_boxes_checked_; }

    /// Whether a paving has started since the record was made.
    bool started() const { return dimension_ != 0; }
    int dimension() const { return dimension_; }
    double precision() const { return precision_; }
    const box& domain() const { return domain_; }
    /// Every final piece, in the order they became final (not-reached pieces last).
    const std::vector<final_piece>& pieces() const { return pieces_; }
    /// True when no piece is not_reached and a paving has started.
    bool complete() const;

    result_summary summary() const;

private:
    final_piece piece_of(const box& x) const;
    void push(final_piece p);

    box domain_;
    int dimension_ = 0;
    double precision_ = 0;
    std::vector<final_piece> pieces_;
    std::size_t small_boxes_checked_ = 0;
    std::size_t not_reached_ = 0;
    bool placeholder_ = false;  ///< pieces_ holds only the domain put there by start()
};

/// What a result file says about the run besides what the record holds (the
/// domain and the precision).
struct result_context {
    /// The functions as typed: f (one dimension), or f1 and f2.
    std::vector<std::string> functions;
    std::optional<std::uint32_t> seed;   ///< none when the run did not start from a known seed
    std::optional<std::string> method;   ///< the degree-test method, once there is a choice
    bool stopped = false;                ///< the run ended on a stop request
    std::optional<std::string> fault;    ///< the floating-point fault that ended the run ("overflow")
    /// The run's image map, written as the "image" object of the JSON file
    /// when there is one (not owned).
    const image_paving* image = nullptr;
};

enum class result_format { json, csv };

/// The format a file name asks for: ".json" or ".csv", in any case; none otherwise.
std::optional<result_format> result_format_for(const std::filesystem::path& file);

/// The JSON document: {"format", "version", "settings", "status", "summary",
/// ["image",] "pieces"}, numbers in shortest round-trip form.
void write_result_json(std::ostream& out, const paving_result& result, const result_context& context);
/// The CSV table (RFC 4180, "\n" line ends): a header row, then one row per
/// piece: x_lower,x_upper[,y_lower,y_upper],class,degree,degree_min,degree_max.
/// Empty cells where a value does not apply.
void write_result_csv(std::ostream& out, const paving_result& result);

/// Writes the record to file, as JSON or CSV after its extension. The file is
/// replaced only once everything is written (a temporary file beside it is
/// renamed into place); a device such as /dev/null is written to directly. On
/// failure returns false and sets `error` to a sentence naming the file and the
/// reason; an existing file is left as it was.
bool write_result_file(const paving_result& result, const result_context& context, const std::filesystem::path& file,
                       std::string& error);

/// The summary for a person, in a few lines ending with "\n": measure per class
/// with its share of the domain, measure per degree, and their total.
std::string summary_text(const result_summary& s);

}  // namespace quorvane
