// End-to-end tests of quorvane-cli: the binary is run in a fresh folder per test
// and its JSON, exit status, messages and files are checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <limits>
#include <variant>
#include <vector>

#include "cli/json_writer.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- a small JSON reader

struct json;
using json_array = std::vector<json>;
using json_object = std::vector<std::pair<std::string, json>>;  // in document order

struct json {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<json_array>, std::shared_ptr<json_object>> v;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool is_number() const { return std::holds_alternative<double>(v); }
    bool is_string() const { return std::holds_alternative<std::string>(v); }
    bool is_bool() const { return std::holds_alternative<bool>(v); }
    bool is_array() const { return std::holds_alternative<std::shared_ptr<json_array>>(v); }
    bool is_object() const { return std::holds_alternative<std::shared_ptr<json_object>>(v); }
    double num() const { return std::get<double>(v); }
    const std::string& str() const { return std::get<std::string>(v); }
    bool boolean() const { return std::get<bool>(v); }
    const json_array& arr() const { return *std::get<std::shared_ptr<json_array>>(v); }
    const json_object& obj() const { return *std::get<std::shared_ptr<json_object>>(v); }
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto& [key, value] : obj()) k.push_back(key);
        return k;
    }
    bool has(const std::string& key) const {
        for (const auto& [k, value] : obj())
            if (k == key) return true;
        return false;
    }
    const json& operator[](const std::string& key) const {
        for (const auto& [k, value] : obj())
            if (k == key) return value;
        throw std::runtime_error("no key " + key);
    }
    const json& operator[](std::size_t i) const { return arr().at(i); }
};

// Strict enough to reject what a broken writer would produce (trailing commas,
// bare nan/inf, unescaped control characters).
class json_parser {
public:
    explicit json_parser(const std::string& text) : s_(text) {}

    json document() {
        json j = value();
        skip_blanks();
        if (i_ != s_.size()) fail("text after the document");
        return j;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
    }
    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool take(char c) {
        skip_blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    bool literal(const char* word) {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) == 0) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    std::string string_literal() {
        expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail("unterminated string");
            const char c = s_[i_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unterminated escape");
            const char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (i_ + 4 > s_.size()) fail("short \\u escape");
                const unsigned code = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
                i_ += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default: fail("bad escape");
            }
        }
    }
    json value() {
        skip_blanks();
        if (i_ >= s_.size()) fail("unexpected end");
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            auto o = std::make_shared<json_object>();
            if (!take('}')) {
                do {
                    skip_blanks();
                    std::string k = string_literal();
                    expect(':');
                    o->emplace_back(std::move(k), value());
                } while (take(','));
                expect('}');
            }
            return json{o};
        }
        if (c == '[') {
            ++i_;
            auto a = std::make_shared<json_array>();
            if (!take(']')) {
                do a->push_back(value());
                while (take(','));
                expect(']');
            }
            return json{a};
        }
        if (c == '"') return json{string_literal()};
        if (literal("true")) return json{true};
        if (literal("false")) return json{false};
        if (literal("null")) return json{nullptr};
        // Number: -?digits(.digits)?([eE][+-]?digits)?
        const std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        const auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (i_ == from) fail("expected a digit");
        };
        digits();
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            digits();
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            digits();
        }
        return json{std::strtod(s_.substr(start, i_ - start).c_str(), nullptr)};
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

json parse_json(const std::string& text) { return json_parser(text).document(); }

// ---------------------------------------------------------------- running the binary

