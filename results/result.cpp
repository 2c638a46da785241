#include "results/result.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "quorvane_version.h"
#include "degree/small_box_check.h"
#include "results/json_writer.h"
#include "results/measures.h"
#include "results/whole_file.h"

namespace quorvane {

namespace {

// Must match both the enumerators of piece_class and the length of result_summary::by_class; a
// class added to the enum alone would index past the arrays.
constexpr std::size_t class_count = 5;

std::size_t class_index(piece_class c) { return static_cast<std::size_t>(c); }

// Shortest round-trip text of a double; JSON has no infinities or NaN, so they
// are written as the strings the paint log uses.
std::string number_text(double v) {
    // The quotes are part of the returned text, so callers stream it as it is, without json_quote.
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    return shortest_number(v);
}

// Same for a CSV cell: no quotes needed.
std::string csv_number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return shortest_number(v);
}

// The y bounds are both 0 in one dimension, so the product would give 0 there. Example: x [0, 2]
// and y [1, 4] measure 2 * 3 = 6 in two dimensions, and x [0, 2] alone measures 2.
double measure_of(const final_piece& p, int dimension) {
    const double length = p.x_upper - p.x_lower;
    return dimension == 2 ? length * (p.y_upper - p.y_lower) : length;
}

}  // namespace

// These names are written into the JSON and CSV files, so changing one changes the file format.
const char* class_name(piece_class c) {
    switch (c) {
        case piece_class::degree: return "degree";
        case piece_class::no_image: return "no_image";
        case piece_class::enclosed: return "enclosed";
        case piece_class::undecided: return "undecided";
        case piece_class::not_reached: return "not_reached";
    }
    return "unknown";
}

// ---------------------------------------------------------------- the record

void paving_result::start(const box& domain, double precision) {
    domain_ = domain;
    precision_ = precision;
    dimension_ = domain.size() >= 2 ? 2 : 1;
    pieces_.clear();
    small_boxes_checked_ = 0;
    // The whole domain, until the paving lists its first piece.
    pieces_.push_back(piece_of(domain));
    not_reached_ = 1;
    placeholder_ = true;
}

// Reads dimension_, so start() must have set it first. Box components count from 1. Class and
// degrees keep their defaults, which the caller then overwrites as needed.
final_piece paving_result::piece_of(const box& x) const {
    final_piece p;
    p.x_lower = lower(x[1]);
    p.x_upper = upper(x[1]);
    if (dimension_ == 2) {
        p.y_lower = lower(x[2]);
        p.y_upper = upper(x[2]);
    }
    return p;
}

void paving_result::push(final_piece p) {
    // The first listed piece replaces the whole-domain piece and its count. Were both kept, a
    // domain of length 4 cut into two halves would total 8 instead of 4.
    if (placeholder_) {
        pieces_.clear();
        not_reached_ = 0;
        placeholder_ = false;
    }
    // Counted here so that complete() need not scan the list.
    if (p.kind == piece_class::not_reached) ++not_reached_;
    pieces_.push_back(p);
}

void paving_result::add_degree(const box& x, int d) {
    final_piece p = piece_of(x);
    // Anything but 0 is filed as class degree, so d must not be negative.
    p.kind = d == 0 ? piece_class::no_image : piece_class::degree;
    p.degree_min = p.degree_max = d;
    push(p);
}

void paving_result::add_checked_small_box(const box& s, const small_box_check& check) {
    final_piece p = piece_of(s);
    // With 1 passed out of 3 clusters the degree is stored as the range [1, 3]. An undecided box
    // keeps -1 for both bounds.
    if (check.enclosed()) {
        p.kind = piece_class::enclosed;
        p.degree_min = check.passed;
        p.degree_max = check.clusters;
    } else {
        p.kind = piece_class::undecided;
    }
    push(p);
    // Rises for both outcomes, since it counts boxes checked; add_undecided leaves it alone.
    ++small_boxes_checked_;
}

void paving_result::add_undecided(const box& x) {
    final_piece p = piece_of(x);
    p.kind = piece_class::undecided;
    push(p);
}

void paving_result::add_not_reached(const box& x) {
    final_piece p = piece_of(x);
    p.kind = piece_class::not_reached;
    push(p);
}

// A record that was never started also has a count of 0, hence the test of started().
bool paving_result::complete() const { return started() && not_reached_ == 0; }

