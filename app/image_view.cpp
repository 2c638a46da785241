/*
 * Turns a started domain run into the picture, legend and text of its image. map_of_run takes the
 * expressions and domain out of solver_state, and the resulting run_map feeds both
 * compute_image_map and preimages_at. The paving then goes to plan_image_drawing, which lists
 * coloured boxes without touching a canvas, and draw_image_map paints that list on the lower plot.
 * A paving of dimension 0 means nothing to show: planning, painting and legend return early on it.
 */
#include "app/image_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "degree/certified/certified_table.h"
#include "expression/number_text.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// Share of the domain's width left of it for the band of the value axis (one
// dimension), and the band's own share.
constexpr double band_room = 0.07;
// Narrower than band_room, so 0.02 of the domain's width stays blank between the band and the
// domain.
constexpr double band_width = 0.05;

// Four decimals, the minus sign as a reader writes it.
std::string coordinate_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string t = text;
    // A small negative value such as -0.00003 rounds to "-0.0000"; the sign is dropped so that
    // zero has one spelling.
    if (t == "-0.0000") return "0.0000";
    if (t[0] != '-') return t;
    std::string minus = "\u2212";
    minus += t.substr(1);
    return minus;
}

std::string count_text(int count) {
    if (count == 0) return "no preimage";
    std::string t = std::to_string(count);
    t += count == 1 ? " preimage" : " preimages";
    return t;
}

}  // namespace

rgb image_count_colour(int count) {
    // Negative counts are caught first, so grey_for_degree is called only with counts of at least
    // 1.
    if (count < 0) return image_unknown_colour;
    if (count == 0) return white;
    return grey_for_degree(count);
}

std::optional<run_map> map_of_run(const solver_state& state, degree_method method) {
    const paving_result& r = state.result;
    const int n = r.dimension();
    if (!r.started() || state.expression_table.size() < (n == 2 ? 6u : 2u)) return std::nullopt;
    // One refused function is enough to make the whole map classic; the loop stops at the first
    // refusal, and F2 is looked at only in two dimensions.
    bool certifiable = method == degree_method::certified;
    for (int i = 0; certifiable && i < n; ++i)
        certifiable = !check_certified_function(state.expression_table[static_cast<std::size_t>(i)].text,
                                                i == 0 ? "F1" : "F2");
    run_map m{certifiable ? map_function::rigorous(state.expression_table, n)
                          : map_function::classic(state.expression_table, n),
              {}, n};
    for (int i = 0; i < n; ++i) {
        // The run's box numbers its axes from 1, plain_box from 0.
        m.domain.lo[i] = lower(r.domain()[i + 1]);
        m.domain.hi[i] = upper(r.domain()[i + 1]);
    }
    return m;
}

image_paving compute_image_map(const run_map& map, double precision, unsigned threads,
                               const std::function<bool()>& stop_requested) {
    map_evaluator e(map.f);
    const image_hull h = hull_of_image(e, map.domain);
    // Without a hull there is no region to pave, so a default image_paving is returned before
    // image_region is called.
    if (!h.found) {
        image_paving none;
        return none;
    }
    const plain_box region = image_region(h, map.dimension);
    image_map_options options;
    options.precision = precision;
    options.threads = threads;
    options.stop_requested = stop_requested;
    return pave_image(map.f, map.domain, region, options);
}

