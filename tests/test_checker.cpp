// Certificates of certified runs and their independent checker: real runs
// check clean, tampered certificates fail at their line with their reason,
// and the checker's own arithmetic holds the exact values.

#include <arf.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inputs.h"
#include "checker/arb_interval.h"
#include "checker/check.h"
#include "degree/certified/certificate.h"
#include "paving/run.h"
#include "paving/state.h"
#include "results/certificate_file.h"

namespace {

using namespace quorvane;

class null_canvas : public canvas {
public:
    int client_width() const override { return 400; }
    int client_height() const override { return 100; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}
};

struct run_case {
    const char* name;
    int dimension;
    const char* f1;
    const char* f2;
    const char* x[2];
    const char* y[2];
    double precision;
};

// The certificate file of a certified run, as `run --certificates` writes it.
std::string certificate_file_of(const run_case& c, unsigned threads = 1) {
    solver_state state;
    state.worker_threads = threads;
    state.record_certificates = true;
    run_settings settings;
    settings.dimension = c.dimension;
    settings.precision = c.precision;
    settings.method = degree_method::certified;
    run_inputs inputs{c.f1, c.f2, c.x[0], c.x[1], c.y[0], c.y[1]};
    EXPECT_FALSE(check_run_inputs(settings, inputs)) << c.name;
    null_canvas upper, lower;
    run_observer observer;
    run_targets targets{&upper, &lower, testing::TempDir()};
    start_run(state, settings, inputs, targets, observer);
    certificate_header h;
    h.functions.push_back(c.f1);
    if (c.dimension == 2) h.functions.push_back(c.f2);
    h.domain = state.result.domain();
    h.precision = c.precision;
    return certificate_header_line(h, state.certificates.claims()) + "\n" + state.certificates.body();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

check::check_outcome checked(const std::string& text) { return check::check_certificates(text, {2}); }

const run_case robot{"robot", 2, "cos(x)+cos(x+y)", "sin(x)+sin(x+y)", {"0", "3.14"}, {"-3.14", "3.14"}, 0.1};

// Real runs: the examples, folds, a cusp, complex powers and functions
// defined on part of the domain check clean.
TEST(Certificates, RealRunsCheckClean) {
    const run_case cases[] = {
        robot,
        {"mfunction", 1, "x*cos(x)", "0", {"-3", "3"}, {"0", "0"}, 0.01},
        {"polynome", 1, "x*(x-1)*(x+1)", "0", {"-2", "2"}, {"0", "0"}, 0.001},
        {"ribbon", 2, "(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", {"-1", "4"}, {"0", ".1"}, 0.01},
        {"test", 2, "2*x*Cos(2*x)-y*(Sin(2*x)+2*x*Cos(2*x)+2)", "2*x*(1+Sin(2*x))+y*(Cos(2*x)-2*x*Sin(2*x))",
         {"5", "13"}, {"0", "0.1"}, 0.01},
        {"fold", 2, "x^2", "y", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"cusp", 2, "x", "y^3+x*y", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"complex square", 2, "x*x-y*y", "2*x*y", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"complex cube", 2, "x^3-3*x*y^2", "3*x^2*y-y^3", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"half defined plane", 2, "sqrt(x)+y", "ln(x+2)*y+x", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"tan and exp", 2, "tan(x)+y", "exp(y)-x/3", {"-1", "1"}, {"-1", "1"}, 0.05},
        {"sqrt", 1, "sqrt(x)", "0", {"-1", "2"}, {"0", "0"}, 0.01},
        {"ln", 1, "ln(x)*x", "0", {"-1", "3"}, {"0", "0"}, 0.01},
        {"tan", 1, "tan(x)", "0", {"-1.5", "1.5"}, {"0", "0"}, 0.01},
        {"hyperbolic", 1, "sinh(x)-2*cosh(x/2)+atan(3*x)", "0", {"-3", "3"}, {"0", "0"}, 0.01},
    };
    for (const run_case& c : cases) {
        const std::string text = certificate_file_of(c);
        const check::check_outcome out = checked(text);
        ASSERT_TRUE(out.readable) << c.name << ": " << out.error;
        EXPECT_GT(out.claims, 0u) << c.name;
        EXPECT_EQ(out.status, "complete") << c.name;
        for (const auto& [line, why] : out.failures) ADD_FAILURE() << c.name << ": line " << line << ": " << why;
    }
}

// The file does not depend on the number of threads of the run.
TEST(Certificates, SameFileWhateverTheThreads) {
    EXPECT_EQ(certificate_file_of(robot, 1), certificate_file_of(robot, 3));
}

// The first line of a degree-2 claim with two clusters (boxes and matrices),
// one of them proved by its degree.
std::size_t first_degree_2(const std::vector<std::string>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].find("\"degree\":2,") != std::string::npos && lines[i].find("\"parts\"") == std::string::npos &&
            lines[i].find("\"kind\":\"degree\"") != std::string::npos)
            return i;
    return 0;
}