struct result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh working folder per test, removed afterwards.
class cli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("quorvane_cli_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs quorvane-cli with args in the working folder; stdout and stderr go to
    // files, so that neither pipe can fill up and block the child.
    result run(const std::vector<std::string>& args) {
        const fs::path out = dir_ / ".stdout";
        const fs::path err = dir_ / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int devnull = ::open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || devnull < 0) ::_exit(127);
            ::dup2(devnull, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(QUORVANE_CLI));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(QUORVANE_CLI, argv.data());
            ::_exit(127);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        result r;
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = read_file(out);
        r.err = read_file(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Runs a command that must succeed and print one JSON document.
    json run_json(const std::vector<std::string>& args, int want_status = 0) {
        const result r = run(args);
        EXPECT_EQ(r.status, want_status) << "stderr: " << r.err;
        try {
            return parse_json(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << " in: " << r.out.substr(0, 400);
            return json{nullptr};
        }
    }

    // Files the command left in the working folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

using strings = std::vector<std::string>;

void expect_expression_schema(const json& e) {
    ASSERT_TRUE(e.is_object());
    EXPECT_EQ(e.keys(), (strings{"text", "nodes", "diagnostics"}));
    EXPECT_TRUE(e["text"].is_string());
    ASSERT_TRUE(e["diagnostics"].is_array());
    for (const json& d : e["diagnostics"].arr()) EXPECT_TRUE(d.is_string());
    ASSERT_TRUE(e["nodes"].is_array());
    const auto& nodes = e["nodes"].arr();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const json& n = nodes[i];
        const std::string kind = n["kind"].str();
        ASSERT_EQ(kind.size(), 1u);
        strings want = {"index", "kind", "left", "right"};
        if (kind == "V") want.push_back("name");
        if (kind == "r") want.push_back("value");
        EXPECT_EQ(n.keys(), want) << "node " << i;
        EXPECT_EQ(n["index"].num(), static_cast<double>(i));
        // Children come before their parent.
        EXPECT_LT(n["left"].num(), static_cast<double>(i));
        EXPECT_LT(n["right"].num(), static_cast<double>(i));
        if (kind == "r") {
            EXPECT_TRUE(n["value"].is_number() || n["value"].is_string());
        }
    }
}

std::vector<double> numbers(const json& a) {
    std::vector<double> v;
    for (const json& x : a.arr()) v.push_back(x.num());
    return v;
}

// A box as [[lo, hi], ...].
std::vector<std::vector<double>> box_of(const json& b) {
    std::vector<std::vector<double>> v;
    for (const json& c : b.arr()) v.push_back(numbers(c));
    return v;
}

}  // namespace

// ---------------------------------------------------------------- JSON writer

TEST(JsonWriter, NumbersRoundTripAndNonFiniteAreStrings) {
    using quorvane::json_writer;
    const double inf = std::numeric_limits<double>::infinity();
    json_writer w;
    w.begin_array().value(0.1).value(1e60).value(-0.0).value(3.0).value(inf).value(-inf).value(std::nan(""));
    w.end_array();
    EXPECT_EQ(w.text(), R"([0.1,1e+60,-0,3,"inf","-inf","nan"])");

    // Shortest text that reads back as the same double, for awkward values.
    for (const double v : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308,
                           1.5683360000000002, 123456789012345678.0}) {
        const std::string text = quorvane::shortest_number(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(parse_json(text).num(), v) << text;
    }
}

TEST(JsonWriter, NestingAndCommas) {
    quorvane::json_writer w;
    w.begin_object();
    w.key("a").begin_array().end_array();
    w.key("b").begin_object().end_object();
    w.key("c").begin_array().begin_array().value(1).end_array().begin_array().end_array().null().end_array();
    w.key("d").value(true);
    w.end_object();
    EXPECT_EQ(w.text(), R"({"a":[],"b":{},"c":[[1],[],null],"d":true})");
}

TEST(JsonWriter, StringsAreEscapedAndAlwaysUtf8) {
    struct quote_case {
        std::string raw, want;
    };
    const std::vector<quote_case> cases = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\t\n\x01\x7f", R"("\t\n\u0001\u007f")"},
        {"\xc3\xa9", "\"\xc3\xa9\""},                 // é passes through
        {"\xff", R"("\ufffd")"},                         // not UTF-8
        {"\xc3", R"("\ufffd")"},                         // truncated sequence
        {"\xc0\xaf", R"("\ufffd\ufffd")"},               // overlong "/"
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},    // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(quorvane::json_quote(c.raw), c.want) << c.want;
}

// ---------------------------------------------------------------- expression subcommands

TEST_F(cli, ParsePrintsTheExpressionWithNodesInCreationOrder) {
    const json e = run_json({"parse", "x*cos(x)+2,5"});
    expect_expression_schema(e);
    EXPECT_EQ(e["text"].str(), "x*cos(x)+2,5");
    EXPECT_TRUE(e["diagnostics"].arr().empty());
    const auto& nodes = e["nodes"].arr();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.back()["kind"].str(), "+");  // the root is last
    bool saw_constant = false;
    for (const json& n : nodes) {
        if (n["kind"].str() == "V") {
            EXPECT_EQ(n["name"].str(), "x");
        }
        if (n["kind"].str() == "r") {
            EXPECT_EQ(n["value"].num(), 2.5);
            saw_constant = true;
        }
    }
    EXPECT_TRUE(saw_constant);
}

TEST_F(cli, OddCharactersInTextStillGiveValidJson) {
    const result r = run({"parse", "x\t+\"\xff\x01y"});
    EXPECT_EQ(r.status, 0);
    const json e = parse_json(r.out);
    expect_expression_schema(e);
    EXPECT_EQ(e["text"].str(), "x\t+\"\xEF\xBF\xBD\x01y");
    EXPECT_FALSE(e["diagnostics"].arr().empty());
}