plain_box image_frame(const image_paving& p, const plain_box& domain, int w, int h) {
    plain_box frame = p.region;
    if (p.dimension == 1) {
        const double span = domain.hi[0] - domain.lo[0];
        frame.lo[0] = domain.lo[0] - band_room * span;
        frame.hi[0] = domain.hi[0];
        // In one dimension the region's only axis holds values of f, so its axis 0 becomes the
        // vertical axis of the frame.
        frame.lo[1] = p.region.lo[0];
        frame.hi[1] = p.region.hi[0];
        return frame;
    }
    // Equal scales: the axis that would be drawn larger is widened.
    const double sx = w / (frame.hi[0] - frame.lo[0]), sy = h / (frame.hi[1] - frame.lo[1]);
    // The smaller scale fits both axes, and the other axis is widened about its centre. A region 4
    // wide and 2 high on 400 x 400 pixels gives sx = 100 and sy = 200: axis 1 is chosen, half is
    // 0.5 * 400 / 100 = 2, and the height grows from 2 to 4.
    const int axis = sx > sy ? 0 : 1;
    const double scale = std::min(sx, sy);
    // Halving before adding keeps the sum from overflowing when both bounds are huge.
    const double centre = frame.lo[axis] * 0.5 + frame.hi[axis] * 0.5;
    const double half = 0.5 * (axis == 0 ? w : h) / scale;
    frame.lo[axis] = centre - half;
    frame.hi[axis] = centre + half;
    return frame;
}

image_drawing plan_image_drawing(const run_map& map, const image_paving& p, int w, int h,
                                 const std::optional<plain_box>& frame) {
    image_drawing d;
    if (p.dimension == 0 || w <= 0 || h <= 0) return d;
    d.frame = frame ? *frame : image_frame(p, map.domain, w, h);
    const auto fill = [&d](double x0, double x1, double y0, double y1, rgb colour) {
        d.boxes.push_back({make_box(interval(x0, x1), interval(y0, y1)), colour});
    };
    // The blank must be the first box, since the boxes are painted in order and later ones cover
    // it.
    fill(d.frame.lo[0], d.frame.hi[0], d.frame.lo[1], d.frame.hi[1], white);
    if (p.dimension == 2) {
        for (const image_piece& piece : p.pieces)
            if (piece.preimages != 0)
                fill(piece.values.lo[0], piece.values.hi[0], piece.values.lo[1], piece.values.hi[1],
                     image_count_colour(piece.preimages));
        return d;
    }
    // The band left of the domain, or along the left edge of a frame given.
    const double span = frame ? d.frame.hi[0] - d.frame.lo[0] : map.domain.hi[0] - map.domain.lo[0];
    // With a frame given, the band is sized by the frame's width and follows its left edge, so it
    // stays in view when the frame shows only part of the domain.
    const double band_lo = frame ? d.frame.lo[0] : map.domain.lo[0] - band_room * span;
    const double band_hi = band_lo + band_width * span;
    fill(band_lo, band_hi, p.region.lo[0], p.region.hi[0], white);
    for (const image_piece& piece : p.pieces)
        fill(band_lo, band_hi, piece.values.lo[0], piece.values.hi[0], image_count_colour(piece.preimages));
    // The graph: f over each pixel column of the domain, clipped to the region.
    map_evaluator e(map.f);
    const double x0 = d.frame.lo[0], scale = (d.frame.hi[0] - d.frame.lo[0]) / w;
    for (int px = 0; px < w; ++px) {
        // Columns are cut to the domain. Those wholly in the room on its left end up with a > b
        // and are skipped: for the domain [0, 10] and 107 pixels the frame starts at -0.7, and
        // column 0 gives a = 0, b = -0.6.
        const double a = std::max(x0 + px * scale, map.domain.lo[0]);
        const double b = std::min(x0 + (px + 1) * scale, map.domain.hi[0]);
        if (!(a <= b)) continue;
        rinterval v[2];
        // f is evaluated over the whole column, not at one point, so a steep stretch gives a tall
        // box and no gap in the graph. The second argument is a fixed 0 because this branch has
        // one variable.
        e.image({r_hull(a, b), r_point(0.0)}, v);
        if (r_is_empty(v[0])) continue;
        const double lo = std::max(v[0].lo, p.region.lo[0]), hi = std::min(v[0].hi, p.region.hi[0]);
        if (lo <= hi) fill(a, b, lo, hi, graph_colour);
    }
    return d;
}