// The n-th (0-based) match of `what` in s.
std::smatch nth_match(const std::string& s, const std::regex& what, int n) {
    auto it = std::sregex_iterator(s.begin(), s.end(), what);
    for (int k = 0; k < n; ++k) ++it;
    return *it;
}

const std::regex box_field(R"("box":(\[\[[^\]]*\],\[[^\]]*\]\]))");
const std::regex matrix_field(R"("matrix":\[\[[^\]]*\],\[[^\]]*\]\])");

std::string replace_match(const std::string& s, const std::smatch& m, int group, const std::string& by) {
    return s.substr(0, static_cast<std::size_t>(m.position(group))) + by +
           s.substr(static_cast<std::size_t>(m.position(group) + m.length(group)));
}

// The number in `"key":N` of a line, or 0.
std::uint64_t field(const std::string& line, const char* key) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(std::string("\"") + key + "\":([0-9]+)"))) return 0;
    return std::stoull(m.str(1));
}

bool is_exclusion(const std::string& line) { return line.rfind("{\"exclusion\":", 0) == 0; }

// The lines of the claims of a file, in order.
std::vector<std::size_t> claim_lines(const std::vector<std::string>& lines) {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!is_exclusion(lines[i])) out.push_back(i);
    return out;
}

// The first line, the exclusions the claims at `keep` build on (in the file's
// order) and those claims (the first line's count of claims made theirs): a
// file whose claims are checked in a moment. The claims come last, in the
// order of `keep`.
std::vector<std::string> with_claims(const std::vector<std::string>& lines, const std::vector<std::size_t>& keep) {
    std::vector<std::string> out{std::regex_replace(lines[0], std::regex("\"claims\":[0-9]+"),
                                                    "\"claims\":" + std::to_string(keep.size()))};
    std::map<std::uint64_t, std::size_t> exclusions;  // id -> line
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (is_exclusion(lines[i])) exclusions[field(lines[i], "exclusion")] = i;
    std::set<std::size_t> needed;
    for (const std::size_t k : keep)
        for (std::uint64_t base = field(lines[k], "base"); base != 0; base = field(lines[exclusions.at(base)], "base"))
            needed.insert(exclusions.at(base));
    for (const std::size_t i : needed) out.push_back(lines[i]);
    for (const std::size_t k : keep) out.push_back(lines[k]);
    return out;
}