result_summary paving_result::summary() const {
    result_summary s;
    s.dimension = dimension_;
    // An unstarted record has no domain components to read. The result keeps dimension 0, which
    // summary_text reports as "no paving".
    if (!started()) return s;
    s.domain_measure = dimension_ == 2 ? width(domain_[1]) * width(domain_[2]) : width(domain_[1]);
    compensated_sum by_class[class_count];
    // The map's ordering by key is what puts by_degree in increasing degree.
    std::map<int, std::pair<compensated_sum, std::size_t>> by_degree;
    compensated_sum total;
    for (const final_piece& p : pieces_) {
        const double m = measure_of(p, dimension_);
        by_class[class_index(p.kind)].add(m);
        ++s.by_class[class_index(p.kind)].pieces;
        // Both classes have equal bounds, so degree_min is the degree. Enclosed pieces have only a
        // range and are left out, so the measures by degree can add up to less than the total.
        if (p.kind == piece_class::degree || p.kind == piece_class::no_image) {
            auto& entry = by_degree[p.degree_min];
            entry.first.add(m);
            ++entry.second;
        }
        total.add(m);
    }
    for (std::size_t i = 0; i < class_count; ++i) s.by_class[i].measure = by_class[i].value();
    for (const auto& [d, entry] : by_degree) s.by_degree.push_back({d, {entry.first.value(), entry.second}});
    s.total_measure = total.value();
    return s;
}

// ---------------------------------------------------------------- writers

std::optional<result_format> result_format_for(const std::filesystem::path& file) {
    // Only the last extension counts: "a.csv.json" asks for JSON, and a file named just ".json"
    // has no extension and gives none.
    std::string ext = file.extension().string();
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".json") return result_format::json;
    if (ext == ".csv") return result_format::csv;
    return std::nullopt;
}

// Integers go out through the stream's own formatting, so its locale must not group digits;
// write_whole_file sets the classic one.
void write_result_json(std::ostream& out, const paving_result& result, const result_context& context) {
    const result_summary s = result.summary();
    const int dim = result.dimension();
    // Built with += : GCC 12 warns falsely (-Wrestrict) on "literal" + temporary string.
    const auto interval_text = [](double lo, double hi) {
        std::string t = "[";
        t += number_text(lo);
        t += ',';
        t += number_text(hi);
        t += ']';
        return t;
    };

    out << "{\"format\":\"quorvane result\",\"version\":" << json_quote(version_string);
    out << ",\"settings\":{\"dimension\":" << dim << ",\"functions\":[";
    // One dimension writes at most the first function even if the context holds two; a shorter
    // list is written as it is.
    const std::size_t functions = std::min<std::size_t>(context.functions.size(), dim == 2 ? 2 : 1);
    for (std::size_t i = 0; i < functions; ++i) out << (i ? "," : "") << json_quote(context.functions[i]);
    out << "],\"domain\":[";
    // Before a start there are no components to read, and the array stays empty.
    if (result.started()) {
        const box& d = result.domain();
        for (int i = 1; i <= dim; ++i) out << (i > 1 ? "," : "") << interval_text(lower(d[i]), upper(d[i]));
    }
    out << "],\"precision\":" << number_text(result.precision()) << ",\"seed\":";
    if (context.seed)
        out << *context.seed;
    else
        out << "null";
    out << ",\"method\":" << (context.method ? json_quote(*context.method) : std::string("null")) << "}";

    // How the run ended: a fault outranks a stop; a record with pieces not
    // reached but neither is "incomplete" (an early end the front end did not name).
    std::string status = "complete";
    if (context.fault)
        status = "fault";
    else if (context.stopped)
        status = "stopped";
    else if (!result.complete())
        status = "incomplete";
    out << ",\"status\":" << json_quote(status) << ",\"fault\":";
    out << (context.fault ? json_quote(*context.fault) : std::string("null"));

    out << ",\"summary\":{\"measure\":" << json_quote(dim == 2 ? "area" : "length")
        << ",\"domain\":" << number_text(s.domain_measure) << ",\"total\":" << number_text(s.total_measure)
        << ",\"by_class\":{";
    // Every class is written, even with no pieces, so a reader can rely on finding each key.
    for (std::size_t i = 0; i < class_count; ++i) {
        out << (i ? "," : "") << json_quote(class_name(static_cast<piece_class>(i))) << ":{\"measure\":"
            << number_text(s.by_class[i].measure) << ",\"pieces\":" << s.by_class[i].pieces << "}";
    }
    out << "},\"by_degree\":[";
    for (std::size_t i = 0; i < s.by_degree.size(); ++i) {
        const auto& [d, m] = s.by_degree[i];
        out << (i ? "," : "") << "{\"degree\":" << d << ",\"measure\":" << number_text(m.measure)
            << ",\"pieces\":" << m.pieces << "}";
    }
    out << "]}";

    // Without an image map the key is left out altogether, not written as null.
    if (context.image && context.image->dimension != 0) {
        json_writer w;
        write_image_json(w, *context.image);
        out << ",\"image\":" << w.text();
    }

    out << ",\"pieces\":[";
    bool first = true;
    for (const final_piece& p : result.pieces()) {
        // The separator goes before each piece, which puts each on its own line and leaves no
        // trailing comma.
        out << (first ? "\n" : ",\n") << "{\"box\":[" << interval_text(p.x_lower, p.x_upper);
        if (dim == 2) out << "," << interval_text(p.y_lower, p.y_upper);
        out << "],\"class\":\"" << class_name(p.kind) << "\"";
        // Undecided and not-reached pieces get no degree keys, so their -1 markers stay out of the
        // file.
        if (p.kind == piece_class::degree || p.kind == piece_class::no_image) out << ",\"degree\":" << p.degree_min;
        if (p.kind == piece_class::enclosed)
            out << ",\"degree_min\":" << p.degree_min << ",\"degree_max\":" << p.degree_max;
        out << "}";
        first = false;
    }
    out << "]}\n";
}

