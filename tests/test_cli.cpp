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
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <limits>
#include <variant>
#include <vector>

#include "results/json_writer.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- a small JSON reader

struct json;
using json_array = std::vector<json>;
using json_object = std::vector<std::pair<std::string, json>>;  // in document order

// A parsed JSON value. Arrays and objects sit behind shared pointers because the type is still
// incomplete where the variant names it, so it cannot hold itself by value. A copy therefore
// shares its children with the original, which does no harm as the tests only read a tree once it
// is parsed. The accessors use std::get, so reading a value as the wrong kind throws
// std::bad_variant_access and ends the test as a failure.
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
    // Keys come back in the order of the text, duplicates included, so comparing the result with a
    // list checks both which fields the program writes and their order.
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto& [key, value] : obj()) k.push_back(key);
        return k;
    }
    // A linear scan that tells an absent key from one whose value is null; the lookup below throws
    // for an absent key, so optional fields such as "method" or "degree" are tested here first.
    bool has(const std::string& key) const {
        for (const auto& [k, value] : obj())
            if (k == key) return true;
        return false;
    }
    // Returns a reference into the shared object, for the first match if a key occurs twice. It
    // stays valid only while some json value still holds that object: chaining on a temporary
    // works within one expression, but a part kept for longer must be copied.
    const json& operator[](const std::string& key) const {
        for (const auto& [k, value] : obj())
            if (k == key) return value;
        throw std::runtime_error("no key " + key);
    }
    // Uses at(), so an index past the end throws std::out_of_range instead of reading beyond the
    // array when the program printed fewer elements than a test expects.
    const json& operator[](std::size_t i) const { return arr().at(i); }
};

// Strict enough to reject what a broken writer would produce (trailing commas,
// bare nan/inf, unescaped control characters).
class json_parser {
public:
    // Keeps a reference to the text and not a copy, so the string must outlive the parser.
    // parse_json below meets this by building the parser and finishing the parse in a single
    // expression.
    explicit json_parser(const std::string& text) : s_(text) {}

    // Reads one value and then insists on the end of the text. Two documents in a row are an
    // error, which is why the tests of line-by-line output split it into lines before parsing.
    json document() {
        json j = value();
        skip_blanks();
        if (i_ != s_.size()) fail("text after the document");
        return j;
    }

private:
    // Every syntax error leaves through here as an exception carrying the current offset. Being
    // noreturn, it lets the callers go on without a dummy return value. The offset may lie one
    // past the offending character, as some callers advance before they check.
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
    }
    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    // Skips blanks first, and that skip stands even when the character does not match; only a
    // match consumes the character. This is how blanks around commas, colons and brackets are
    // accepted without being handled at each place.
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
    // Matches a bare word at the current position and looks no further. For "trueX" it accepts
    // "true" and leaves the X, which then fails in the caller as neither a comma, a closing
    // bracket nor the end of the document.
    bool literal(const char* word) {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) == 0) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    // Reads a quoted string and decodes its escapes. Bytes from 0x80 up are copied as they are,
    // without a check that they form valid UTF-8, so a test that cares about encoding has to
    // compare the bytes itself.
    std::string string_literal() {
        expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail("unterminated string");
            const char c = s_[i_++];
            if (c == '"') return out;
            // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
            // negative, compare below 0x20 and make accented text look like a control character.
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
                // The bound is checked before substr, which would quietly return fewer than four
                // characters at the end of the text.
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
    // Recursive descent: the first character selects the kind, and arrays and objects call back
    // here for their elements. A number is tried last, so whatever fits no other kind, such as a
    // bare nan or inf, ends as "expected a digit".
    json value() {
        skip_blanks();
        if (i_ >= s_.size()) fail("unexpected end");
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            auto o = std::make_shared<json_object>();
            // An empty object is settled before the loop. Inside it a comma must be followed by
            // another member, so in {"a":1,} the next string_literal meets the closing brace and
            // fails: this is how trailing commas are rejected.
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
            // Same shape as for objects: after a comma another value is required, so [1,] reaches
            // the number branch at the bracket and fails there.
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
        // A minus is optional and a plus is not accepted. The text may end right after the sign;
        // the digits helper checks the bound before it reads on.
        if (s_[i_] == '-') ++i_;
        const auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            // Each group needs at least one digit, so "1.", "1e+" and "-" are errors, although
            // strtod alone would accept the leading part of the first two.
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
        // The syntax has been checked by now, so strtod gets exactly the characters of the number.
        // It yields the nearest double and keeps the sign of -0, which lets the tests compare
        // printed numbers with == instead of a tolerance.
        return json{std::strtod(s_.substr(start, i_ - start).c_str(), nullptr)};
    }

    // A reference to the caller's text; i_ below is the one piece of moving state, the offset of
    // the next unread character, and every method advances it.
    const std::string& s_;
    std::size_t i_ = 0;
};

json parse_json(const std::string& text) { return json_parser(text).document(); }

// ---------------------------------------------------------------- running the binary