// Each tampering of one claim fails the check at that line, with its reason,
// and only there.
TEST(Certificates, TamperedClaimsFailAtTheirLineWithTheirReason) {
    const std::vector<std::string> all = lines_of(certificate_file_of(robot));
    const std::size_t found = first_degree_2(all);
    const std::vector<std::size_t> claims = claim_lines(all);
    ASSERT_GT(found, claims[1]);
    // The claim between two others.
    const std::vector<std::string> lines = with_claims(all, {claims[0], found, claims[1]});
    const std::size_t at = lines.size() - 2;
    ASSERT_TRUE(checked(joined(lines)).failures.empty());
    struct tamper {
        const char* name;
        std::function<std::string(const std::string&)> change;
        const char* reason;
    };
    const tamper tampers[] = {
        {"degree raised",
         [](const std::string& l) { return std::regex_replace(l, std::regex("\"degree\":2,"), "\"degree\":3,"); },
         "the degree is 3 but 2 clusters are given"},
        {"degree lowered",
         [](const std::string& l) { return std::regex_replace(l, std::regex("\"degree\":2,"), "\"degree\":1,"); },
         "the degree is 1 but 2 clusters are given"},
        {"cluster box shrunk away from its root",
         [](const std::string& l) {
             // A tiny box at the lower corner of cluster 1's box.
             const std::smatch m = nth_match(l, box_field, 0);
             double a, b, c, d;
             std::sscanf(m.str(1).c_str(), "[[%lf,%lf],[%lf,%lf]]", &a, &b, &c, &d);
             char tiny[200];
             std::snprintf(tiny, sizeof tiny, "[[%.17g,%.17g],[%.17g,%.17g]]", a, a + (b - a) * 1e-6, c,
                           c + (d - c) * 1e-6);
             return replace_match(l, m, 1, tiny);
         },
         "cluster 1: "},
        {"two cluster boxes made to overlap",
         [](const std::string& l) {
             const std::string second = nth_match(l, box_field, 1).str(1);
             return replace_match(l, nth_match(l, box_field, 0), 1, second);
         },
         "the box of cluster 1 meets the region of cluster 2"},
        {"the kept leaves marked excluded",
         [](const std::string& l) {
             // One of them holds the piece, whose points are solutions.
             std::string t = l;
             const std::size_t tree = t.find("\"tree\":\"") + 8;
             for (std::size_t i = tree; t[i] != '"'; ++i)
                 if (t[i] == 'k') t[i] = 'x';
             return t;
         },
         "the excluded leaf"},
        {"a singular matrix",
         [](const std::string& l) {
             const std::smatch m = nth_match(l, matrix_field, 0);
             return replace_match(l, m, 0, "\"matrix\":[[1,2],[2,4]]");
         },
         "the matrix is singular"},
        {"a degree proof's inner box as wide as its box",
         [](const std::string& l) {
             const std::regex inner(R"("inner":(\[\[[^\]]*\],\[[^\]]*\]\]))");
             const std::smatch m = nth_match(l, inner, 0);
             // The box of the same proof: the last "box" before "inner".
             const std::string before = l.substr(0, static_cast<std::size_t>(m.position(0)));
             std::smatch b;
             std::string box;
             for (auto it = std::sregex_iterator(before.begin(), before.end(), box_field); it != std::sregex_iterator(); ++it)
                 box = (*it).str(1);
             return replace_match(l, m, 1, box);
         },
         "is not strictly inside its box"},
        {"a degree proof's point out of its part",
         [](const std::string& l) {
             return replace_match(l, nth_match(l, std::regex(R"("point":\[([^,\]]*))"), 0), 1, "100");
         },
         "its point is not in its part"},
        {"a degree proof's point box moved off the solution",
         [](const std::string& l) {
             const std::regex point_box(R"("point_box":\[\[([^,]*),([^\]]*)\])");
             std::smatch m;
             std::regex_search(l, m, point_box);
             const double lo = std::stod(m.str(1)), hi = std::stod(m.str(2));
             char moved[100];
             std::snprintf(moved, sizeof moved, "%.17g,%.17g", lo + 0.01, hi + 0.01);
             return l.substr(0, static_cast<std::size_t>(m.position(1))) + moved +
                    l.substr(static_cast<std::size_t>(m.position(2) + m.length(2)));
         },
         "the value at its point is not shown to have a solution"},
        {"an image that misses part of f over the piece",
         [](const std::string& l) {
             const std::regex image(R"("image":\[\[([^,]*),([^\]]*)\])");
             std::smatch m;
             std::regex_search(l, m, image);
             const double lo = std::stod(m.str(1)), hi = std::stod(m.str(2));
             return replace_match(l, m, 1, std::to_string(lo + (hi - lo) / 2));
         },
         "f over the piece is not inside the image"},
    };
    for (const tamper& t : tampers) {
        std::vector<std::string> changed = lines;
        changed[at] = t.change(lines[at]);
        ASSERT_NE(changed[at], lines[at]) << t.name;
        const check::check_outcome out = checked(joined(changed));
        ASSERT_TRUE(out.readable) << t.name << ": " << out.error;
        ASSERT_EQ(out.failures.size(), 1u) << t.name;
        EXPECT_EQ(out.failures[0].first, at + 1) << t.name;
        EXPECT_NE(out.failures[0].second.find(t.reason), std::string::npos)
            << t.name << ": " << out.failures[0].second;
    }
}