void draw_image_map(solver_state& state, const run_map& map, const image_paving& p) {
    // This local name hides the interval function lower() inside the method.
    plot_frame& lower = state.lower_plot;
    if (!lower.surface || p.dimension == 0) return;
    const image_drawing d = plan_image_drawing(map, p, lower.surface->client_width(), lower.surface->client_height());
    lower.x_range = interval(d.frame.lo[0], d.frame.hi[0]);
    lower.y_range = interval(d.frame.lo[1], d.frame.hi[1]);
    clear_fp_faults();
    for (const auto& [b, colour] : d.boxes) draw_box(lower, b, colour, colour, fill_style::solid);
}

std::vector<legend_entry> image_legend(const image_paving& p) {
    std::vector<legend_entry> legend;
    if (p.dimension == 0) return legend;
    if (p.dimension == 1) legend.push_back({graph_colour, "graph of f"});
    const image_measures m = measures_of(p);
    const std::string where = p.dimension == 1 ? " (band)" : "";
    const auto entry = [&](rgb colour, std::string text) {
        text += where;
        legend.push_back({colour, std::move(text)});
    };
    // Two passes over the same counts put "no preimage" after the positive ones; undecided values
    // are measured apart in m.unknown and come last.
    for (const auto& [count, measure] : m.by_count)
        if (count > 0) entry(image_count_colour(count), count_text(count));
    for (const auto& [count, measure] : m.by_count)
        if (count == 0) entry(white, count_text(0));
    if (m.unknown > 0) entry(image_unknown_colour, "unknown at the precision");
    return legend;
}

std::string image_note(const image_paving& p) {
    std::string t = "image map at precision ";
    t += format_number(p.precision);
    t += p.proved ? ": every count proved" : ": classic arithmetic, counts not proved";
    if (!p.complete) t += " (stopped)";
    return t;
}

preimages_of_value preimages_at(const run_map& map, const double (&v)[2]) {
    preimages_of_value r;
    map_evaluator e(map.f);
    const int n = map.dimension;
    // Both corners are v, so the box searched for is the single value itself.
    r.answer = find_preimages(e, map.domain, value_box_of(plain_box{{v[0], v[1]}, {v[0], v[1]}}, n));
    const preimage_answer& a = r.answer;
    std::string t = "f\u207B\u00B9(v): ";
    const std::string how = map.f.proves() ? "proved" : "found (classic arithmetic, not proved)";
    // Built with += : GCC 12 warns falsely (-Wrestrict) on "literal" + temporary string.
    const auto list = [&](const std::vector<plain_box>& boxes) {
        if (boxes.empty()) return;
        t += ": ";
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const plain_box& b = boxes[i];
            if (i) t += ", ";
            if (n == 2) t += "(";
            // Each solution is a small box, and the readout shows its midpoint.
            t += coordinate_text(b.lo[0] * 0.5 + b.hi[0] * 0.5);
            if (n == 2) {
                t += ", ";
                t += coordinate_text(b.lo[1] * 0.5 + b.hi[1] * 0.5);
                t += ")";
            }
        }
    };
    // a.proved concerns this answer, while `how` concerns the arithmetic of the map. Only a proved
    // answer is worded as a total, as in "2 preimages, proved"; otherwise the text gives the boxes
    // found so far and how many stayed unresolved, so the reader does not take the number for the
    // full count.
    if (a.proved) {
        t += count_text(static_cast<int>(a.solutions.size()));
        t += ", ";
        t += how;
        list(a.solutions);
    } else {
        t += std::to_string(a.solutions.size());
        t += ' ';
        t += how;
        list(a.solutions);
        t += "; ";
        t += std::to_string(a.unresolved.size());
        t += a.unresolved.size() == 1 ? " box unresolved" : " boxes unresolved";
        t += " (a value on a fold or on the image of the domain's boundary)";
    }
    r.text = t;
    return r;
}

}  // namespace quorvane