struct result {
    // Exit status of the program, or 128 plus the signal number if a signal ended it. The value -1
    // marks a result that no run has filled in yet.
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// test that compares two files first has to make sure that one of them is not empty.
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
        // The folder name is made of suite, test and process id, so tests run in parallel by
        // several processes do not share one. It is cleared before use in case an earlier process
        // with the same id left files behind.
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
    // A command still running after timeout_seconds is killed (SIGALRM: status 142).
    result run(const std::vector<std::string>& args, unsigned timeout_seconds = 0) {
        // Both captures live in the working folder and are deleted once read, so that files() and
        // the "nothing was written" checks see what the program left and not these two.
        const fs::path out = dir_ / ".stdout";
        const fs::path err = dir_ / ".stderr";
        const pid_t pid = ::fork();
        // The child leaves through execv or _exit and never returns from this method: otherwise a
        // second copy of the test process would go on running tests and remove the shared folder.
        // Status 127 therefore means that the program could not be started.
        if (pid == 0) {
            // A pending alarm survives execv, so the timer set here runs against the program
            // itself. SIGALRM is signal 14 and its default action ends the process, which the
            // parent reports as 128 + 14 = 142.
            if (timeout_seconds > 0) ::alarm(timeout_seconds);
            // Relative names in the arguments, such as r.json, are resolved from here, so outputs
            // land in the folder that the test inspects and TearDown deletes.
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Standard input is the null device, so a command that tried to read from it would see
            // the end at once instead of waiting on the terminal of the test run.
            const int devnull = ::open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || devnull < 0) ::_exit(127);
            ::dup2(devnull, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // execv wants an array of non-const pointers closed by a null one, hence the casts.
            // The pointers refer to strings of args, which stay alive in the child's copy of
            // memory until the program replaces it.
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
        // Folds both ways of ending into one number, so that a test can compare a single status: a
        // normal exit gives its code, and a crash by signal 11 gives 139, which no expected status
        // here matches.
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = read_file(out);
        r.err = read_file(err);
        // Removed before returning, so a second run in the same test starts without the captures
        // of the first.
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Runs a command that must succeed and print one JSON document.
    json run_json(const std::vector<std::string>& args, int want_status = 0) {
        // A wrong status is recorded but does not stop the parse, so the failure report shows both
        // problems. Text that is no JSON becomes a failure plus a null value; the next field
        // access on that null throws and ends the test.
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
        // Walks subfolders too and lists folders as well as files, by last name only and sorted.
        // An empty result therefore means that not even an output folder was created.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

using strings = std::vector<std::string>;

// Checks the shape that the expression commands and the run's expression table share. The ASSERT
// lines leave this function alone, not the calling test, so the caller goes on after a malformed
// expression.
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
        // Each node's kind is one character, and it decides the extra field: V carries a name and
        // r a value, placed after the four common keys. The comparison covers the order too.
        ASSERT_EQ(kind.size(), 1u);
        strings want = {"index", "kind", "left", "right"};
        if (kind == "V") want.push_back("name");
        if (kind == "r") want.push_back("value");
        EXPECT_EQ(n.keys(), want) << "node " << i;
        // The index must equal the position in the array, because left and right refer to nodes by
        // that number.
        EXPECT_EQ(n["index"].num(), static_cast<double>(i));
        // Children come before their parent.
        EXPECT_LT(n["left"].num(), static_cast<double>(i));
        // Together with the check on left this rules out cycles and forward references. For node 0
        // it demands a negative number, so a node without a child has to say so with a value below
        // zero, not with 0.
        EXPECT_LT(n["right"].num(), static_cast<double>(i));
        if (kind == "r") {
            // The writer puts infinities and nan as strings, as JSON has no number for them, so a
            // constant's value may be of either kind.
            EXPECT_TRUE(n["value"].is_number() || n["value"].is_string());
        }
    }
}

// Turns an array of numbers into plain doubles so that whole arrays can be compared at once. An
// element of another kind, including a number written as the string "inf", throws.
std::vector<double> numbers(const json& a) {
    std::vector<double> v;
    for (const json& x : a.arr()) v.push_back(x.num());
    return v;
}

// A box as [[lo, hi], ...].
std::vector<std::vector<double>> box_of(const json& b) {
    // The outer index of the result is the axis (0 for x, 1 for y) and the inner one the end (0
    // lower, 1 upper), so b[1][0] is the lower y bound. The geometry checks further down rely on
    // this layout.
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
    // Covers a fraction, an exponent, a negative zero whose sign must survive, a whole number
    // printed without a decimal point, and the three values JSON cannot express as numbers.
    w.begin_array().value(0.1).value(1e60).value(-0.0).value(3.0).value(inf).value(-inf).value(std::nan(""));
    w.end_array();
    EXPECT_EQ(w.text(), R"([0.1,1e+60,-0,3,"inf","-inf","nan"])");

    // Shortest text that reads back as the same double, for awkward values.
    for (const double v : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308,
                           1.5683360000000002, 123456789012345678.0}) {
        // The text is read back twice, by strtod and by the parser above, and must give the same
        // double both times. The values include 0.1 + 0.2, the smallest subnormal 5e-324 and the
        // largest finite double, where printing too few digits would show.
        const std::string text = quorvane::shortest_number(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(parse_json(text).num(), v) << text;
    }
}

TEST(JsonWriter, NestingAndCommas) {
    quorvane::json_writer w;
    w.begin_object();
    // Separators are the writer's own job: the caller gives no commas. Empty containers matter
    // here because a container closed without elements must still make the next sibling get its
    // comma.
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
    // In the raw literals a backslash is an ordinary character, so the expected text is what
    // stands in the file. A malformed sequence costs one replacement per byte that cannot be used:
    // the two bytes of the overlong slash give two, the three of the surrogate give three, and a
    // lone lead byte gives one.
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
    // A comma is the decimal separator inside expressions, so "2,5" is the single constant 2.5,
    // while the text is echoed as it was typed.
    const json e = run_json({"parse", "x*cos(x)+2,5"});
    expect_expression_schema(e);
    EXPECT_EQ(e["text"].str(), "x*cos(x)+2,5");
    EXPECT_TRUE(e["diagnostics"].arr().empty());
    const auto& nodes = e["nodes"].arr();
    ASSERT_FALSE(nodes.empty());
    // The root comes last because children precede their parents; this test and later ones use
    // nodes.back() as the top of the tree.
    EXPECT_EQ(nodes.back()["kind"].str(), "+");  // the root is last
    bool saw_constant = false;
    for (const json& n : nodes) {
        if (n["kind"].str() == "V") {
            EXPECT_EQ(n["name"].str(), "x");
        }
        if (n["kind"].str() == "r") {
            // The expression holds one constant, so each r node must be 2.5; the flag guards
            // against the loop passing because it met no constant at all.
            EXPECT_EQ(n["value"].num(), 2.5);
            saw_constant = true;
        }
    }
    EXPECT_TRUE(saw_constant);
}

TEST_F(cli, OddCharactersInTextStillGiveValidJson) {
    // The argument holds a tab, a quote, a byte that is not UTF-8 and a control character. The
    // command accepts them and reports the problem in the JSON, so the document must stay valid
    // whatever was typed.
    const result r = run({"parse", "x\t+\"\xff\x01y"});
    EXPECT_EQ(r.status, 0);
    const json e = parse_json(r.out);
    expect_expression_schema(e);
    // The byte 0xFF has become U+FFFD, the bytes EF BF BD, while the tab, the quote and the 0x01
    // come back unchanged after being escaped by the writer and decoded by the parser above.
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
    // Status 2 is the one for refused input; nothing goes to standard output in that case, so a
    // caller piping the JSON gets no half document.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
}

TEST_F(cli, SyntaxErrorStillPrintsThePartialExpression) {
    const result r = run({"parse", "x*(1+"});
    // The parse command shows what could be read, so malformed text is still status 0 here. The
    // other expression commands refuse the same kind of text with status 2, as
    // MalformedTextIsRefusedOutsideParse checks.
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
    // The texts are compared with each other, not with a literal, so the test concerns option
    // order and the "=" form, not how a derivative is printed.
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
    // The expected slopes follow by hand: x*x*x at 2 gives 3*4 = 12, x*y+y*y by y at (3, 5) gives
    // 3 + 2*5 = 13, sin(x)*y by x at (0, 4) gives cos(0)*4 = 4, and exp(2*x) at 0 gives 2. The
    // first function is taken with zero and with three passes to show that simplifying keeps the
    // value.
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
        // Without this step the printed text could not be fed back: the derivative is evaluated by
        // a second run of the program, which closes the loop from differentiating over printing to
        // parsing. The "--" before the text covers a derivative that starts with a minus.
        std::replace(text.begin(), text.end(), '.', ',');
        const json v = run_json({"eval", "--at", std::to_string(c.x), std::to_string(c.y), "--", text});
        // The tolerance is for the rounding of sin, cos and exp; the polynomial cases come out as
        // small whole numbers.
        EXPECT_NEAR(v["value"].num(), c.want, 1e-12) << text;
    }
}

TEST_F(cli, SimplifyPasses) {
    // Zero passes is the identity on the text, not just on the value: any pass would reprint it
    // with brackets and six decimals.
    const json none = run_json({"simplify", "x*1+0", "--passes", "0"});
    EXPECT_EQ(none["text"].str(), "x*1+0");  // the text as typed: no pass ran
    const json one = run_json({"simplify", "x*1+0"});
    expect_expression_schema(one);
    EXPECT_NE(one["text"].str(), "x*1+0");
    // Passes go on until nothing changes; a huge count must not take long.
    const json many = run_json({"simplify", "x*1+0", "--passes", "2000000000"});
    const json five = run_json({"simplify", "x*1+0", "--passes", "5"});
    // Equal text and node count after five and after two billion passes show that the result no
    // longer changes, so the loop can stop early; a loop that really ran two billion times would
    // hold up the test.
    EXPECT_EQ(many["text"].str(), five["text"].str());
    EXPECT_EQ(many["nodes"].arr().size(), five["nodes"].arr().size());
}

TEST_F(cli, TraceDrawsTheReadoutMarkersOnTheLowerPlot) {
    // Blue paints on the lower plot, after the run's own paints.
    const auto markers = [](const json& j) {
        // Collects the centres' boxes in paint order. The nesting is marker, then axis, then lower
        // and upper end, so m[1][0] is the lower y bound of one marker.
        std::vector<std::vector<std::vector<double>>> boxes;
        for (const json& p : j["paint"].arr())
            if (p["plot"].str() == "lower" && numbers(p["rgb"]) == std::vector<double>{0, 0, 255})
                boxes.push_back(box_of(p["box"]));
        return boxes;
    };
    // Blue must be absent without --trace; otherwise the counts below could include paints of the
    // run itself.
    EXPECT_TRUE(markers(run_json({"run", "--json", "-", "--quiet"})).empty());

    // One dimension: one marker per pixel column, at (x, f(x)).
    const json one = run_json({"run", "--json", "-", "--quiet", "--trace", "--size-upper", "200x50"});
    const auto graph = markers(one);
    // One marker per column of a canvas 200 pixels wide. The first and last sit on the ends -3 and
    // 3 of the default domain, so neighbouring columns are 6/199 apart, not 6/200.
    ASSERT_EQ(graph.size(), 200u);
    EXPECT_DOUBLE_EQ((graph.front()[0][0] + graph.front()[0][1]) / 2, -3.0);
    EXPECT_DOUBLE_EQ((graph.back()[0][0] + graph.back()[0][1]) / 2, 3.0);
    for (const auto& m : graph) {
        // The point is taken back from the middle of its marker, since the log holds boxes. The
        // default function is x*cos(x), which the marker's height is then compared with.
        const double x = (m[0][0] + m[0][1]) / 2, y = (m[1][0] + m[1][1]) / 2;
        EXPECT_NEAR(m[0][1] - m[0][0], 0.02, 1e-12);
        EXPECT_NEAR(y, x * std::cos(x), 1e-12);
    }

    // Two dimensions: a grid of every 8th pixel, at (f1, f2) of the point.
    const json two = run_json({"run", "--json", "-", "--quiet", "--trace", "--dimension", "2", "--f1", "x+y", "--f2",
                               "x-y", "--x", "0", "1", "--y", "0", "1", "--precision", "0.2", "--size-upper", "64x32"});
    // 64 columns and 32 rows taken every 8 pixels give 8 and 4 points.
    EXPECT_EQ(markers(two).size(), 8u * 4u);

    // A point where f faults is skipped and named on standard error; the others are drawn.
    const result r = run({"run", "--json", "-", "--quiet", "--trace", "--f1", "1/x", "--x", "-1", "1", "--precision",
                          "0.5", "--size-upper", "3x10"});
    // Three columns put the points at -1, 0 and 1, and 1/x faults at the middle one alone, hence
    // exactly one skipped point.
    EXPECT_NE(r.err.find("--trace: 1 points skipped"), std::string::npos) << r.err;
}

TEST_F(cli, DefaultPassesOfEachSubcommand) {
    // derive and latex default to no pass, simplify to one.
    EXPECT_EQ(run_json({"derive", "x/y", "--var", "x"})["text"].str(),
              "(((1.000000)*(y))-((x)*(0.000000)))/((y)^{(2.000000)})");
    // The expected text is the quotient rule as built, (1*y - x*0)/y^2, with the factor 1 and the
    // product by 0 still there. If a pass ran by default, these would be the first things to
    // vanish.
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
    // The bounds can be followed by hand: [1,2] + [10,20] is [11,22]. "proper" is false for an
    // interval of a single point, as with 0.5*3 = 1.5. A divisor holding 0 gives the finite bounds
    // -1e60 and 1e60, not infinities.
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
        // Each case starts with the text, the option and its two bounds, so the trace shows the
        // function with both x bounds.
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        const json r = run_json(args);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.keys(), (strings{"lower", "upper", "proper", "empty"}));
        EXPECT_EQ(r["lower"].num(), c.lower);
        EXPECT_EQ(r["upper"].num(), c.upper);
        EXPECT_EQ(r["proper"].boolean(), c.proper);
        EXPECT_EQ(r["empty"].boolean(), c.empty);
    }
    // The square root has no value anywhere on [-4, -1]; that is reported as an empty interval
    // with a normal status, not as a fault.
    const json negative_root = run_json({"enclose", "sqrt(x)", "--x", "-4", "-1"});
    EXPECT_TRUE(negative_root["empty"].boolean());
}