// A file that is cut short, or that is not a certificate file, cannot be read:
// the error names the line.
TEST(Certificates, UnreadableFilesNameTheLine) {
    const std::string text = certificate_file_of(robot);
    const std::vector<std::string> lines = lines_of(text);
    struct case_ {
        const char* name;
        std::string text;
        std::string error;
    };
    std::vector<std::string> fewer = lines;
    fewer.pop_back();
    const std::size_t cut = text.size() - lines.back().size() / 2;
    const case_ cases[] = {
        {"cut in a line", text.substr(0, cut), "line " + std::to_string(lines.size()) + ": "},
        {"a claim line less", joined(fewer), "announces"},
        {"not JSON", lines[0] + "\n{\"piece\":\n", "line 2: not JSON"},
        {"a missing field", lines[0] + "\n{\"piece\":[[0,1],[0,1]]}\n", "line 2: \"image\" is missing"},
        {"another format", "{\"format\":\"something\"}\n", "line 1: not a certificate file"},
        {"empty", "", "line 1: the file is empty"},
    };
    for (const case_& c : cases) {
        const check::check_outcome out = checked(c.text);
        EXPECT_FALSE(out.readable) << c.name;
        EXPECT_NE(out.error.find(c.error), std::string::npos) << c.name << ": " << out.error;
    }
}

// A claim may build on an earlier exclusion: a line that builds on a real
// claim's exclusion, keeping each of its kept leaves, checks; one whose piece
// lies outside the base's does not.
TEST(Certificates, ClaimsBuildOnEarlierExclusions) {
    const std::vector<std::string> all = lines_of(certificate_file_of(robot));
    std::vector<std::string> lines = with_claims(all, {first_degree_2(all)});
    const std::size_t at = lines.size() - 1;
    const std::string claim = lines[at];
    const std::smatch tree = nth_match(claim, std::regex(R"re("tree":"([sxk]*)")re"), 0);
    const std::string base_tree = tree.str(1);
    const std::string kept(static_cast<std::size_t>(std::count(base_tree.begin(), base_tree.end(), 'k')), 'k');
    const std::size_t clusters = claim.find(",\"clusters\"");
    // The claim's exclusion as a line of its own (on the claim's own base),
    // and the claim made again on it.
    const std::uint64_t base = field(claim, "base");
    const std::string exclusion = "{\"exclusion\":999999," + claim.substr(1, claim.find(",\"degree\"") - 1) +
                                  (base ? ",\"base\":" + std::to_string(base) : std::string()) + ",\"tree\":\"" +
                                  tree.str(1) + "\"}";
    const std::string head = claim.substr(0, claim.find(",\"degree\"")) + ",\"degree\":" +
                             std::to_string(field(claim, "degree"));
    const std::string child = head + ",\"base\":999999,\"tree\":\"" + kept + "\"" + claim.substr(clusters);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), exclusion);
    lines[at + 1] = child;
    check::check_outcome out = checked(joined(lines));
    ASSERT_TRUE(out.readable) << out.error;
    EXPECT_TRUE(out.failures.empty()) << out.failures[0].second;

    // The base's piece made a corner of the claim's.
    const std::regex piece(R"("piece":\[\[([^,]*),)");
    std::smatch m;
    std::regex_search(lines[at], m, piece);
    lines[at] = replace_match(lines[at], m, 1, std::to_string(std::stod(m.str(1)) + 1e-3));
    out = checked(joined(lines));
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].first, at + 2);
    EXPECT_NE(out.failures[0].second.find("not inside the piece of its base"), std::string::npos)
        << out.failures[0].second;
}

// A one-to-one proof stretched across the fold of (x^2, y), where the Jacobian
// is singular, fails there with its reason.
TEST(Certificates, OneToOneProofAcrossAFoldFails) {
    const run_case fold{"fold", 2, "x^2", "y", {"-1", "1"}, {"-1", "1"}, 0.05};
    const std::vector<std::string> all = lines_of(certificate_file_of(fold));
    const std::regex own(R"("kind":"one-to-one","box":\[\[([^,]*),)");
    for (const std::size_t k : claim_lines(all)) {
        std::smatch m;
        if (!std::regex_search(all[k], m, own) || std::stod(m.str(1)) < 0.3) continue;
        std::vector<std::string> lines = with_claims(all, {k});
        ASSERT_TRUE(checked(joined(lines)).failures.empty());
        std::smatch at;
        std::regex_search(lines.back(), at, own);
        lines.back() = replace_match(lines.back(), at, 1, "-0.01");
        const check::check_outcome out = checked(joined(lines));
        ASSERT_EQ(out.failures.size(), 1u);
        EXPECT_NE(out.failures[0].second.find("f may not be one-to-one on its box"), std::string::npos)
            << out.failures[0].second;
        return;
    }
    FAIL() << "no claim with a one-to-one proof right of the fold";
}