void write_result_csv(std::ostream& out, const paving_result& result) {
    const int dim = result.dimension();
    out << (dim == 2 ? "x_lower,x_upper,y_lower,y_upper" : "x_lower,x_upper") << ",class,degree,degree_min,degree_max\n";
    for (const final_piece& p : result.pieces()) {
        out << csv_number(p.x_lower) << ',' << csv_number(p.x_upper);
        if (dim == 2) out << ',' << csv_number(p.y_lower) << ',' << csv_number(p.y_upper);
        out << ',' << class_name(p.kind) << ',';
        // Each row must keep the header's number of cells. An undecided row ends "undecided,,,",
        // an enclosed one of range 1 to 3 ends "enclosed,,1,3", and one of degree 2 ends
        // "degree,2,2,2".
        const bool has_degree = p.kind == piece_class::degree || p.kind == piece_class::no_image;
        if (has_degree) out << p.degree_min;
        out << ',';
        if (has_degree || p.kind == piece_class::enclosed) out << p.degree_min << ',' << p.degree_max;
        else out << ',';
        out << '\n';
    }
}

bool write_result_file(const paving_result& result, const result_context& context, const std::filesystem::path& file,
                       std::string& error) {
    const auto failed = [&](const std::string& reason) {
        error = "cannot write \"" + file.string() + "\": " + reason;
        return false;
    };
    // Both refusals come before the file is opened, so a bad name or an unstarted record leaves
    // the disk untouched.
    const std::optional<result_format> format = result_format_for(file);
    if (!format) return failed("the name must end in .json or .csv");
    if (!result.started()) return failed("no run has paved a domain yet");
    return write_whole_file(
        file,
        [&](std::ostream& out) {
            if (*format == result_format::json)
                write_result_json(out, result, context);
            else
                write_result_csv(out, result);
        },
        error);
}

std::string summary_text(const result_summary& s) {
    if (s.dimension == 0) return "no paving\n";
    const char* measure = s.dimension == 2 ? "area" : "length";
    std::string text = std::string(measure) + " by class (domain " + measure_text(s.domain_measure) + "):";
    bool first = true;
    for (std::size_t i = 0; i < class_count; ++i) {
        const auto c = static_cast<piece_class>(i);
        // Degree 0 exists only in two dimensions; not reached only after an early end.
        if ((c == piece_class::no_image || c == piece_class::not_reached) && s.by_class[i].pieces == 0) continue;
        text += first ? " " : ", ";
        text += class_name(c);
        text += ' ';
        text += share_text(s.by_class[i].measure, s.domain_measure);
        first = false;
    }
    text += "\n" + std::string(measure) + " by degree:";
    // Happens when every piece is enclosed, undecided or not reached.
    if (s.by_degree.empty()) text += " none";
    first = true;
    for (const auto& [d, m] : s.by_degree) {
        text += first ? " " : ", ";
        text += std::to_string(d);
        text += ": ";
        text += share_text(m.measure, s.domain_measure);
        first = false;
    }
    // Printed beside the domain's measure so that a gap or an overlap between pieces shows as a
    // difference.
    text += "\n" + std::string(measure) + " of all pieces: " + measure_text(s.total_measure) + " of " +
            measure_text(s.domain_measure) + "\n";
    return text;
}

}  // namespace quorvane