TEST_F(cli, TextStartingWithMinusFollowsDoubleDash) {
    const json e = run_json({"parse", "--", "-x^2"});
    expect_expression_schema(e);
    EXPECT_EQ(e["text"].str(), "-x^2");
    EXPECT_TRUE(e["diagnostics"].arr().empty());
    // Without "--" it reads as an unknown option.
    const result r = run({"parse", "-x^2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
}

TEST_F(cli, SyntaxErrorStillPrintsThePartialExpression) {
    const result r = run({"parse", "x*(1+"});
    EXPECT_EQ(r.status, 0);
    const json e = parse_json(r.out);
    expect_expression_schema(e);
    ASSERT_EQ(e["diagnostics"].arr().size(), 1u);
    EXPECT_NE(e["diagnostics"][0].str().find("TEXT"), std::string::npos) << e["diagnostics"][0].str();
    // The parser's own message goes to standard error, never into the JSON.
    EXPECT_NE(r.err.find("syntax error"), std::string::npos);
}

TEST_F(cli, OptionsBeforeOrAfterText) {
    const json after = run_json({"derive", "x*x*y", "--var", "y"});
    const json before = run_json({"derive", "--var", "y", "x*x*y"});
    const json equals = run_json({"derive", "--var=y", "x*x*y"});
    EXPECT_EQ(after["text"].str(), before["text"].str());
    EXPECT_EQ(after["text"].str(), equals["text"].str());
}

TEST_F(cli, DerivativeEvaluatesToTheKnownSlope) {
    struct slope_case {
        std::string f;
        std::string var;
        std::string passes;
        double x, y, want;
    };
    const std::vector<slope_case> cases = {
        {"x*x*x", "x", "0", 2, 0, 12},
        {"x*x*x", "x", "3", 2, 0, 12},
        {"x*y+y*y", "y", "1", 3, 5, 13},
        {"sin(x)*y", "x", "2", 0, 4, 4},
        {"exp(2*x)", "x", "0", 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f + " by " + c.var + ", " + c.passes + " passes");
        const json d = run_json({"derive", c.f, "--var", c.var, "--passes", c.passes});
        expect_expression_schema(d);
        // Printed constants use "." ("6.000000"); expressions read "," as the
        // decimal separator.
        std::string text = d["text"].str();
        std::replace(text.begin(), text.end(), '.', ',');
        const json v = run_json({"eval", "--at", std::to_string(c.x), std::to_string(c.y), "--", text});
        EXPECT_NEAR(v["value"].num(), c.want, 1e-12) << text;
    }
}

TEST_F(cli, SimplifyPasses) {
    const json none = run_json({"simplify", "x*1+0", "--passes", "0"});
    EXPECT_EQ(none["text"].str(), "x*1+0");  // the text as typed: no pass ran
    const json one = run_json({"simplify", "x*1+0"});
    expect_expression_schema(one);
    EXPECT_NE(one["text"].str(), "x*1+0");
    // Passes go on until nothing changes; a huge count must not take long.
    const json many = run_json({"simplify", "x*1+0", "--passes", "2000000000"});
    const json five = run_json({"simplify", "x*1+0", "--passes", "5"});
    EXPECT_EQ(many["text"].str(), five["text"].str());
    EXPECT_EQ(many["nodes"].arr().size(), five["nodes"].arr().size());
}

TEST_F(cli, TraceDrawsTheReadoutMarkersOnTheLowerPlot) {
    // Blue paints on the lower plot, after the run's own paints.
    const auto markers = [](const json& j) {
        std::vector<std::vector<std::vector<double>>> boxes;
        for (const json& p : j["paint"].arr())
            if (p["plot"].str() == "lower" && numbers(p["rgb"]) == std::vector<double>{0, 0, 255})
                boxes.push_back(box_of(p["box"]));
        return boxes;
    };
    EXPECT_TRUE(markers(run_json({"run", "--json", "-", "--quiet"})).empty());

    // One dimension: one marker per pixel column, at (x, f(x)).
    const json one = run_json({"run", "--json", "-", "--quiet", "--trace", "--size-upper", "200x50"});
    const auto graph = markers(one);
    ASSERT_EQ(graph.size(), 200u);
    EXPECT_DOUBLE_EQ((graph.front()[0][0] + graph.front()[0][1]) / 2, -3.0);
    EXPECT_DOUBLE_EQ((graph.back()[0][0] + graph.back()[0][1]) / 2, 3.0);
    for (const auto& m : graph) {
        const double x = (m[0][0] + m[0][1]) / 2, y = (m[1][0] + m[1][1]) / 2;
        EXPECT_NEAR(m[0][1] - m[0][0], 0.02, 1e-12);
        EXPECT_NEAR(y, x * std::cos(x), 1e-12);
    }

    // Two dimensions: a grid of every 8th pixel, at (f1, f2) of the point.
    const json two = run_json({"run", "--json", "-", "--quiet", "--trace", "--dimension", "2", "--f1", "x+y", "--f2",
                               "x-y", "--x", "0", "1", "--y", "0", "1", "--precision", "0.2", "--size-upper", "64x32"});
    EXPECT_EQ(markers(two).size(), 8u * 4u);

    // A point where f faults is skipped and named on standard error; the others are drawn.
    const result r = run({"run", "--json", "-", "--quiet", "--trace", "--f1", "1/x", "--x", "-1", "1", "--precision",
                          "0.5", "--size-upper", "3x10"});
    EXPECT_NE(r.err.find("--trace: 1 points skipped"), std::string::npos) << r.err;
}

TEST_F(cli, DefaultPassesOfEachSubcommand) {
    // derive and latex default to no pass, simplify to one.
    EXPECT_EQ(run_json({"derive", "x/y", "--var", "x"})["text"].str(),
              "(((1.000000)*(y))-((x)*(0.000000)))/((y)^{(2.000000)})");
    EXPECT_EQ(run_json({"latex", "x/y", "--file", "d.tex", "--derive", "x"})["expression"]["text"].str(),
              "(((1.000000)*(y))-((x)*(0.000000)))/((y)^{(2.000000)})");
    EXPECT_EQ(run_json({"simplify", "x*1+0"})["text"].str(), "(x)+(0.000000)");
}

TEST_F(cli, Enclose) {
    struct enclose_case {
        strings args;
        double lower, upper;
        bool proper, empty;
    };
    const std::vector<enclose_case> cases = {
        {{"x+y", "--x", "1", "2", "--y", "10", "20"}, 11, 22, true, false},
        {{"x+y", "--x", "1", "2"}, 1, 2, true, false},             // y is the point 0
        {{"x", "--x", "2", "1"}, 1, 2, true, false},               // bounds in reverse
        {{"x*3", "--x", "0,5", "0.5"}, 1.5, 1.5, false, false},    // "," or "." and a point
        {{"1/x", "--x", "-1", "1"}, -1e60, 1e60, true, false},     // a divisor holding 0
    };
    for (const auto& c : cases) {
        strings args = {"enclose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        const json r = run_json(args);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.keys(), (strings{"lower", "upper", "proper", "empty"}));
        EXPECT_EQ(r["lower"].num(), c.lower);
        EXPECT_EQ(r["upper"].num(), c.upper);
        EXPECT_EQ(r["proper"].boolean(), c.proper);
        EXPECT_EQ(r["empty"].boolean(), c.empty);
    }
    const json negative_root = run_json({"enclose", "sqrt(x)", "--x", "-4", "-1"});
    EXPECT_TRUE(negative_root["empty"].boolean());
}

TEST_F(cli, EvalAndFloatingPointFaults) {
    EXPECT_EQ(run_json({"eval", "x*y", "--at", "2", "-3"})["value"].num(), -6.0);
    EXPECT_EQ(run_json({"eval", "x*y", "--at", "2,5", "2"})["value"].num(), 5.0);
    // Shortest round-trip text: 0.1 + 0.2 prints as the double it is.
    EXPECT_EQ(run_json({"eval", "x+y", "--at", "0.1", "0.2"})["value"].num(), 0.1 + 0.2);

    struct fault_case {
        std::string text;
        std::string x;
        std::string fault;
    };
    const std::vector<fault_case> cases = {
        {"1/x", "0", "division by zero"},
        {"sqrt(x)", "-1", "invalid operation"},
        {"exp(x)", "1000", "overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const result r = run({"eval", c.text, "--at", c.x, "0"});
        EXPECT_EQ(r.status, 3);
        const json j = parse_json(r.out);
        EXPECT_EQ(j.keys(), strings{"fault"});
        EXPECT_EQ(j["fault"].str(), c.fault);
        EXPECT_NE(r.err.find(c.fault), std::string::npos);
    }
}

TEST_F(cli, LatexWritesTheDocument) {
    const json j = run_json({"latex", "x*cos(x)", "--file", "f.tex"});
    EXPECT_EQ(j["file"].str(), "f.tex");
    expect_expression_schema(j["expression"]);
    const std::string doc = read_file(dir_ / "f.tex");
    EXPECT_NE(doc.find("\\begin{document}"), std::string::npos);
    EXPECT_NE(doc.find("\\end{document}"), std::string::npos);

    const json d = run_json({"latex", "x*y", "--file", "d.tex", "--derive", "y", "--passes", "1"});
    EXPECT_EQ(d["expression"]["text"].str(), run_json({"derive", "x*y", "--var", "y", "--passes", "1"})["text"].str());
    EXPECT_TRUE(fs::exists(dir_ / "d.tex"));
}

TEST_F(cli, MalformedTextIsRefusedOutsideParse) {
    const std::vector<strings> commands = {
        {"derive", "x*(", "--var", "x"},
        {"simplify", "x*("},
        {"enclose", "x*(", "--x", "0", "1"},
        {"eval", "x*(", "--at", "0", "1"},
        {"latex", "x*(", "--file", "bad.tex"},
        {"eval", "", "--at", "0", "1"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c[0] + " \"" + c[1] + "\"");
        const result r = run(c);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("TEXT"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "bad.tex"));
}

TEST_F(cli, UsageErrorsNameTheOption) {
    struct usage_case {
        strings args;
        std::string named;
    };
    const std::vector<usage_case> cases = {
        {{}, "subcommand"},
        {{"frobnicate"}, "frobnicate"},
        {{"parse"}, "TEXT"},
        {{"parse", "x", "y"}, "y"},
        {{"derive", "x"}, "--var"},
        {{"derive", "x", "--var", "z"}, "--var"},
        {{"derive", "x", "--var", "x", "--passes", "-1"}, "--passes"},
        {{"simplify", "x", "--passes", "two"}, "--passes"},
        {{"enclose", "x"}, "--x"},
        {{"enclose", "x", "--x", "1"}, "--x"},
        {{"enclose", "x", "--x", "abc", "1"}, "--x"},
        {{"enclose", "x", "--x", "0", "1", "--y", "3x", "4"}, "--y"},
        {{"eval", "x", "--at", "1"}, "--at"},
        {{"eval", "x", "--at", "", "1"}, "--at"},
        {{"latex", "x"}, "--file"},
        {{"latex", "x", "--file", "no/such/folder/f.tex"}, "--file"},
        {{"run", "--dimension", "3"}, "--dimension"},
        {{"run", "--example", "spiral"}, "--example"},
        {{"run", "--seed", "-1"}, "--seed"},
        {{"run", "--threads", "-1"}, "--threads"},
        {{"run", "--threads", "5000"}, "--threads"},
        {{"run", "--x", "1"}, "--x"},
        {{"run", "--size-upper", "0x10"}, "--size-upper"},
        {{"run", "--size-lower", "wide"}, "--size-lower"},
        {{"run", "--json", "no/such/folder/r.json"}, "--json"},
        {{"run", "--png-upper", "same.png", "--png-lower", "same.png"}, "--png-lower"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST_F(cli, HelpOnEverySubcommand) {
    for (const std::string sub : {"parse", "derive", "simplify", "enclose", "eval", "latex", "run"}) {
        SCOPED_TRACE(sub);
        const result r = run({sub, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(sub), std::string::npos);
        EXPECT_NE(r.out.find("--help"), std::string::npos);
    }
    const result top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("run"), std::string::npos);
}

// ---------------------------------------------------------------- run

TEST_F(cli, RunJsonSchemaOnTheDefaultInput) {
    const result r = run({"run", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress when stderr is not a terminal
    const json j = parse_json(r.out);
    EXPECT_EQ(j.keys(), (strings{"dimension", "precision", "seed", "settings", "labels", "expression_table", "paint",
                                 "small_boxes", "black_boxes", "fault"}));
    EXPECT_EQ(j["dimension"].num(), 1);
    EXPECT_EQ(j["precision"].num(), 0.01);
    EXPECT_EQ(j["seed"].num(), 1);
    EXPECT_TRUE(j["fault"].is_null());
    EXPECT_EQ(j["settings"].keys(), (strings{"upper_x_min", "upper_x_max", "upper_y_min", "upper_y_max",
                                             "lower_x_min", "lower_x_max", "lower_y_min", "lower_y_max"}));
    EXPECT_EQ(j["settings"]["upper_x_min"].num(), -3);
    EXPECT_EQ(j["settings"]["upper_x_max"].num(), 3);
    EXPECT_EQ(j["settings"]["lower_y_min"].num(), -6);
    EXPECT_EQ(j["labels"].keys(), (strings{"Label4", "Label5", "Label6", "Label7"}));
    EXPECT_EQ(j["labels"]["Label4"].str(), "-3");
    EXPECT_EQ(j["labels"]["Label7"].str(), "6");

    ASSERT_EQ(j["expression_table"].arr().size(), 2u);
    for (const json& e : j["expression_table"].arr()) expect_expression_schema(e);
    EXPECT_EQ(j["expression_table"][0]["text"].str(), "x*cos(x)");

    const auto& paint = j["paint"].arr();
    ASSERT_GE(paint.size(), 3u);
    // The run starts by blanking both plots.
    EXPECT_EQ(paint[0]["plot"].str(), "upper");
    EXPECT_EQ(paint[1]["plot"].str(), "lower");
    EXPECT_EQ(box_of(paint[1]["box"]), (std::vector<std::vector<double>>{{-3, 3}, {-6, 6}}));
    const int grey_levels[7] = {210, 180, 150, 120, 90, 60, 30};
    std::size_t greys = 0;
    for (std::size_t i = 0; i < paint.size(); ++i) {
        const json& p = paint[i];
        SCOPED_TRACE("paint " + std::to_string(i));
        const auto rgb = numbers(p["rgb"]);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(numbers(p["rect"]).size(), 4u);
        EXPECT_EQ(box_of(p["box"]).size(), 2u);
        const bool grey = rgb[0] == rgb[1] && rgb[1] == rgb[2] && rgb[0] != 0 && rgb[0] != 255;
        EXPECT_EQ(p.has("degree"), grey);
        EXPECT_EQ(p.keys().size(), grey ? 5u : 4u);
        if (grey) {
            ++greys;
            const int d = static_cast<int>(p["degree"].num());
            ASSERT_GE(d, 1);
            EXPECT_EQ(rgb[0], grey_levels[(d - 1) % 7]);
        }
    }
    EXPECT_GT(greys, 0u);

    // The black boxes are the last boxes painted, black, on the upper plot, in order.
    const auto& blacks = j["black_boxes"].arr();
    ASSERT_FALSE(blacks.empty());
    ASSERT_LE(blacks.size(), j["small_boxes"].arr().size());
    for (std::size_t k = 0; k < blacks.size(); ++k) {
        const json& p = paint[paint.size() - blacks.size() + k];
        EXPECT_EQ(numbers(p["rgb"]), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(p["plot"].str(), "upper");
        EXPECT_EQ(box_of(p["box"]), box_of(blacks[k]));
    }
}

TEST_F(cli, SummaryWithoutJson) {
    const result r = run({"run", "--precision", "0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pieces painted by degree"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("small boxes:"), std::string::npos);
    EXPECT_NE(r.out.find("black boxes:"), std::string::npos);
    EXPECT_NE(r.out.find("time:"), std::string::npos);
    // LaTeX files go to the working folder by default.
    EXPECT_TRUE(fs::exists(dir_ / "f.tex"));
    EXPECT_TRUE(fs::exists(dir_ / "df-dx.tex"));
}

TEST_F(cli, SameSeedSameBytesOtherSeedOtherCuts) {
    ASSERT_EQ(run({"run", "--json", "a.json"}).status, 0);
    ASSERT_EQ(run({"run", "--json", "b.json", "--seed", "1"}).status, 0);
    ASSERT_EQ(run({"run", "--json", "c.json", "--seed", "7"}).status, 0);
    const std::string a = read_file(dir_ / "a.json");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, read_file(dir_ / "b.json"));

    const json ja = parse_json(a);
    const json jc = parse_json(read_file(dir_ / "c.json"));
    EXPECT_EQ(jc["seed"].num(), 7);
    std::vector<std::vector<std::vector<double>>> boxes_a, boxes_c;
    for (const json& p : ja["paint"].arr()) boxes_a.push_back(box_of(p["box"]));
    for (const json& p : jc["paint"].arr()) boxes_c.push_back(box_of(p["box"]));
    EXPECT_NE(boxes_a, boxes_c);
}

TEST_F(cli, ThreadsDoNotChangeTheJson) {
    for (const char* example : {"polynome", "ribbon"}) {
        SCOPED_TRACE(example);
        const strings common = {"run", "--example", example, "--precision", "0.02", "--json"};
        auto with = [&](strings more) {
            strings args = common;
            args.insert(args.end(), more.begin(), more.end());
            return run(args).status;
        };
        ASSERT_EQ(with({"one.json", "--threads", "1"}), 0);
        ASSERT_EQ(with({"two.json", "--threads", "2"}), 0);
        ASSERT_EQ(with({"all.json"}), 0);
        const std::string one = read_file(dir_ / "one.json");
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one, read_file(dir_ / "two.json"));
        EXPECT_EQ(one, read_file(dir_ / "all.json"));
    }
}

TEST_F(cli, ExplicitOptionsOverrideTheExample) {
    const json j = run_json({"run", "--example", "polynome", "--precision", "0.05", "--x", "-1", "1,5", "--json", "-"});
    EXPECT_EQ(j["dimension"].num(), 1);
    EXPECT_EQ(j["precision"].num(), 0.05);
    EXPECT_EQ(j["expression_table"][0]["text"].str(), "x*(x-1)*(x+1)");
    EXPECT_EQ(j["settings"]["upper_x_min"].num(), -1);
    EXPECT_EQ(j["settings"]["upper_x_max"].num(), 1.5);

    // The example's own precision when none is given; F1 replaced by --f1=.
    const json k = run_json({"run", "--example", "polynome", "--f1=-x", "--x", "0", "1", "--json", "-"});
    EXPECT_EQ(k["precision"].num(), 0.001);
    EXPECT_EQ(k["expression_table"][0]["text"].str(), "-x");
}

TEST_F(cli, RefusedRunWritesNothing) {
    struct refused_case {
        strings args;
        std::string named;
    };
    const std::vector<refused_case> cases = {
        {{"--x", "1", "1"}, "x"},
        {{"--x", "abc", "3"}, "x lower bound"},
        {{"--x", "-3", "3x"}, "x upper bound"},
        {{"--precision", "abc"}, "--precision"},
        {{"--precision", "0"}, "recision"},
        {{"--precision", "-0.5"}, "recision"},
        {{"--f1", "x*("}, "F1"},
        {{"--f1", ""}, "F1"},
        {{"--dimension", "2", "--f2", "y*("}, "F2"},
        {{"--dimension", "2", "--y", "0", "0"}, "y"},
    };
    for (const auto& c : cases) {
        strings args = {"run", "--out", "latex", "--json", "r.json", "--png-upper", "u.png", "--svg-lower", "l.svg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(files().empty()) << "left " << files().front();
    }
}

TEST_F(cli, CertifiedMethodIsRecordedAndRefusesWhatItCannotProve) {
    // Only a certified run records its method: a classic record is unchanged.
    ASSERT_EQ(run({"run", "--example", "polynome", "--precision", "0.01", "--json", "c.json"}).status, 0);
    EXPECT_FALSE(parse_json(read_file(dir_ / "c.json")).has("method"));
    const result r = run({"run", "--example", "polynome", "--precision", "0.01", "--method", "certified", "--json",
                          "p.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json p = parse_json(read_file(dir_ / "p.json"));
    EXPECT_EQ(p["method"].str(), "certified");
    EXPECT_TRUE(p["fault"].is_null());
    EXPECT_NE(r.out.find("grey (proved) area"), std::string::npos) << r.out;

    struct refused_case {
        strings args;
        std::string message;
    };
    const std::vector<refused_case> cases = {
        {{"--f1", "x^0,5"}, "F1: the exponent of \"^\" at column 2 is not an integer"},
        {{"--dimension", "2", "--y", "0", "1", "--f2", "y^x"}, "F2: the exponent of \"^\" at column 2 depends on x or y"},
        {{"--f1", "x*a"}, "F1: unknown name \"a\" at column 3"},
        {{"--method", "exact"}, "--method"},
    };
    for (const auto& c : cases) {
        strings args = {"run", "--method", "certified", "--json", "r.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result refused = run(args);
        EXPECT_EQ(refused.status, 2) << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir_ / "r.json"));
    }
}

TEST_F(cli, FaultKeepsWhatWasPaintedAndWritesEverything) {
    // exp(x) is 1e60 over [200, 201]; its sixth power overflows at the first evaluation.
    const result r = run({"run", "--f1", "exp(x)^6", "--x", "200", "201", "--json", "r.json", "--png-upper", "u.png"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("overflow"), std::string::npos) << r.err;
    const json j = parse_json(read_file(dir_ / "r.json"));
    EXPECT_EQ(j["fault"].str(), "overflow");
    ASSERT_GE(j["paint"].arr().size(), 2u);  // both plots were blanked before the fault
    EXPECT_EQ(j["expression_table"].arr().size(), 2u);
    const QImage up(QString::fromStdString((dir_ / "u.png").string()));
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(up.pixelColor(500, 100), QColor(255, 255, 255));
}

TEST_F(cli, OutputsFollowLinksAndLeaveSpecialFilesInPlace) {
    fs::create_symlink("real.json", dir_ / "link.json");
    ASSERT_EQ(run({"run", "--f1", "x", "--x", "0", "1", "--json", "link.json"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(parse_json(read_file(dir_ / "real.json"))["precision"].num(), 0.01);

    // A pipe (like /dev/null or /dev/stdout) is written to, not replaced by a file.
    const fs::path pipe = dir_ / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(run({"run", "--f1", "x", "--x", "0", "1", "--json", "pipe.json"}).status, 0);
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(parse_json(received)["dimension"].num(), 1);
}

TEST_F(cli, PicturesShowWhatWasPainted) {
    // f = x on [0, 1] has degree 1 at once: the whole upper plot is the first grey.
    const result r = run({"run", "--f1", "x", "--x", "0", "1", "--png-upper", "u.png", "--png-lower", "l.png",
                          "--svg-upper", "u.svg", "--size-upper", "300x80", "--json", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage up(QString::fromStdString((dir_ / "u.png").string()));
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(up.size(), QSize(300, 80));
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x) ASSERT_EQ(up.pixelColor(x, y), QColor(210, 210, 210)) << x << "," << y;
    const QImage low(QString::fromStdString((dir_ / "l.png").string()));
    EXPECT_EQ(low.size(), QSize(1145, 249));
    EXPECT_EQ(low.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(low.pixelColor(1144, 248), QColor(255, 255, 255));

    QSvgRenderer svg(QString::fromStdString((dir_ / "u.svg").string()));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 300, 80));
}

TEST_F(cli, SvgAndPngAgreePixelForPixel) {
    const result r = run({"run", "--example", "polynome", "--precision", "0.01", "--png-upper", "u.png",
                          "--svg-upper", "u.svg", "--json", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage png = QImage(QString::fromStdString((dir_ / "u.png").string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(1145, 313));

    QSvgRenderer svg(QString::fromStdString((dir_ / "u.svg").string()));
    ASSERT_TRUE(svg.isValid());
    QImage drawn(png.size(), QImage::Format_RGB32);
    drawn.fill(Qt::magenta);
    QPainter painter(&drawn);
    svg.render(&painter);
    painter.end();
    int differing = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            if (png.pixel(x, y) != drawn.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);

    // Every black box shows black at its centre: nothing paints over them.
    const json j = parse_json(read_file(dir_ / "r.json"));
    ASSERT_FALSE(j["black_boxes"].arr().empty());
    for (const json& p : j["paint"].arr()) {
        if (numbers(p["rgb"]) != std::vector<double>{0, 0, 0}) continue;
        const auto rect = numbers(p["rect"]);
        const int x = static_cast<int>((std::min(rect[0], rect[2]) + std::max(rect[0], rect[2]) - 1) / 2);
        EXPECT_EQ(png.pixelColor(std::clamp(x, 0, 1144), 150), QColor(0, 0, 0)) << "rect x " << rect[0];
    }
}

TEST_F(cli, TwoDimensionalExamplesRunEndToEnd) {
    for (const std::string example : {"ribbon", "test"}) {
        SCOPED_TRACE(example);
        fs::create_directories(dir_ / example);
        const json j = run_json({"run", "--example", example, "--precision", "0.1", "--out", example, "--json", "-"});
        EXPECT_EQ(j["dimension"].num(), 2);
        EXPECT_EQ(j["expression_table"].arr().size(), 6u);
        EXPECT_EQ(j["labels"]["Label4"].str(), "-20");
        EXPECT_EQ(j["labels"]["Label5"].str(), "20");
        EXPECT_EQ(j["labels"]["Label6"].str(), "-4");
        EXPECT_EQ(j["labels"]["Label7"].str(), "40");
        for (const json& p : j["paint"].arr()) EXPECT_EQ(box_of(p["box"]).size(), 2u);
        for (const char* f : {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"})
            EXPECT_TRUE(fs::exists(dir_ / example / f)) << f;
    }
}

TEST_F(cli, RobotExampleAtCoarsePrecision) {
    const result r = run({"run", "--example", "robot", "--precision", "0.1", "--json", "r.json", "--png-upper",
                          "robot.png", "--out", "tex"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = parse_json(read_file(dir_ / "r.json"));
    EXPECT_EQ(j["precision"].num(), 0.1);
    EXPECT_EQ(j["settings"]["upper_x_max"].num(), 3.14);
    EXPECT_EQ(j["settings"]["upper_y_min"].num(), -3.14);
    EXPECT_EQ(j["expression_table"][0]["text"].str(), "cos(x)+cos(x+y)");
    // The arm folds along y = 0: some black boxes lie on that line.
    bool on_fold = false;
    for (const json& b : j["black_boxes"].arr()) {
        const auto c = box_of(b);
        if (c[1][0] <= 0 && 0 <= c[1][1]) on_fold = true;
    }
    EXPECT_TRUE(on_fold);
    EXPECT_TRUE(fs::exists(dir_ / "tex" / "df2-dx2.tex"));
    EXPECT_FALSE(QImage(QString::fromStdString((dir_ / "robot.png").string())).isNull());
}