// The recorder rebuilds the tree of the leaves it is told, in any order, and
// refuses leaves that are no tree's; the log writes an exclusion that claims
// build on once, before the first of them.
TEST(Certificates, RecorderRebuildsTheTreeOfItsLeaves) {
    certificate_box domain;
    domain.lo[0] = 0, domain.hi[0] = 4, domain.lo[1] = 0, domain.hi[1] = 1;
    const auto box_of = [](double a, double b, double c, double d) {
        certificate_box x;
        x.lo[0] = a, x.hi[0] = b, x.lo[1] = c, x.hi[1] = d;
        return x;
    };
    // [0,4]x[0,1] cuts x at 2; [0,2]x[0,1] at 1; [2,4]x[0,1] at 3.
    claim_recorder r(2, domain);
    r.start(box_of(0, 1, 0, 1), box_of(0, 1, 0, 1));
    r.kept(box_of(3, 4, 0, 1));
    r.excluded(box_of(0, 2, 0, 1));
    r.excluded(box_of(2, 3, 0, 1));
    r.cluster({box_of(3, 4, 0, 1), {cluster_proof{}}});
    const auto claim = r.finish(1);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->exclusion->tree, "sxsxk");
    ASSERT_EQ(claim->exclusion->kept.size(), 1u);
    EXPECT_EQ(claim->exclusion->kept[0].lo[0], 3);

    // Degree 0 is no claim.
    r.start(box_of(0, 1, 0, 1), box_of(0, 1, 0, 1));
    r.excluded(box_of(0, 4, 0, 1));
    EXPECT_FALSE(r.finish(0));

    // A leaf missing: the leaves do not cover the domain.
    r.start(box_of(0, 1, 0, 1), box_of(0, 1, 0, 1));
    r.excluded(box_of(0, 2, 0, 1));
    r.kept(box_of(3, 4, 0, 1));
    EXPECT_THROW(r.finish(1), std::logic_error);

    // Two claims on one base: the base's line is written once, first.
    r.start(box_of(0, 1, 0, 1), box_of(0, 1, 0, 1));
    r.excluded(box_of(0, 2, 0, 1));
    r.excluded(box_of(2, 3, 0, 1));
    r.kept(box_of(3, 4, 0, 1));
    const auto base = r.exclusion();
    certificate_log log;
    for (int k = 0; k < 2; ++k) {
        r.start(box_of(0, 0.5, 0, 1), box_of(0, 1, 0, 1), base);
        r.excluded(box_of(3, 3.5, 0, 1));
        r.kept(box_of(3.5, 4, 0, 1));
        r.cluster({box_of(3.5, 4, 0, 1), {cluster_proof{}}});
        log.append(*r.finish(1));
    }
    const std::vector<std::string> lines = lines_of(log.body());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("{\"exclusion\":1,", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("\"base\":1,\"tree\":\"sxk\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"base\":1,"), std::string::npos);
    EXPECT_EQ(log.claims(), 2u);
}

// ---- The checker's arithmetic ---------------------------------------------------------

struct mp {
    mpfr_t v;
    mp() { mpfr_init2(v, 300); }
    ~mp() { mpfr_clear(v); }
};

// lo <= exact <= hi for the interval's ends.
bool holds(const check::ival& x, const mpfr_t exact) {
    if (x.empty) return false;
    mp lo, hi;
    arf_get_mpfr(lo.v, x.lo.get(), MPFR_RNDD);
    arf_get_mpfr(hi.v, x.hi.get(), MPFR_RNDU);
    return mpfr_lessequal_p(lo.v, exact) && mpfr_lessequal_p(exact, hi.v);
}