TEST_F(cli, EvalAndFloatingPointFaults) {
    // The second coordinate is negative and follows --at directly: as an option's value it is read
    // as a number, unlike a TEXT that starts with a minus.
    EXPECT_EQ(run_json({"eval", "x*y", "--at", "2", "-3"})["value"].num(), -6.0);
    EXPECT_EQ(run_json({"eval", "x*y", "--at", "2,5", "2"})["value"].num(), 5.0);
    // Shortest round-trip text: 0.1 + 0.2 prints as the double it is.
    EXPECT_EQ(run_json({"eval", "x+y", "--at", "0.1", "0.2"})["value"].num(), 0.1 + 0.2);

    struct fault_case {
        std::string text;
        std::string x;
        std::string fault;
    };
    // One case for each kind of floating-point fault. At a single point these stop the evaluation,
    // whereas enclosing 1/x over an interval holding 0 above gives very wide bounds.
    const std::vector<fault_case> cases = {
        {"1/x", "0", "division by zero"},
        {"sqrt(x)", "-1", "invalid operation"},
        {"exp(x)", "1000", "overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const result r = run({"eval", c.text, "--at", c.x, "0"});
        // Status 3 stands for a fault in the arithmetic, as opposed to 2 for refused input. The
        // JSON then has "fault" as its single key, so a reader cannot mistake the answer for a
        // value, and standard error repeats it.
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
    // The file name given is relative and is looked up in the test's folder, so this also shows
    // that the command writes relative to where it is run.
    const std::string doc = read_file(dir_ / "f.tex");
    EXPECT_NE(doc.find("\\begin{document}"), std::string::npos);
    EXPECT_NE(doc.find("\\end{document}"), std::string::npos);

    const json d = run_json({"latex", "x*y", "--file", "d.tex", "--derive", "y", "--passes", "1"});
    // With the same variable and the same number of passes, the document's derivative must print
    // like the one of the derive command, so the two cannot drift apart.
    EXPECT_EQ(d["expression"]["text"].str(), run_json({"derive", "x*y", "--var", "y", "--passes", "1"})["text"].str());
    EXPECT_TRUE(fs::exists(dir_ / "d.tex"));
}

TEST_F(cli, MalformedTextIsRefusedOutsideParse) {
    // The list takes each command that works with an expression, each with a bracket left open,
    // plus an empty text, which counts as malformed as well. The message has to name TEXT.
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
    // The refusal has to come before the output file is opened, or an empty bad.tex would be left
    // behind.
    EXPECT_FALSE(fs::exists(dir_ / "bad.tex"));
}

// x*x*...*x of 2,000 factors has a derivative of 4,005,997 nodes: refused
// before it is built, naming the field, with nothing written.
TEST_F(cli, ExpressionWhoseDerivativeIsTooLargeIsRefused) {
    // The node count can be checked by hand. One factor has a derivative of 1 node, and the
    // product rule adds 2k+2 nodes for factor k: a copy of the k-1 earlier factors (2k-3 nodes),
    // the new factor, the constant and three operators. The sum for n factors is n*n + 3*n - 3; n
    // = 2 gives 7 and n = 2000 gives 4,005,997.
    std::string product = "x";
    for (int i = 1; i < 2000; ++i) product += "*x";
    struct refused_case {
        strings args;
        std::string named;
    };
    // The same product is reached through each way of asking for a derivative, and the message
    // must start with the field it came from: F1 or F2 for a run, TEXT for the expression
    // commands. A run derives its functions by itself, so it refuses without any derive option.
    const std::vector<refused_case> cases = {
        {{"run", "--f1", product, "--out", "latex", "--json", "r.json", "--png-upper", "u.png"}, "F1: "},
        {{"run", "--dimension", "2", "--f2", product, "--out", "latex", "--json", "r.json"}, "F2: "},
        {{"derive", product, "--var", "y"}, "TEXT: "},
        {{"latex", product, "--file", "d.tex", "--derive", "x"}, "TEXT: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
        EXPECT_NE(r.err.find(c.named + "too large to differentiate: its derivative would have 4005997 nodes, more "
                                       "than the limit of 1000000"),
                  std::string::npos)
            << r.err;
        // The streamed part is evaluated on failure alone, that is when the list has an entry, so
        // front() is not called on an empty list.
        EXPECT_TRUE(files().empty()) << "left " << files().front();
    }
    // The function itself is fine: without --derive its document is written,
    // and the commands that do not derive take it.
    EXPECT_EQ(run({"latex", product, "--file", "f.tex"}).status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "f.tex"));
    // Evaluating 2,000 factors at 1 gives 1, a value in which no rounding can hide a lost factor's
    // effect on the status or the output.
    EXPECT_EQ(run_json({"eval", product, "--at", "1", "0"})["value"].num(), 1.0);
}

TEST_F(cli, UsageErrorsNameTheOption) {
    struct usage_case {
        strings args;
        std::string named;
    };
    // Each case breaks one rule of the command line and names the word that the message must
    // contain. Where two options clash, as with the same file given for two outputs, the later one
    // is blamed. Paths in folders that do not exist are refused up front, before any work is done.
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
        {{"run", "--result", "r.txt"}, "--result"},
        {{"run", "--result", "no/such/folder/r.csv"}, "--result"},
        {{"run", "--json", "r.json", "--result", "r.json"}, "--result"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const result r = run(c.args);
        // The three checks go together: status 2, nothing on standard output, and a message on
        // standard error.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST_F(cli, HelpOnEverySubcommand) {
    for (const std::string sub : {"parse", "derive", "simplify", "enclose", "eval", "latex", "run"}) {
        SCOPED_TRACE(sub);
        // Help is an answer and not an error: status 0 and text on standard output, even where the
        // command has required arguments that are not given here.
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
    // With "-" the record goes to standard output in place of the summary, so the whole of that
    // stream must parse as one document.
    const result r = run({"run", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress when stderr is not a terminal
    const json j = parse_json(r.out);
    // This is the record of a plain run. The keys "method" and "stopped" are absent: they appear
    // for a certified run and for one that its budget ended, which tests further down check.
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
    // The labels are strings holding text as displayed, while the settings above hold the same
    // bounds as numbers.
    EXPECT_EQ(j["labels"]["Label4"].str(), "-3");
    EXPECT_EQ(j["labels"]["Label7"].str(), "6");

    // In one dimension the table holds two expressions, the function first. With two functions of
    // two variables it has six, matching the six LaTeX files listed in
    // TwoDimensionalExamplesRunEndToEnd.
    ASSERT_EQ(j["expression_table"].arr().size(), 2u);
    for (const json& e : j["expression_table"].arr()) expect_expression_schema(e);
    EXPECT_EQ(j["expression_table"][0]["text"].str(), "x*cos(x)");

    const auto& paint = j["paint"].arr();
    // Two paints blank the plots, so at least a third is needed to show that the run painted a
    // piece.
    ASSERT_GE(paint.size(), 3u);
    // The run starts by blanking both plots.
    EXPECT_EQ(paint[0]["plot"].str(), "upper");
    EXPECT_EQ(paint[1]["plot"].str(), "lower");
    EXPECT_EQ(box_of(paint[1]["box"]), (std::vector<std::vector<double>>{{-3, 3}, {-6, 6}}));
    // The shade repeats every seven degrees: degree 1 and degree 8 both give index 0 and so 210.
    // The colour alone does not identify a degree, which is why the paint entry carries it as
    // well.
    const int grey_levels[7] = {210, 180, 150, 120, 90, 60, 30};
    std::size_t greys = 0;
    for (std::size_t i = 0; i < paint.size(); ++i) {
        const json& p = paint[i];
        SCOPED_TRACE("paint " + std::to_string(i));
        const auto rgb = numbers(p["rgb"]);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(numbers(p["rect"]).size(), 4u);
        EXPECT_EQ(box_of(p["box"]).size(), 2u);
        // Black and white also have three equal components, so both ends are excluded; what
        // remains is the grey of a piece with a proven degree.
        const bool grey = rgb[0] == rgb[1] && rgb[1] == rgb[2] && rgb[0] != 0 && rgb[0] != 255;
        EXPECT_EQ(p.has("degree"), grey);
        // The common keys are plot, rect, box and rgb; a grey paint adds degree as the fifth. The
        // count catches a stray extra key that has() would not.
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
        // The last blacks.size() entries of the log are matched in order: with 10 paints and 3
        // black boxes, these are entries 7, 8 and 9. Since they come last, nothing can cover them
        // in the picture.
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
    // The first run gives no seed and the second gives 1, so equal bytes also show that 1 is the
    // default. The third differs in the seed alone.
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
    // The compared lists are those of the painted boxes, not the files: the files would differ
    // anyway, as they record the seed.
    EXPECT_NE(boxes_a, boxes_c);
}

TEST_F(cli, FastPathWritesTheReferenceJsonByteForByte) {
    struct case_ {
        const char* name;
        strings args;
        const char* fault;  ///< "" for a run that ends normally
        bool paints_pieces = true;  ///< beyond the blanking of both plots
    };
    // The plain examples compare the ordinary path; the faulting functions are built so that a
    // fault appears at a chosen depth of the paving. There the parallel run has to stop with the
    // same fault and the same paints before it as the reference, whatever piece each thread was
    // working on.
    const std::vector<case_> cases = {
        {"mfunction", {"--example", "mfunction", "--precision", "0.05"}, ""},
        {"polynome", {"--example", "polynome", "--precision", "0.01"}, ""},
        {"ribbon", {"--example", "ribbon", "--precision", "0.1"}, ""},
        {"test", {"--example", "test", "--precision", "0.3"}, ""},
        {"robot", {"--example", "robot", "--precision", "0.1"}, ""},
        // The piece [-1, 0] of the inner paving overflows; only narrow pieces reach it.
        {"overflow in the inner paving, 1D", {"--f1", "x*x+0*(1/(x-1e-300))^2", "--x", "-1", "1023", "--precision", "0.5"},
         "overflow"},
        {"overflow at the first pieces, 2D",
         {"--dimension", "2", "--f1", "x", "--f2", "y*y+0*(1/(x-1e-300))^2", "--x", "-1", "255", "--y", "-1", "1",
          "--precision", "0.5"},
         "overflow", false},
        // No piece is narrower than 2, so only the small boxes' pavings bisect
        // [-1, 1] x [0, 1] and meet ln over [-1, 0].
        {"division by zero among the small boxes, 2D",
         {"--dimension", "2", "--f1", "ln(x)", "--f2", "y", "--x", "-1", "15", "--y", "0", "1", "--precision", "2"},
         "division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        strings reference = {"run", "--reference", "--json", "reference.json"};
        reference.insert(reference.end(), c.args.begin(), c.args.end());
        // An empty fault string marks a run that ends normally, so its first character decides
        // between status 3 and 0.
        const int status = *c.fault ? 3 : 0;
        ASSERT_EQ(run(reference).status, status);
        const std::string expected = read_file(dir_ / "reference.json");
        const json j = parse_json(expected);
        if (*c.fault) {
            EXPECT_EQ(j["fault"].str(), c.fault);
        }
        // Two paints are the blanking of both plots, so a size above 2 means that pieces were
        // painted before the end. This makes sure that the fault comes where the case claims it
        // does.
        EXPECT_EQ(j["paint"].arr().size() > 2, c.paints_pieces);
        for (const char* threads : {"1", "2", "5"}) {
            // The case's own arguments come last in both commands, so the two runs differ in
            // nothing but the method, the thread count and the output name.
            strings fast = {"run", "--threads", threads, "--json", "fast.json"};
            fast.insert(fast.end(), c.args.begin(), c.args.end());
            ASSERT_EQ(run(fast).status, status) << threads << " threads";
            // Compared as a bool on purpose: with EXPECT_EQ a mismatch would print both documents,
            // which hold every paint of the run.
            EXPECT_TRUE(read_file(dir_ / "fast.json") == expected) << threads << " threads: the JSON differs";
        }
    }
}

TEST_F(cli, ReferenceRunsOnOneThread) {
    // The two options contradict each other, so the combination is an error instead of one option
    // being silently ignored.
    const result r = run({"run", "--reference", "--threads", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--threads excludes --reference"), std::string::npos) << r.err;
}

TEST_F(cli, ThreadsDoNotChangeTheJson) {
    for (const char* example : {"polynome", "ribbon"}) {
        SCOPED_TRACE(example);
        // The list ends with --json, so the first string of each addition below is the file name
        // and must come first.
        const strings common = {"run", "--example", example, "--precision", "0.02", "--json"};
        auto with = [&](strings more) {
            strings args = common;
            args.insert(args.end(), more.begin(), more.end());
            return run(args).status;
        };
        ASSERT_EQ(with({"one.json", "--threads", "1"}), 0);
        ASSERT_EQ(with({"two.json", "--threads", "2"}), 0);
        // Without --threads the program chooses the number itself, so this file may come from a
        // different count on each machine and still has to be the same.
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
    // The function still comes from the example while precision and domain come from the command
    // line; "1,5" shows that a bound may be written with a comma as well.
    EXPECT_EQ(j["expression_table"][0]["text"].str(), "x*(x-1)*(x+1)");
    EXPECT_EQ(j["settings"]["upper_x_min"].num(), -1);
    EXPECT_EQ(j["settings"]["upper_x_max"].num(), 1.5);

    // The example's own precision when none is given; F1 replaced by --f1=.
    const json k = run_json({"run", "--example", "polynome", "--f1=-x", "--x", "0", "1", "--json", "-"});
    // The precision is not given here, so 0.001 comes from the example even though its function
    // was replaced. The form --f1=-x lets a value start with a minus.
    EXPECT_EQ(k["precision"].num(), 0.001);
    EXPECT_EQ(k["expression_table"][0]["text"].str(), "-x");
}

TEST_F(cli, RefusedRunWritesNothing) {
    struct refused_case {
        strings args;
        std::string named;
        std::string also = "";  // another part of the message
    };
    // A value of 100,000 characters: the message quotes the first 60 and an ellipsis, which keeps
    // it within the 500 bytes checked below.
    const std::string long_bound(100000, 'a');
    // The smallest precisions named here are the spacing of doubles at the largest bound: 2^-52
    // just above 1, 2^-9 = 0.001953125 near 1e13, 2^-51 near 3.14 and 2^944 near 1e300. Below that
    // spacing a piece can no longer be halved, so the run would go on for ever. The width
    // 4294967297 is 2^32 + 1, which would become 1 in 32 bits.
    const std::vector<refused_case> cases = {
        // Runs that could never end, or whose arithmetic or plot scale would overflow.
        {{"--f1", "sqr(x-1,5)", "--x", "1", "2", "--precision", "1e-16"}, "Precision",
         "the smallest precision that works for this domain is 2.220446049250313e-16"},
        {{"--f1", "sqr(x-10000000000050)", "--x", "10000000000000", "10000000000100", "--precision", "0,001"},
         "Precision", "0.001953125"},
        {{"--x", "-1e300", "1e300"}, "Precision", "1.487016908477783e+284"},
        {{"--example", "robot", "--precision", "1e-300"}, "Precision", "4.440892098500626e-16"},
        {{"--precision", "1e-300"}, "Precision"},
        {{"--x", "0", "1e-300"}, "x upper bound", "too narrow to be drawn"},
        {{"--dimension", "2", "--f2", "y", "--y", "0", "1e-300"}, "y upper bound", "too narrow to be drawn"},
        {{"--x", "1e308", "1,7e308"}, "x lower bound", "too large"},
        {{"--precision", "1e308"}, "Precision", "too large"},
        // Names that are not the run's variables.
        {{"--f1", "xx*cos(xx)"}, "F1: unknown name \"xx\" at column 1"},
        {{"--f1", "X*cos(X)"}, "F1: unknown name \"X\" at column 1; did you mean x?"},
        {{"--f1", "x*y"}, "F1: unknown name \"y\" at column 3 (in one dimension the only variable is x"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y*t"}, "F2: unknown name \"t\" at column 3"},
        // Sizes that would wrap around, values echoed in part.
        {{"--size-upper", "4294967297x1"}, "--size-upper"},
        {{"--size-lower", "1145x99999999999999999999"}, "--size-lower"},
        {{"--size-lower", "10001x10"}, "--size-lower"},
        {{"--x", long_bound, "1"}, "x lower bound", std::string(60, 'a') + "\u2026\" is not a number"},
        {{"--f1", "sin(x"}, "F1: syntax error"},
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
        // Each kind of output is requested, a folder, a record, a PNG and an SVG, so that one
        // written too early would show up in files().
        strings args = {"run", "--out", "latex", "--json", "r.json", "--png-upper", "u.png", "--svg-lower", "l.svg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const auto started = std::chrono::steady_clock::now();
        // The limit of 60 seconds turns a run that would never end into status 142 and a failed
        // case instead of a test suite that hangs.
        const result r = run(args, 60);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(r.status, 2);
        // At once: nothing is paved (generous for a loaded sanitizer build).
        EXPECT_LT(seconds, 10.0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Where a case leaves "also" empty this holds trivially, since an empty string is found at
        // position 0.
        EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ERREUR"), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 500u);
        EXPECT_TRUE(files().empty()) << "left " << files().front();
    }
}

TEST_F(cli, NoCommandPrintsTheParsersConsoleLine) {
    // The texts fail in different places: at the end, at a character the grammar does not take,
    // and at brackets left open. Both entry points are covered, the expression commands and the
    // fields of a run.
    const std::vector<strings> commands = {
        {"parse", "x+"}, {"parse", "x.5"}, {"derive", "x*(", "--var", "x"}, {"eval", "sin(x", "--at", "0", "0"},
        {"run", "--f1", "sin(x"}, {"run", "--dimension", "2", "--f2", "((("},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c[0] + " " + c.back());
        const result r = run(c);
        EXPECT_EQ(r.out.find("ERREUR"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("ERREUR"), std::string::npos) << r.err;
        // Its own message instead, naming the field and the column.
        EXPECT_NE(r.err.find("quorvane-cli: "), std::string::npos) << r.err;
        // A run reports the field as F1 or F2, so the common part of its message is checked; the
        // other commands name TEXT.
        EXPECT_NE(r.err.find(c[0] == "run" ? ": syntax error" : "TEXT: "), std::string::npos) << r.err;
    }
}

TEST_F(cli, PieceBudgetStopsTheRunAndWritesWhatWasPainted) {
    const result r = run({"run", "--x", "-1e300", "1e300", "--precision", "1.487016908477783e+284", "--max-pieces",
                          "300", "--json", "r.json", "--png-upper", "u.png", "--out", "tex",
                          "--result", "p.json"},
                         120);
    // Status 4 is kept for a run ended by its budget. The precision is the smallest accepted for
    // this domain, so the run starts but could not finish in reasonable time; 300 pieces end it
    // early, and the limit of 120 seconds guards against a budget that has no effect.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("budget of 300 pieces held at once"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("give a larger --max-pieces"), std::string::npos) << r.out;
    const json j = parse_json(read_file(dir_ / "r.json"));
    // Stopping is not a fault: "fault" stays null and the reason stands under its own key, so a
    // reader can tell an arithmetic error from a limit the user set.
    EXPECT_TRUE(j["fault"].is_null());
    ASSERT_TRUE(j.has("stopped"));
    EXPECT_NE(j["stopped"].str().find("what was painted stays"), std::string::npos);
    // The lower limit is 2 because the blanking of both plots happens in any case; how many pieces
    // were painted before the budget ran out is left open.
    EXPECT_GE(j["paint"].arr().size(), 2u);
    EXPECT_TRUE(fs::exists(dir_ / "u.png"));
    EXPECT_TRUE(fs::exists(dir_ / "tex" / "f.tex"));
    // The final paving says the run was stopped, and lists what it did not reach.
    const json pieces = parse_json(read_file(dir_ / "p.json"));
    EXPECT_EQ(pieces["status"].str(), "stopped");

    // Zero, a negative number and a word are refused as usage errors, before a run with no room
    // for a piece could begin.
    for (const std::string bad : {"0", "-3", "many"}) {
        const result refused = run({"run", "--max-pieces", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--max-pieces"), std::string::npos) << refused.err;
    }
}

TEST_F(cli, DoubleDashBeforeTextInEverySubcommand) {
    EXPECT_EQ(run_json({"parse", "--", "-x^2"})["text"].str(), "-x^2");
    // d(-x)/dx is the negation of the constant 1.
    const json d = run_json({"derive", "--var", "x", "--", "-x"});
    // Node 0 is the constant 1 and node 1 its negation, so the derivative of a negated x keeps the
    // minus as a node of its own and does not fold it into -1.
    ASSERT_EQ(d["nodes"].arr().size(), 2u);
    EXPECT_EQ(d["nodes"][0]["value"].num(), 1.0);
    EXPECT_EQ(d["nodes"][1]["kind"].str(), "N");
    const json simplified = run_json({"simplify", "--passes", "0", "--", "-x*1"});
    EXPECT_EQ(simplified["nodes"].arr().back()["kind"].str(), "*");
    // The creation order is x, N, 1 and *, so the minus applies to x before the product is formed.
    EXPECT_EQ(simplified["nodes"][1]["kind"].str(), "N");
    const json e = run_json({"enclose", "--x", "1", "2", "--", "-x"});
    EXPECT_EQ(e["lower"].num(), -2.0);
    EXPECT_EQ(e["upper"].num(), -1.0);
    // The lower end takes the upper ends of both variables: -2 - 1 = -3.
    EXPECT_EQ(run_json({"enclose", "--x", "1", "2", "--y", "0", "1", "--", "-x-y"})["lower"].num(), -3.0);
    // The minus binds tighter than the power in this grammar: at 3 the text reads as (-3)^2 = 9
    // and not as -(3^2) = -9. A change of precedence in the parser would show here first.
    EXPECT_EQ(run_json({"eval", "--at", "3", "0", "--", "-x^2"})["value"].num(), 9.0);
    EXPECT_EQ(run_json({"latex", "--file", "m.tex", "--", "-x"})["file"].str(), "m.tex");
    EXPECT_TRUE(fs::exists(dir_ / "m.tex"));

    struct refused_case {
        strings args;
        std::string named;
    };
    // After "--" the next argument is TEXT and nothing may follow it, not even an option, so
    // options have to come first. A "--" with nothing after it counts as no text at all.
    const std::vector<refused_case> refused = {
        {{"enclose", "--x", "1", "2", "--", "-x", "--y", "0", "1"}, "\"--y\" follows it"},
        {{"parse", "x", "--", "-x"}, "TEXT is given twice"},
        {{"eval", "--at", "3", "0", "--"}, "TEXT is required"},
        {{"eval", "--at", "3", "0"}, "TEXT is required"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.named);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    EXPECT_NE(run({"eval", "--help"}).out.find("after \"--\""), std::string::npos);
    EXPECT_NE(run({"--help"}).out.find("quorvane-cli enclose --x 1 2 -- -x"), std::string::npos);
}

TEST_F(cli, InspectionCommandsReadOtherNamesWithAWarning) {
    struct name_case {
        strings args;
        std::string warning;
    };
    // An unknown name does not stop these commands, but what it stands for depends on the command.
    // Evaluation and enclosing read it as y. The derivative takes xx by x as the variable itself,
    // and t by y as a constant. A run refuses such names instead, as RefusedRunWritesNothing
    // shows.
    const std::vector<name_case> cases = {
        {{"eval", "--at", "3", "0", "--", "t^2"}, "\"t\" at column 1 is not a variable (they are x and y): evaluated as y"},
        {{"enclose", "xx", "--x", "0", "1"}, "\"xx\" at column 1 is not a variable (they are x and y): evaluated as y"},
        {{"derive", "x*xx", "--var", "x"}, "\"xx\" at column 3 is not a variable (they are x and y): differentiated as x"},
        {{"derive", "t", "--var", "y"}, "\"t\" at column 1 is not a variable (they are x and y): differentiated as a constant"},
        {{"parse", "X+1"}, "\"X\" at column 1 is not a variable"},
        {{"simplify", "X+1"}, "\"X\" at column 1 is not a variable"},
        {{"latex", "X+1", "--file", "n.tex"}, "\"X\" at column 1 is not a variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("quorvane-cli: warning: TEXT: " + c.warning), std::string::npos) << r.err;
    }
    // Read as before: t is y, which is 0 here.
    EXPECT_EQ(run_json({"eval", "--at", "3", "0", "--", "t^2"})["value"].num(), 0.0);
    // x and y draw no warning.
    EXPECT_TRUE(run({"eval", "x*y", "--at", "1", "2"}).err.empty());
}

TEST_F(cli, ExponentsThatAreNotIntegersAreUsedWithAWarning) {
    struct exponent_case {
        strings args;
        std::string warning;  // empty: none
    };
    // The warning tells a constant exponent that is no integer, which is used as a whole number
    // (0.5 as 0), from one that depends on a variable. The quotient 49/49 must draw no warning
    // although it is computed, and the column counts from 1 at the "^" sign.
    const std::vector<exponent_case> cases = {
        {{"run", "--f1", "x^x", "--x", "1", "2"}, "F1: the exponent after \"^\" at column 2 depends on a variable"},
        {{"run", "--f1", "x^(1/2)", "--x", "1", "2"}, "F1: the exponent after \"^\" at column 2 is 0.5, not an integer; it is used as 0"},
        {{"run", "--f1", "x^(49/49)", "--x", "1", "2"}, ""},
        {{"run", "--dimension", "2", "--f1", "x", "--f2", "y+x^2,5", "--x", "1", "2", "--y", "0", "1", "--precision", "0.2"},
         "F2: the exponent after \"^\" at column 4 is 2.5"},
        {{"eval", "x^(1/2)", "--at", "4", "0"}, "TEXT: the exponent after \"^\" at column 2 is 0.5"},
        {{"enclose", "x^x", "--x", "1", "2"}, "TEXT: the exponent after \"^\" at column 2 depends on a variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // An empty warning asks for silence about exponents alone, so some unrelated message on
        // standard error would not fail the case.
        if (c.warning.empty())
            EXPECT_EQ(r.err.find("exponent"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find("quorvane-cli: warning: " + c.warning), std::string::npos) << r.err;
    }
    // 49/49 is read as 1.
    EXPECT_EQ(run_json({"eval", "x^(49/49)", "--at", "2", "0"})["value"].num(), 2.0);
    // The interval path reads the exponent separately from the point path above, so both are
    // checked: x^1 over [2, 3] has to give the interval back unchanged.
    const json e = run_json({"enclose", "x^(49/49)", "--x", "2", "3"});
    EXPECT_EQ(e["lower"].num(), 2.0);
    EXPECT_EQ(e["upper"].num(), 3.0);
}

TEST_F(cli, CertifiedMethodIsRecordedAndRefusesWhatItCannotProve) {
    // Only a certified run records its method: a classic record is unchanged.
    ASSERT_EQ(run({"run", "--example", "polynome", "--precision", "0.01", "--json", "c.json"}).status, 0);
    // The absent key keeps the records of classic runs as they are, and a reader takes a record
    // without "method" as classic.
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
    // What a classic run accepts with a warning is refused here, since a proof about x^0 would say
    // nothing about the function typed. The last case adds a second --method after the valid one
    // and must be refused by that name too.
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
    // The status tells of the fault, yet the record, the picture and the expression table are all
    // written. The sixth power of 1e60 is 1e360, beyond the largest double of about 1.8e308.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("overflow"), std::string::npos) << r.err;
    const json j = parse_json(read_file(dir_ / "r.json"));
    EXPECT_EQ(j["fault"].str(), "overflow");
    ASSERT_GE(j["paint"].arr().size(), 2u);  // both plots were blanked before the fault
    EXPECT_EQ(j["expression_table"].arr().size(), 2u);
    const QImage up(QString::fromStdString((dir_ / "u.png").string()));
    ASSERT_FALSE(up.isNull());
    // The plot was blanked to white before the fault and no piece was painted, so a point well
    // inside it is white.
    EXPECT_EQ(up.pixelColor(500, 100), QColor(255, 255, 255));
}

TEST_F(cli, OutputsFollowLinksAndLeaveSpecialFilesInPlace) {
    // The link points to a file that does not exist yet. The program must create the target and
    // leave the link, which a write to a temporary name followed by a rename over the link would
    // not do.
    fs::create_symlink("real.json", dir_ / "link.json");
    ASSERT_EQ(run({"run", "--f1", "x", "--x", "0", "1", "--json", "link.json"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(parse_json(read_file(dir_ / "real.json"))["precision"].num(), 0.01);

    // A pipe (like /dev/null or /dev/stdout) is written to, not replaced by a file.
    const fs::path pipe = dir_ / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reading end is opened first and without blocking: opening a FIFO for writing waits until
    // a reader exists, so the program would otherwise hang. Nothing is read until the program has
    // ended, so the record must fit into the pipe's buffer; hence the simple function with few
    // pieces.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(run({"run", "--f1", "x", "--x", "0", "1", "--json", "pipe.json"}).status, 0);
    std::string received;
    char chunk[4096];
    // The program, the one writer, has exited by now, so read() returns what is buffered and then
    // 0 for the end of the data.
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(parse_json(received)["dimension"].num(), 1);
}

TEST_F(cli, PicturesShowWhatWasPainted) {
    // f = x on [0, 1] has degree 1 at once: the whole upper plot is the first grey.
    const result r = run({"run", "--f1", "x", "--x", "0", "1", "--png-upper", "u.png", "--png-lower", "l.png",
                          "--svg-upper", "u.svg", "--size-upper", "300x80", "--json", "r.json", "--bare"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage up(QString::fromStdString((dir_ / "u.png").string()));
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(up.size(), QSize(300, 80));
    // With --bare the picture is the canvas alone, so even the outermost pixels must show degree
    // 1's grey; an edge that was left out through rounding would stay white.
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x) ASSERT_EQ(up.pixelColor(x, y), QColor(210, 210, 210)) << x << "," << y;
    const QImage low(QString::fromStdString((dir_ / "l.png").string()));
    // No size was given for the lower plot, so this is the default of 1145 by 249.
    EXPECT_EQ(low.size(), QSize(1145, 249));
    EXPECT_EQ(low.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(low.pixelColor(1144, 248), QColor(255, 255, 255));

    QSvgRenderer svg(QString::fromStdString((dir_ / "u.svg").string()));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 300, 80));
}

TEST_F(cli, SvgAndPngAgreePixelForPixel) {
    const result r = run({"run", "--example", "polynome", "--precision", "0.01", "--png-upper", "u.png",
                          "--svg-upper", "u.svg", "--json", "r.json", "--bare"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage png = QImage(QString::fromStdString((dir_ / "u.png").string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(1145, 313));

    QSvgRenderer svg(QString::fromStdString((dir_ / "u.svg").string()));
    ASSERT_TRUE(svg.isValid());
    QImage drawn(png.size(), QImage::Format_RGB32);
    // Magenta is no colour of the plots, so a spot that the SVG leaves unpainted counts as a
    // difference instead of blending with a white background.
    drawn.fill(Qt::magenta);
    QPainter painter(&drawn);
    svg.render(&painter);
    // The painter must be finished before the image's pixels are read.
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
        // The ends of the rectangle may come in either order, and the right edge is not painted,
        // hence the -1: ends 10 and 13 cover columns 10 to 12 and give 11. The clamp keeps a box
        // at the border within the 1145 columns, and row 150 lies near the middle of the 313.
        const int x = static_cast<int>((std::min(rect[0], rect[2]) + std::max(rect[0], rect[2]) - 1) / 2);
        EXPECT_EQ(png.pixelColor(std::clamp(x, 0, 1144), 150), QColor(0, 0, 0)) << "rect x " << rect[0];
    }
}

TEST_F(cli, TwoDimensionalExamplesRunEndToEnd) {
    for (const std::string example : {"ribbon", "test"}) {
        SCOPED_TRACE(example);
        // Each example writes into its own folder, so the file checks below cannot pass on files
        // of the example before.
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
        // c[1] is the y interval, so this asks whether the box meets y = 0. For this function the
        // determinant of the Jacobian is sin(y), which is zero there, so the map is not one-to-one
        // around that line and its boxes cannot be decided.
        if (c[1][0] <= 0 && 0 <= c[1][1]) on_fold = true;
    }
    EXPECT_TRUE(on_fold);
    EXPECT_TRUE(fs::exists(dir_ / "tex" / "df2-dx2.tex"));
    EXPECT_FALSE(QImage(QString::fromStdString((dir_ / "robot.png").string())).isNull());
}

// ---------------------------------------------------------------- the final paving

namespace {

// A CSV table as rows of cells; commas never appear inside the writer's cells.
std::vector<strings> parse_csv(const std::string& text) {
    // Each row keeps its empty cells, also one at the end: the last cell is added after the loop,
    // so "1,," gives three cells. That matters because the degree columns are empty for pieces
    // without a degree.
    std::vector<strings> rows;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        strings cells;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            cells.push_back(line.substr(from, comma - from));
        cells.push_back(line.substr(from));
        rows.push_back(cells);
    }
    return rows;
}

// One entry of the final paving, in the same form whether it came from the result file or was
// rebuilt from the paint log, so that both can be compared. A degree of -1 means that none was
// given.
struct piece {
    std::vector<std::vector<double>> b;  // [[x lo, x hi]] or [[x lo, x hi], [y lo, y hi]]
    std::string cls;
    int degree = -1;
};

// The length in one dimension and the area in two, as the product over however many axes the box
// has.
double measure(const piece& p) {
    double m = 1;
    for (const auto& c : p.b) m *= c[1] - c[0];
    return m;
}

// The pieces tile the domain: inside it, no two overlapping (sorted and abutting
// in one dimension; every pair, bucketed along x, in two), measures adding up.
void expect_tiling(const std::vector<piece>& pieces, const std::vector<std::vector<double>>& domain) {
    // Stops here on an empty list, because the code below takes the first and last piece.
    ASSERT_FALSE(pieces.empty());
    double domain_measure = 1, total = 0;
    for (const auto& c : domain) domain_measure *= c[1] - c[0];
    for (const piece& p : pieces) {
        ASSERT_EQ(p.b.size(), domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) {
            EXPECT_GE(p.b[i][0], domain[i][0]);
            EXPECT_LE(p.b[i][1], domain[i][1]);
            // Strict, so a piece without width is an error: it would add nothing to the total and
            // overlap nothing, and so slip through the other checks.
            EXPECT_LT(p.b[i][0], p.b[i][1]);
        }
        total += measure(p);
    }
    // If the measures add up to the domain's and no two pieces overlap, there is no gap either.
    // The tolerance is relative because thousands of rounded products are summed.
    EXPECT_NEAR(total, domain_measure, 1e-9 * domain_measure);
    std::vector<const piece*> sorted;
    for (const piece& p : pieces) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(), [](const piece* a, const piece* b) { return a->b[0][0] < b->b[0][0]; });
    if (domain.size() == 1) {
        EXPECT_EQ(sorted.front()->b[0][0], domain[0][0]);
        EXPECT_EQ(sorted.back()->b[0][1], domain[0][1]);
        // Exact equality is right here: neighbours come from the same cut, so they must share the
        // same double. A gap of one rounding step would fail.
        for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_EQ(sorted[i]->b[0][0], sorted[i - 1]->b[0][1]);
        return;
    }
    // Two dimensions: a piece can only overlap those that start before it ends along x.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const piece& a = *sorted[i];
        // The list is sorted by lower x, so once a piece starts at or beyond the right end of a,
        // all later ones do too and the scan can stop. This spares comparing each piece with all
        // the others.
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->b[0][0] < a.b[0][1]; ++j) {
            const piece& b = *sorted[j];
            // Both comparisons are strict, so boxes that merely share an edge do not count as
            // overlapping.
            const bool overlap = b.b[1][0] < a.b[1][1] && a.b[1][0] < b.b[1][1];
            ASSERT_FALSE(overlap) << "pieces at x " << a.b[0][0] << " and " << b.b[0][0];
        }
    }
}

std::vector<piece> pieces_of(const json& result) {
    std::vector<piece> out;
    for (const json& p : result["pieces"].arr()) {
        piece q{box_of(p["box"]), p["class"].str(), -1};
        // Pieces without a "degree" key keep -1, which the CSV comparison later turns into an
        // empty cell.
        if (p.has("degree")) q.degree = static_cast<int>(p["degree"].num());
        out.push_back(q);
    }
    return out;
}

}  // namespace

TEST_F(cli, ResultListsEveryFinalPieceOnceAndAgreesWithThePaintLog) {
    struct case_ {
        std::string example;
        std::string precision;
    };
    const std::vector<case_> cases = {
        {"mfunction", "0.05"}, {"polynome", "0.02"}, {"ribbon", "0.1"}, {"test", "0.2"}, {"robot", "0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const result r = run({"run", "--example", c.example, "--precision", c.precision, "--out", "tex", "--json",
                              "log.json", "--result", "r.json"});
        // The same run is then repeated for the CSV, as a result file has one format per run. Both
        // use the default seed, so the pieces and their order must be the same.
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(run({"run", "--example", c.example, "--precision", c.precision, "--out", "tex", "--result", "r.csv"})
                      .status,
                  0);
        const json log = parse_json(read_file(dir_ / "log.json"));
        const json res = parse_json(read_file(dir_ / "r.json"));
        const int dim = static_cast<int>(log["dimension"].num());
        const auto& settings = log["settings"];
        // The domain is taken from the upper plot's settings in the log, so the result file is
        // checked against a second source and not against itself.
        std::vector<std::vector<double>> domain = {{settings["upper_x_min"].num(), settings["upper_x_max"].num()}};
        if (dim == 2) domain.push_back({settings["upper_y_min"].num(), settings["upper_y_max"].num()});

        EXPECT_EQ(res.keys(), (strings{"format", "version", "settings", "status", "fault", "summary", "pieces"}));
        EXPECT_EQ(res["settings"]["dimension"].num(), dim);
        EXPECT_EQ(res["settings"]["precision"].num(), std::stod(c.precision));
        EXPECT_EQ(res["settings"]["seed"].num(), 1);
        EXPECT_EQ(res["settings"]["functions"][0].str(), log["expression_table"][0]["text"].str());
        EXPECT_EQ(res["settings"]["functions"].arr().size(), static_cast<std::size_t>(dim));
        EXPECT_EQ(box_of(res["settings"]["domain"]), domain);
        EXPECT_EQ(res["status"].str(), "complete");

        const std::vector<piece> pieces = pieces_of(res);
        expect_tiling(pieces, domain);

        // Degrees agree with the paint log: the grey paints of the upper plot, in
        // order, are the pieces of class degree (one dimension: their x interval
        // under the painted strip); the black paints are the undecided pieces.
        std::vector<piece> greys, blacks;
        const auto& paint = log["paint"].arr();
        for (const json& p : paint) {
            if (p["plot"].str() != "upper") continue;
            auto b = box_of(p["box"]);
            // In one dimension the painted box has a y extent that only gives the strip its
            // height; it is dropped so that the box compares with the x interval of the piece.
            if (dim == 1) b.resize(1);
            if (p.has("degree")) greys.push_back({b, "degree", static_cast<int>(p["degree"].num())});
            if (numbers(p["rgb"]) == std::vector<double>{0, 0, 0}) blacks.push_back({b, "undecided", -1});
        }
        std::vector<piece> degree_pieces, undecided;
        std::map<std::string, std::size_t> count;
        for (const piece& p : pieces) {
            ++count[p.cls];
            if (p.cls == "degree") degree_pieces.push_back(p);
            if (p.cls == "undecided") undecided.push_back(p);
        }
        // The sizes are compared with ASSERT because the loop indexes both lists together.
        ASSERT_EQ(degree_pieces.size(), greys.size());
        for (std::size_t i = 0; i < greys.size(); ++i) {
            EXPECT_EQ(degree_pieces[i].b, greys[i].b) << i;
            EXPECT_EQ(degree_pieces[i].degree, greys[i].degree) << i;
        }
        ASSERT_EQ(undecided.size(), blacks.size());
        for (std::size_t i = 0; i < blacks.size(); ++i) EXPECT_EQ(undecided[i].b, blacks[i].b) << i;
        // Each small box contributes one piece that is neither "degree" nor "no_image", so these
        // two classes make up all the others. With 50 pieces and 12 small boxes, 38 must have one
        // of the two.
        EXPECT_EQ(count["degree"] + count["no_image"], pieces.size() - log["small_boxes"].arr().size());
        EXPECT_EQ(count["not_reached"], 0u);

        // The summary: per class and per degree, adding up to the domain's measure.
        const json& sum = res["summary"];
        EXPECT_EQ(sum["measure"].str(), dim == 2 ? "area" : "length");
        double by_class = 0;
        for (const auto& [name, total] : sum["by_class"].obj()) {
            by_class += total["measure"].num();
            // The pieces were counted from the list itself, so a summary that counts a class
            // differently from the list fails here.
            EXPECT_EQ(total["pieces"].num(), static_cast<double>(count[name])) << name;
        }
        EXPECT_NEAR(by_class, sum["domain"].num(), 1e-9 * sum["domain"].num());
        double by_degree = 0;
        for (const json& d : sum["by_degree"].arr()) by_degree += d["measure"].num();
        // Pieces without an image are part of the totals by degree, so the sum has to cover both
        // classes, not just "degree".
        EXPECT_NEAR(by_degree, sum["by_class"]["degree"]["measure"].num() + sum["by_class"]["no_image"]["measure"].num(),
                    1e-9 * sum["domain"].num());
        // The CLI prints it.
        EXPECT_NE(r.out.find(dim == 2 ? "area by class (domain " : "length by class (domain "), std::string::npos)
            << r.out;

        // The CSV holds the same pieces in the same order.
        const auto rows = parse_csv(read_file(dir_ / "r.csv"));
        ASSERT_EQ(rows.size(), pieces.size() + 1);
        EXPECT_EQ(rows[0], dim == 2 ? (strings{"x_lower", "x_upper", "y_lower", "y_upper", "class", "degree",
                                               "degree_min", "degree_max"})
                                    : (strings{"x_lower", "x_upper", "class", "degree", "degree_min", "degree_max"}));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const strings& row = rows[i + 1];
            ASSERT_EQ(row.size(), rows[0].size()) << i;
            const std::size_t k = 2 * static_cast<std::size_t>(dim);
            // Bound column j belongs to axis j/2 and end j%2: column 3 is the upper y. The values
            // are compared exactly, since both files must print text that reads back as the same
            // double.
            for (std::size_t j = 0; j < k; ++j) EXPECT_EQ(std::stod(row[j]), pieces[i].b[j / 2][j % 2]);
            EXPECT_EQ(row[k], pieces[i].cls);
            EXPECT_EQ(row[k + 1], pieces[i].degree >= 0 ? std::to_string(pieces[i].degree) : "");
        }
    }
}

TEST_F(cli, FaultingRunListsWhatItDidNotReach) {
    struct case_ {
        strings args;
        bool some_final;  // did pieces become final before the fault?
    };
    const std::vector<case_> cases = {
        // ln over a piece whose upper bound is exactly 0 divides by zero, once the pieces are narrow.
        {{"--f1", "ln(x)", "--x", "-1", "15"}, true},
        // exp(x)^6 overflows at the very first evaluation: the whole domain is not reached.
        {{"--f1", "exp(x)^6", "--x", "200", "201"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        strings args = {"run", "--result", "r.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result r = run(args);
        EXPECT_EQ(r.status, 3) << r.err;
        const json res = parse_json(read_file(dir_ / "r.json"));
        EXPECT_EQ(res["status"].str(), "fault");
        EXPECT_TRUE(res["fault"].is_string());
        const std::vector<piece> pieces = pieces_of(res);
        // Each case lists the function first and then --x with its bounds, so entries 3 and 4 are
        // the ends of the domain.
        const double lo = std::stod(c.args[3]), hi = std::stod(c.args[4]);
        // Even a run cut off by a fault must account for the whole domain: what it did not get to
        // is listed as pieces of class not_reached, so the tiling has no gaps.
        expect_tiling(pieces, {{lo, hi}});
        const auto not_reached = std::count_if(pieces.begin(), pieces.end(), [](const piece& p) { return p.cls == "not_reached"; });
        EXPECT_GT(not_reached, 0);
        // If some pieces were final before the fault, the unreached ones are fewer than all; if
        // the first evaluation faults, they are all there is.
        EXPECT_EQ(static_cast<std::size_t>(not_reached) < pieces.size(), c.some_final);
        EXPECT_GT(res["summary"]["by_class"]["not_reached"]["measure"].num(), 0);
        EXPECT_NE(r.out.find("not_reached"), std::string::npos) << r.out;
    }
}

TEST_F(cli, VersionIsPrintedByTheProgram) {
    const result r = run({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The prefix with its blank is 13 characters long, the offset at which the number is taken
    // from the first line below.
    ASSERT_EQ(r.out.rfind("quorvane-cli ", 0), 0u) << r.out;
    // A dotted number such as 0.1 or 1.2.3.
    const std::string number = r.out.substr(13, r.out.find('\n') - 13);
    // Emptiness is checked first, as the checks that follow would otherwise say nothing about an
    // empty number.
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(number.front())));
    // The result file names the same version.
    ASSERT_EQ(run({"run", "--f1", "x", "--x", "0", "1", "--result", "r.json"}).status, 0);
    EXPECT_EQ(parse_json(read_file(dir_ / "r.json"))["version"].str(), number);
}

// ---------------------------------------------------------------- figures

namespace {

// One common format makes pixel() comparable between files, whatever depth or palette each PNG was
// stored with. A file that cannot be read gives a null image of size 0 by 0.
QImage load_png(const fs::path& p) {
    return QImage(QString::fromStdString(p.string())).convertToFormat(QImage::Format_RGB32);
}

// An SVG drawn on white, without its text (drawing text needs a GUI application).
QImage render_svg_without_text(const std::string& svg, QSize size) {
    // Each text element is cut from its opening tag to the end of its closing one; the 7 is the
    // length of "</text>". This assumes that each opened text is closed, which holds for the
    // figures' own output.
    std::string shapes = svg;
    for (std::size_t at; (at = shapes.find("<text")) != std::string::npos;)
        shapes.erase(at, shapes.find("</text>", at) + 7 - at);
    QSvgRenderer renderer(QByteArray::fromStdString(shapes));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A null image tells the caller that the SVG was invalid, instead of a white picture that
    // might pass for an empty plot.
    if (!renderer.isValid()) return QImage();
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Pixels of `part` that differ from `whole` at offset (x, y).
int differing_pixels(const QImage& whole, const QImage& part, int x, int y) {
    // The caller must make sure that the part lies within the whole at that offset, as no bound is
    // checked here.
    int n = 0;
    for (int j = 0; j < part.height(); ++j)
        for (int i = 0; i < part.width(); ++i)
            if (whole.pixel(x + i, y + j) != part.pixel(i, j)) ++n;
    return n;
}

}  // namespace

TEST_F(cli, FiguresFrameTheBareCanvasWithAxesLegendAndSettings) {
    const strings common = {"run", "--example", "polynome", "--precision", "0.01", "--out", "tex", "--trace",
                            "--size-upper", "600x120", "--size-lower", "600x150"};
    auto with = [&](strings more) {
        strings args = common;
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };
    // This run draws the canvas alone, as the reference for the figure; both use the same options
    // and seed, so the plots inside are the same.
    ASSERT_EQ(with({"--bare", "--png-upper", "bare.png", "--svg-upper", "bare.svg", "--png-lower", "bare-low.png"})
                  .status,
              0);
    const result r = with({"--png-upper", "fig.png", "--svg-upper", "fig.svg", "--png-lower", "fig-low.png",
                           "--svg-lower", "fig-low.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // The bare picture is the canvas alone; the figure holds it, pixel for pixel,
    // where its SVG places it, with room around it for the axes and the text.
    const QImage bare = load_png(dir_ / "bare.png");
    const QImage fig = load_png(dir_ / "fig.png");
    // The sizes are asserted before any pixel is compared, since the comparison below needs the
    // figure to be larger than the canvas.
    ASSERT_EQ(bare.size(), QSize(600, 120));
    ASSERT_GT(fig.width(), bare.width());
    ASSERT_GT(fig.height(), bare.height() + 40);
    const std::string svg = read_file(dir_ / "fig.svg");
    int left = -1, top = -1;
    const std::size_t at = svg.find("translate(");
    ASSERT_NE(at, std::string::npos);
    // The first translate in the SVG gives the canvas's corner. Taking it from there and not as a
    // constant lets the margins change without touching the test, and ties the PNG to the SVG's
    // layout.
    ASSERT_EQ(std::sscanf(svg.c_str() + at, "translate(%d %d)", &left, &top), 2);
    EXPECT_EQ(differing_pixels(fig, bare, left, top), 0);
    // The axes: a black line just left of and just under the canvas.
    EXPECT_EQ(fig.pixelColor(left - 1, top + 60), QColor(0, 0, 0));
    // The canvas has 120 rows, 0 to 119, so row top + 120 is the first one below it, where the x
    // axis runs.
    EXPECT_EQ(fig.pixelColor(left + 300, top + 120), QColor(0, 0, 0));

    // The SVG draws the same canvas (merged into rectangles of one colour).
    QSvgRenderer check(QByteArray::fromStdString(svg));
    ASSERT_TRUE(check.isValid());
    const QImage drawn = render_svg_without_text(svg, fig.size());
    ASSERT_FALSE(drawn.isNull());
    // The text is left out before drawing, and the canvas holds none, so the part compared here is
    // not affected.
    EXPECT_EQ(differing_pixels(drawn, bare, left, top), 0);

    // Tick labels, the legend of the degrees that occur, the settings.
    for (const char* text : {">-2</text>", ">0</text>", ">2</text>", ">degree 1</text>", ">degree 3</text>",
                             ">enclosed at the precision</text>", ">undecided</text>", "f(x) = x*(x-1)*(x+1)",
                             "domain [-2, 2], precision 0.01, seed 1, dimension 1"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    // The cubic takes a value once or three times except at its two turning values, so no piece
    // has degree 2, and the legend must list only what occurs.
    for (const char* absent : {">degree 2</text>", ">no image", ">not reached"}) EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
    // The lower plot: its own axes (f from -6 to 6) and the readout's markers.
    const std::string low = read_file(dir_ / "fig-low.svg");
    for (const char* text : {">-5</text>", ">5</text>", ">f(x)</text>", ">f(x) at points of the domain</text>"})
        EXPECT_NE(low.find(text), std::string::npos) << text;
    const QImage bare_low = load_png(dir_ / "bare-low.png");
    EXPECT_EQ(bare_low.size(), QSize(600, 150));
}

TEST_F(cli, FigureSvgStaysSmallWhateverThePieces) {
    // Thousands of small boxes in a few bands: the bare SVG has a rectangle per
    // paint, the figure one per run of equal pixels.
    const result r = run({"run", "--example", "robot", "--precision", "0.05", "--out", "tex", "--svg-upper",
                          "fig.svg", "--result", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run({"run", "--example", "robot", "--precision", "0.05", "--out", "tex", "--svg-upper", "bare.svg",
                   "--bare"})
                  .status,
              0);
    const auto figure = fs::file_size(dir_ / "fig.svg");
    const auto bare = fs::file_size(dir_ / "bare.svg");
    // This and the size of the bare file make sure the run is large enough for the comparison to
    // mean something; with few pieces the figure would be small in any case.
    EXPECT_GT(parse_json(read_file(dir_ / "r.json"))["pieces"].arr().size(), 10000u);
    EXPECT_GT(bare, 1000000u);
    EXPECT_LT(figure, 100000u);
}

TEST_F(cli, CertificatesOfACertifiedRunCheckAndATamperedOneFails) {
    // Only a certified run makes claims.
    const result classic = run({"run", "--example", "polynome", "--out", "tex", "--certificates", "c.jsonl"});
    // Refused as a usage error before anything is written, since a classic run has no proofs to
    // record.
    EXPECT_EQ(classic.status, 2);
    EXPECT_NE(classic.err.find("--certificates: only a certified run"), std::string::npos) << classic.err;
    EXPECT_FALSE(fs::exists(dir_ / "c.jsonl"));

    ASSERT_EQ(run({"run", "--example", "polynome", "--method", "certified", "--out", "tex", "--certificates",
                   "c.jsonl"})
                  .status,
              0);
    const std::string text = read_file(dir_ / "c.jsonl");
    // The first line is a JSON document of its own that describes the run; the lines after it each
    // hold a claim or an exclusion.
    const json first = parse_json(text.substr(0, text.find('\n')));
    EXPECT_EQ(first["format"].str(), "quorvane certificates");
    EXPECT_EQ(first["functions"][0].str(), "x*(x-1)*(x+1)");
    EXPECT_EQ(first["method"].str(), "certified");
    EXPECT_EQ(first["status"].str(), "complete");
    EXPECT_EQ(first["precision"].num(), 0.001);
    const auto claims = static_cast<std::size_t>(first["claims"].num());
    // Besides the claims, the exclusions they build on, each on a line of its own.
    std::size_t claim_lines = 0;
    // Walks from line start to line start. The 13 is the length of the opening text {"exclusion":,
    // and compare() gives nonzero for any line that does not begin with it, so each such line
    // counts as one claim.
    for (std::size_t start = text.find('\n') + 1; start < text.size(); start = text.find('\n', start) + 1)
        claim_lines += text.compare(start, 13, "{\"exclusion\":") != 0;
    EXPECT_EQ(claim_lines, claims);

    result r = run({"check", "c.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "checked " + std::to_string(claims) + " claims, failed 0\n");

    // One degree changed: that line fails, exit 1.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Starts from the middle of the file, so that the reported line number means something, and
    // moves on to a claim if an exclusion stands there: an exclusion has no degree to change.
    std::size_t at = lines.size() / 2;
    while (lines[at].rfind("{\"exclusion\":", 0) == 0) ++at;
    const std::size_t degree = lines[at].find("\"degree\":") + 9;
    // The offset 9 is the length of "degree": with its quotes and colon. A 1 becomes 2 and any
    // other digit becomes 1, so the line always changes and stays valid JSON.
    lines[at][degree] = lines[at][degree] == '1' ? '2' : '1';
    std::string tampered;
    for (const std::string& l : lines) tampered += l + "\n";
    {
        // The inner braces close the file before the program reads it; without them part of the
        // text could still sit in the stream's buffer.
        std::ofstream out(dir_ / "t.jsonl", std::ios::binary);
        out << tampered;
    }
    r = run({"check", "t.jsonl"});
    // Status 1 means that the file was read and a claim failed, in contrast to 2 for a file that
    // cannot be read at all. Lines are counted from 1, hence at + 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("line " + std::to_string(at + 1) + ": the degree is"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed 1\n"), std::string::npos) << r.out;

    // Cut short: unreadable, exit 2, the file and the line named.
    {
        std::ofstream out(dir_ / "cut.jsonl", std::ios::binary);
        // Cutting ten bytes removes the last newline and the end of the last claim, so that line
        // is no longer valid JSON. Its number equals the count of newlines in the whole file.
        out << text.substr(0, text.size() - 10);
    }
    r = run({"check", "cut.jsonl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"cut.jsonl\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(std::count(text.begin(), text.end(), '\n')) + ":"),
              std::string::npos)
        << r.err;
    r = run({"check", "missing.jsonl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read \"missing.jsonl\""), std::string::npos) << r.err;

    // A run stopped at its budget writes the claims it made and says so.
    r = run({"run", "--example", "robot", "--method", "certified", "--precision", "0.05", "--max-pieces", "300",
             "--out", "tex", "--certificates", "s.jsonl"});
    ASSERT_EQ(r.status, 4) << r.err;
    const std::string stopped = read_file(dir_ / "s.jsonl");
    // The header records that the run was stopped. The claims made until then are complete in
    // themselves, so the check below succeeds with status 0, but it says that the run did not
    // finish so that nobody takes them for the whole domain.
    EXPECT_EQ(parse_json(stopped.substr(0, stopped.find('\n')))["status"].str(), "stopped");
    r = run({"check", "s.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the run did not complete (stopped)"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- the image side

namespace {

// The arm's two configurations of the end point of (x0, y0), in [0, 2 pi) for x.
std::vector<std::array<double, 2>> arm_configurations(double x0, double y0) {
    // An arm with two equal links reaches a point with its elbow on either side: (x, y) and (x +
    // y, -y) give the same sums of cosines and sines, just in the other order. For (0.5, 1.2) the
    // second one is (1.7, -1.2).
    const double two_pi = 2 * std::acos(-1.0);
    double x1 = std::fmod(x0 + y0, two_pi);
    // fmod keeps the sign of its first argument, so a negative angle needs one full turn added to
    // land in [0, 2 pi).
    if (x1 < 0) x1 += two_pi;
    return {{x0, y0}, {x1, -y0}};
}

// Tells whether the box of a solution contains a point, with some slack on each side because the
// expected point is itself computed with rounding and the boxes can be very narrow.
bool holds(const json& b, double x, double y, double slack) {
    const auto c = box_of(b);
    return c[0][0] - slack <= x && x <= c[0][1] + slack && c[1][0] - slack <= y && y <= c[1][1] + slack;
}

// The upper x bound is written with a comma and the y bounds with a point, so the commands using
// it read both forms.
const strings arm = {"--dimension", "2", "--f1", "cos(x)+cos(x+y)", "--f2", "sin(x)+sin(x+y)", "--x", "0", "3,14",
                     "--y", "-3.14", "3.14"};

}  // namespace

TEST_F(cli, PreimagesOfAValueListTheArmsConfigurations) {
    // Both configurations inside the domain, then one outside (x0 + y0 > 3.14).
    for (const auto& [x0, y0, count] : {std::tuple{0.5, 1.2, 2}, std::tuple{2.5, 1.0, 1}}) {
        // The value is made from a known configuration, so the right answer is known without
        // solving anything: (2.5, 1.0) has its partner at x = 3.5, outside the domain, which
        // leaves one.
        const double a = std::cos(x0) + std::cos(x0 + y0), b = std::sin(x0) + std::sin(x0 + y0);
        // Printed in the shortest form that reads back as the same double, so the program solves
        // for exactly the value computed here and the echo can be compared with ==.
        strings args = {"preimages", "--at", quorvane::shortest_number(a), quorvane::shortest_number(b)};
        args.insert(args.end(), arm.begin(), arm.end());
        const json j = run_json(args);
        EXPECT_EQ(j.keys(), (strings{"value", "proved", "count", "solutions", "unresolved"}));
        EXPECT_EQ(numbers(j["value"]), (std::vector<double>{a, b}));
        ASSERT_TRUE(j["proved"].boolean());
        EXPECT_EQ(j["count"].num(), count);
        ASSERT_EQ(j["solutions"].arr().size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(j["unresolved"].arr().empty());
        const auto configurations = arm_configurations(x0, y0);
        for (int k = 0; k < count; ++k) {
            const auto& [x, y] = configurations[static_cast<std::size_t>(k)];
            int found = 0;
            for (const json& s : j["solutions"].arr()) {
                EXPECT_TRUE(s["unique"].boolean());
                found += holds(s["box"], x, y, 1e-12) ? 1 : 0;
            }
            // Exactly one box must hold each configuration: zero would mean a lost solution, two
            // the same one reported twice.
            EXPECT_EQ(found, 1) << "configuration (" << x << ", " << y << ")";
        }
    }
    // A value on the image of the boundary x = 0: (x, y) = (0, pi/2) gives (1, 1).
    strings args = {"preimages", "--at", "1", "1"};
    args.insert(args.end(), arm.begin(), arm.end());
    // A solution on the edge of the domain cannot be counted with proof, so the command still ends
    // normally but gives a null count and the boxes it could not settle, instead of a guess.
    const json edge = run_json(args);
    EXPECT_FALSE(edge["proved"].boolean());
    EXPECT_TRUE(edge["count"].is_null());
    EXPECT_FALSE(edge["unresolved"].arr().empty());
}

TEST_F(cli, PreimagesInOneDimensionAndFromAFile) {
    const strings cubic = {"preimages", "--dimension", "1", "--f1", "x*(x-1)*(x+1)", "--x", "-2", "2"};
    strings args = cubic;
    args.insert(args.end(), {"--at", "0"});
    const json j = run_json(args);
    EXPECT_EQ(numbers(j["value"]), (std::vector<double>{0}));
    // The three solutions are -1, 0 and 1, all inside [-2, 2].
    EXPECT_EQ(j["count"].num(), 3);
    for (const json& s : j["solutions"].arr()) EXPECT_EQ(s["box"].arr().size(), 1u);
    // One document a line, in order, to --json; a comma separates components.
    std::ofstream(dir_ / "values.txt") << "0\n6.5\n-0.25\n\n";
    // The file's last line is empty and is accepted there, while an empty line between values is
    // refused in the next test.
    args = cubic;
    args.insert(args.end(), {"--at-file", "values.txt", "--json", "out.jsonl"});
    const result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    std::stringstream lines(read_file(dir_ / "out.jsonl"));
    std::vector<double> counts;
    for (std::string line; std::getline(lines, line);) counts.push_back(parse_json(line)["count"].num());
    // At x = 2 the cubic reaches 6, so 6.5 has no solution in the domain; -0.25 lies between the
    // turning values of about -0.385 and 0.385, so it has three.
    EXPECT_EQ(counts, (std::vector<double>{3, 0, 3}));
    std::ofstream(dir_ / "pairs.txt") << "0.1,0.2\n1.5,-0.5\n";
    args = {"preimages", "--at-file", "pairs.txt"};
    args.insert(args.end(), arm.begin(), arm.end());
    const result pairs = run(args);
    ASSERT_EQ(pairs.status, 0) << pairs.err;
    // One document a line on standard output, so the newlines count the answers: two values, two
    // lines.
    EXPECT_EQ(std::count(pairs.out.begin(), pairs.out.end(), '\n'), 2);
}

TEST_F(cli, PreimagesRefusesWhatRunRefusesNamingTheField) {
    std::ofstream(dir_ / "bad.txt") << "0.1,0.2\n0.3;0.4\n";
    std::ofstream(dir_ / "short.txt") << "0.1\n";
    std::ofstream(dir_ / "gap.txt") << "0.1,0.2\n\n0.3,0.4\n";
    struct refused_case {
        strings args;
        std::string message;
    };
    // The fields of the function and the domain are refused in the words that run uses. The cases
    // with --at and --at-file add the wrong number of components, a number beyond the range of a
    // double, a bad separator, a gap, and no value at all; errors in a file name the line, counted
    // from 1.
    const std::vector<refused_case> cases = {
        {{"--dimension", "1", "--f1", "x*a", "--x", "0", "1", "--at", "0"}, "F1: unknown name \"a\" at column 3"},
        {{"--dimension", "1", "--f1", "x^0,5", "--x", "0", "1", "--at", "0"}, "F1: the exponent of \"^\" at column 2"},
        {{"--dimension", "1", "--f1", "x", "--x", "1", "1", "--at", "0"}, "x upper bound"},
        {{"--dimension", "1", "--f1", "x", "--x", "0", "abc", "--at", "0"}, "x upper bound"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y", "--x", "0", "1", "--y", "0", "1", "--at", "0"},
         "--at: expected two components"},
        {{"--dimension", "1", "--f1", "x", "--x", "0", "1", "--at", "1e999"}, "--at: \"1e999\" is not a finite number"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y", "--x", "0", "1", "--y", "0", "1", "--at-file", "bad.txt"},
         "--at-file: line 2"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y", "--x", "0", "1", "--y", "0", "1", "--at-file", "short.txt"},
         "--at-file: line 1: expected two components"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y", "--x", "0", "1", "--y", "0", "1", "--at", "0", "0", "0"},
         "--at: expected two components (V1 V2), got 3"},
        {{"--dimension", "2", "--f1", "x", "--f2", "y", "--x", "0", "1", "--y", "0", "1", "--at-file", "gap.txt"},
         "--at-file: line 2 is empty"},
        {{"--dimension", "2", "--f1", "x", "--x", "0", "1", "--y", "0", "1", "--at", "0", "0"}, "--f2"},
        {{"--dimension", "1", "--f1", "x", "--x", "0", "1"}, "--at"},
        {{"--dimension", "1", "--f1", "x", "--x", "0", "1", "--at-file", "none.txt"}, "--at-file: cannot read"},
    };
    for (const auto& c : cases) {
        strings args = {"preimages", "--json", "out.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result r = run(args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        // An output file was asked for in each case, so its absence shows that the input is
        // checked in full before the output is opened.
        EXPECT_FALSE(fs::exists(dir_ / "out.json")) << c.message;
    }
}

TEST_F(cli, ImageMapInTheResultAndTheSummary) {
    // A certified run draws it by default; the areas by count add up to the region's.
    const result r = run({"run", "--example", "robot", "--precision", "0.1", "--method", "certified", "--out", "tex",
                          "--result", "r.json", "--png-lower", "low.png", "--json", "run.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("image of f (proved), region"), std::string::npos) << r.out;
    const json record = parse_json(read_file(dir_ / "r.json"));
    const json& image = record["image"];
    EXPECT_TRUE(image["proved"].boolean());
    EXPECT_TRUE(image["complete"].boolean());
    const auto region = box_of(image["region"]);
    // The region's area is worked out from its box, independently of the area that the program
    // reports for it.
    const double area = (region[0][1] - region[0][0]) * (region[1][1] - region[1][0]);
    EXPECT_NEAR(image["area"]["region"].num(), area, 1e-12 * area);
    double sum = 0;
    for (const auto& [key, value] : image["area"].obj())
        if (key != "region") sum += value.num();
    EXPECT_NEAR(sum, area, 1e-9 * area);
    for (const char* count : {"0", "1", "2", "unknown"}) EXPECT_GT(image["area"][count].num(), 0) << count;
    std::set<double> counts;
    for (const json& b : image["boxes"].arr()) counts.insert(b["preimages"].num());
    // The arm has at most two configurations for a point in general, so 0, 1 and 2 are the counts
    // expected. What is not decided appears as "unknown" in the areas, not as a box with a count.
    EXPECT_EQ(counts, (std::set<double>{0, 1, 2}));
    // The run's own record is the domain's: no image map in its paint log.
    const json run_record = parse_json(read_file(dir_ / "run.json"));
    for (const json& p : run_record["paint"].arr()) {
        if (p["plot"].str() == "lower") {
            // White is the blanking of the plot, so the image map shows up in the picture and in
            // the result file but leaves no paint in the run's record.
            EXPECT_EQ(numbers(p["rgb"]), (std::vector<double>{255, 255, 255}));
        }
    }
    // A classic run has none unless asked, and then not proved.
    ASSERT_EQ(run({"run", "--example", "polynome", "--precision", "0.01", "--result", "c.json"}).status, 0);
    EXPECT_FALSE(parse_json(read_file(dir_ / "c.json")).has("image"));
    const result classic = run({"run", "--example", "polynome", "--precision", "0.01", "--image-map", "--result",
                                "m.json"});
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_NE(classic.out.find("image of f (classic arithmetic, not proved)"), std::string::npos) << classic.out;
    // This copy of the "image" value shares ownership of its content, so it stays valid after the
    // temporary document it was taken from is gone.
    const json m = parse_json(read_file(dir_ / "m.json"))["image"];
    EXPECT_FALSE(m["proved"].boolean());
    EXPECT_EQ(m["measure"].str(), "length");
    EXPECT_EQ(box_of(m["region"]).size(), 1u);
    // --image-precision without an image map is refused.
    const result refused = run({"run", "--example", "polynome", "--image-precision", "0.1"});
    EXPECT_EQ(refused.status, 2);
    // An option that would have no effect is refused by name: a classic run draws no image map
    // unless told to.
    EXPECT_NE(refused.err.find("--image-precision"), std::string::npos) << refused.err;
}

TEST_F(cli, CertifiedEnclosuresHoldTheHardestArguments) {
    // cos at the double nearest a multiple of pi/2 is -4.68716592425462761...e-19.
    json j = run_json({"enclose", "--method", "certified", "--x", "0", "0", "cos(6381956970095103*2^797)"});
    ASSERT_EQ(j["enclosure"].arr().size(), 2u);
    // The two checks bracket the exact value from both sides within its last digits, so the
    // enclosure has to hold it. A cosine computed from a rounded reduction by pi/2 would miss a
    // result this close to zero altogether.
    EXPECT_LE(j["enclosure"][0].num(), -4.6871659242546277e-19);
    EXPECT_GE(j["enclosure"][1].num(), -4.6871659242546276e-19);
    // Even the upper end is below zero, so the enclosure is tight enough to settle the sign of a
    // number of size 1e-19.
    EXPECT_LT(j["enclosure"][1].num(), 0);
    EXPECT_TRUE(j["defined"].boolean());
    // sin(139755218526789) = -7.16703280049355...e-15 (the integer lies near a multiple of pi).
    j = run_json({"eval", "--method", "certified", "--at", "139755218526789", "0", "sin(x)"});
    EXPECT_LE(j["enclosure"][0].num(), -7.1670328004935581e-15);
    EXPECT_GE(j["enclosure"][1].num(), -7.1670328004935570e-15);
    // Bounds are the reals their text denotes: 0,1 is not a double.
    j = run_json({"enclose", "--method", "certified", "--x", "0,1", "0,1", "x"});
    // The double written 0.1 lies slightly above one tenth, so the enclosure of the real number
    // runs from the double just below it to that double, even though the same text was given for
    // both bounds.
    EXPECT_EQ(j["enclosure"][0].num(), 0.09999999999999999);
    EXPECT_EQ(j["enclosure"][1].num(), 0.1);
    // Undefined on part of the box; what the certified method cannot read is refused.
    j = run_json({"enclose", "--method", "certified", "--x", "-1", "4", "sqrt(x)"});
    // The enclosure covers the part where the root exists, [0, 4], whose upper end is 2, and
    // "defined" reports that the rest of the box has no value.
    EXPECT_EQ(j["enclosure"][1].num(), 2);
    EXPECT_FALSE(j["defined"].boolean());
    const result r = run({"eval", "--method", "certified", "--at", "1", "2", "x^y"});
    EXPECT_EQ(r.status, 2);
    // The exponent is a variable here, and the certified method takes integer exponents only, so
    // the text is refused with status 2 and the column of the "^", as for a certified run.
    EXPECT_NE(r.err.find("TEXT: the exponent of \"^\" at column 2"), std::string::npos) << r.err;
}
