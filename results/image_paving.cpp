/*
 * Turns an image paving into totals, a JSON object and a one-line summary. Both writers take their
 * totals from measures_of, so the file and the text agree on the area or length found for each
 * preimage count. A negative count marks an undecided piece throughout, and the paving's dimension
 * says how many axes of a box are read.
 */
#include "results/image_paving.h"

#include <map>

#include "expression/number_text.h"
#include "results/measures.h"

namespace quorvane {

namespace {

void write_values(json_writer& w, const plain_box& b, int n) {
    w.begin_array();
    for (int i = 0; i < n; ++i) w.begin_array().value(b.lo[i]).value(b.hi[i]).end_array();
    w.end_array();
}

}  // namespace

image_measures measures_of(const image_paving& p) {
    image_measures m;
    const int n = p.dimension;
    // Without an image map the totals stay zero and the region is not measured.
    if (n == 0) return m;
    m.region = measure_of(p.region, n);
    // The ordered map yields the counts in increasing order, whatever order the pieces were
    // decided in.
    std::map<int, compensated_sum> by_count;
    compensated_sum unknown, covered;
    for (const image_piece& piece : p.pieces) {
        const double a = measure_of(piece.values, n);
        // Undecided pieces count as covered too, so what a stop left unpaved stays separate from
        // what was paved but not decided.
        covered.add(a);
        if (piece.preimages < 0)
            unknown.add(a);
        else
            by_count[piece.preimages].add(a);
    }
    for (const auto& [count, sum] : by_count) m.by_count.emplace_back(count, sum.value());
    m.unknown = unknown.value();
    // With a region of 10 and pieces adding up to 7.5, 2.5 was not reached. The clamp keeps
    // rounding in the sums from giving a small negative measure.
    if (!p.complete) m.not_reached = std::max(0.0, m.region - covered.value());
    return m;
}

void write_image_json(json_writer& w, const image_paving& p) {
    const int n = p.dimension;
    w.begin_object();
    w.key("proved").value(p.proved);
    w.key("complete").value(p.complete);
    w.key("precision").value(p.precision);
    w.key("region");
    write_values(w, p.region, n);
    w.key("boxes").begin_array();
    for (const image_piece& piece : p.pieces) {
        if (piece.preimages < 0) continue;
        w.begin_object();
        w.key("box");
        write_values(w, piece.values, n);
        w.key("preimages").value(piece.preimages);
        w.end_object();
    }
    w.end_array();
    // A second pass over the same pieces: undecided ones are written as bare boxes, with no
    // preimage field.
    w.key("unknown").begin_array();
    for (const image_piece& piece : p.pieces)
        if (piece.preimages < 0) write_values(w, piece.values, n);
    w.end_array();
    const image_measures m = measures_of(p);
    w.key("measure").value(n == 2 ? "area" : "length");
    w.key("area").begin_object();
    w.key("region").value(m.region);
    // The count itself is the key, so two preimages appear under "2"; a count that no piece has
    // gets no key.
    for (const auto& [count, measure] : m.by_count) w.key(std::to_string(count)).value(measure);
    w.key("unknown").value(m.unknown);
    if (!p.complete) w.key("not_reached").value(m.not_reached);
    w.end_object();
    w.end_object();
}

std::string image_summary_text(const image_paving& p) {
    if (p.dimension == 0) return "";
    const image_measures m = measures_of(p);
    // Built with += : GCC 12 warns falsely (-Wrestrict) on "literal" + temporary string.
    std::string t = "image of f";
    t += p.proved ? " (proved)" : " (classic arithmetic, not proved)";
    t += ", region ";
    for (int i = 0; i < p.dimension; ++i) {
        t += i ? " x [" : "[";
        t += format_number(p.region.lo[i]);
        t += ", ";
        t += format_number(p.region.hi[i]);
        t += "]";
    }
    t += p.dimension == 2 ? ", area " : ", length ";
    t += measure_text(m.region);
    t += ", precision ";
    t += format_number(p.precision);
    t += ":";
    bool first = true;
    // Appends one entry to the line: a space before the first, a comma before later ones. A
    // measure of 2.5 in a region of 10 reads "2.5 (25.0%)".
    const auto part = [&](const std::string& name, double measure) {
        t += first ? " " : ", ";
        t += name;
        t += ' ';
        t += share_text(measure, m.region);
        first = false;
    };
    for (const auto& [count, measure] : m.by_count)
        part(count == 0 ? std::string("no preimage")
                        : std::to_string(count) + (count == 1 ? " preimage" : " preimages"),
             measure);
    part("unknown", m.unknown);
    if (!p.complete) part("not reached", m.not_reached);
    t += "\n";
    return t;
}

}  // namespace quorvane