// Every function's interval holds MPFR's value at sample points of its
// argument (the ends, points near turning points and poles, random ones), over
// narrow, wide, huge and tiny intervals, and says where it is undefined.
TEST(CheckerArithmetic, FunctionsHoldTheValuesAtSampledPoints) {
    struct function {
        const char* name;
        std::function<check::ival(const check::ival&)> f;
        std::function<int(mpfr_t, const mpfr_t)> exact;  // nonzero: undefined at the point
    };
    const function functions[] = {
        {"sin", [](const check::ival& x) { return check::sin(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_sin(r, t, MPFR_RNDN); return 0; }},
        {"cos", [](const check::ival& x) { return check::cos(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_cos(r, t, MPFR_RNDN); return 0; }},
        {"tan", [](const check::ival& x) { return check::tan(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_tan(r, t, MPFR_RNDN); return 0; }},
        {"exp", [](const check::ival& x) { return check::exp(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_exp(r, t, MPFR_RNDN); return 0; }},
        {"log", [](const check::ival& x) { return check::log(x); },
         [](mpfr_t r, const mpfr_t t) { mpfr_log(r, t, MPFR_RNDN); return mpfr_sgn(t) <= 0; }},
        {"sqrt", [](const check::ival& x) { return check::sqrt(x); },
         [](mpfr_t r, const mpfr_t t) { mpfr_sqrt(r, t, MPFR_RNDN); return mpfr_sgn(t) < 0; }},
        {"atan", [](const check::ival& x) { return check::atan(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_atan(r, t, MPFR_RNDN); return 0; }},
        {"sinh", [](const check::ival& x) { return check::sinh(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_sinh(r, t, MPFR_RNDN); return 0; }},
        {"cosh", [](const check::ival& x) { return check::cosh(x); }, [](mpfr_t r, const mpfr_t t) { mpfr_cosh(r, t, MPFR_RNDN); return 0; }},
        {"x^5", [](const check::ival& x) { return check::pow_int(x, 5); }, [](mpfr_t r, const mpfr_t t) { mpfr_pow_si(r, t, 5, MPFR_RNDN); return 0; }},
        {"x^-2", [](const check::ival& x) { return check::pow_int(x, -2); },
         [](mpfr_t r, const mpfr_t t) { mpfr_pow_si(r, t, -2, MPFR_RNDN); return mpfr_zero_p(t); }},
        {"1/x", [](const check::ival& x) { return check::point(1.0) / x; },
         [](mpfr_t r, const mpfr_t t) { mpfr_ui_div(r, 1, t, MPFR_RNDN); return mpfr_zero_p(t); }},
        {"x*x", [](const check::ival& x) { return x * x; }, [](mpfr_t r, const mpfr_t t) { mpfr_sqr(r, t, MPFR_RNDN); return 0; }},
    };
    std::mt19937 rng(7);
    std::vector<std::pair<double, double>> intervals = {
        {-1, 1}, {0, 0.5}, {1.5707963267948966, 1.5707963267948968}, {3.1, 3.2}, {-4.7, -4.6},
        {1e-300, 2e-300}, {-5e-324, 5e-324}, {0, 0}, {700, 709.7}, {-800, -700}, {1e15, 1e15 + 6},
        {0x1.6ac5b262ca1ffp+849, 0x1.6ac5b262ca1ffp+849}, {139755218526789.0, 139755218526789.0}, {-3, 6}};
    for (int k = 0; k < 200; ++k) {
        const double c = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                    std::uniform_int_distribution<int>(-20, 12)(rng));
        const double w = std::ldexp(std::uniform_real_distribution<double>(0, 1)(rng),
                                    std::uniform_int_distribution<int>(-30, 3)(rng));
        intervals.emplace_back(c, c + w);
    }
    for (const function& f : functions)
        for (const auto& [a, b] : intervals) {
            const check::ival x = check::make_ival(a, b);
            const check::ival y = f.f(x);
            std::vector<double> points{a, b, a / 2 + b / 2};
            for (int k = 0; k < 5; ++k) points.push_back(std::uniform_real_distribution<double>(a, b)(rng));
            bool undefined_somewhere = false;
            for (const double t : points) {
                mp at, exact;
                mpfr_set_d(at.v, t, MPFR_RNDN);
                if (f.exact(exact.v, at.v) || mpfr_nan_p(exact.v)) {
                    undefined_somewhere = true;
                    continue;
                }
                if (mpfr_inf_p(exact.v)) continue;  // beyond MPFR's exponents (sinh 1e15), where Arb still has a number
                EXPECT_TRUE(holds(y, exact.v)) << f.name << " over [" << a << ", " << b << "] at " << t;
            }
            if (undefined_somewhere) {
                EXPECT_FALSE(y.defined) << f.name << " over [" << a << ", " << b << "]";
            }
        }
}

}  // namespace
