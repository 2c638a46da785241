// The expression grammar, run by a shift-reduce parser whose states are those
// of the LALR(1) automaton of
//
//   input : (nothing) | expr ';'
//   expr  : VARIABLE | NUMBER | expr '^' expr | expr '+' expr | expr '-' expr
//         | expr '*' expr | expr '/' expr | '-' expr | FUNCTION '(' expr ')'
//         | '(' expr ')'
//
// with + - loosest, then * /, then ^ (all left to right), then unary minus.
// Conflicts are resolved by those precedences, and a state whose only
// reduction is possible reduces whatever the lookahead ("default reduction"):
// that is what decides which nodes a malformed text leaves. The state stack
// holds at most 200 entries, the start state being the first; reaching 200 is
// an overflow.

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "expression/diagnostic_sink.h"
#include "expression/expression.h"
#include "expression/scanner.h"

namespace quorvane {

namespace {

constexpr int stack_capacity = 200;

enum class terminal : unsigned char {
    variable,
    number,
    function,
    open,
    close,
    star,
    slash,
    semicolon,
    caret,
    plus,
    minus,
    end,
    invalid,  // a too long identifier or an out of range number: never accepted
};

// States ending in _op wait for a right operand; those ending in _expr have a complete expr on
// top. A new state needs its own case in decide, and in goto_expr if an expr can follow it,
// because the default branches there stand for particular states.
enum class state : unsigned char {
    start,          // . input $end
    input,          // input . $end
    top,            // input: expr . ';'
    statement,      // input: expr ';' .
    variable,       // expr: VARIABLE .
    number,         // expr: NUMBER .
    negate,         // expr: '-' . expr
    negate_expr,    // expr: '-' expr .
    function,       // expr: FUNCTION . '(' expr ')'
    function_open,  // expr: FUNCTION '(' . expr ')'
    function_expr,  // expr: FUNCTION '(' expr . ')'
    function_close, // expr: FUNCTION '(' expr ')' .
    open,           // expr: '(' . expr ')'
    open_expr,      // expr: '(' expr . ')'
    close,          // expr: '(' expr ')' .
    power_op,       // expr: expr '^' . expr
    add_op,
    subtract_op,
    multiply_op,
    divide_op,
    power_expr,     // expr: expr '^' expr .
    add_expr,
    subtract_expr,
    multiply_expr,
    divide_expr,
};

enum class production : unsigned char {
    empty_input,
    input,
    variable,
    number,
    power,
    add,
    subtract,
    multiply,
    divide,
    negate,
    function,
    parenthesis,
};

enum class action_kind : unsigned char { shift, reduce, accept, error };

struct action {
    action_kind kind;
    state target = state::start;            // shift
    production rule = production::empty_input;  // reduce
};

constexpr action shift(state s) { return {action_kind::shift, s, production::empty_input}; }
constexpr action reduce(production p) { return {action_kind::reduce, state::start, p}; }
constexpr action error() { return {action_kind::error}; }

// An over-long name or an out of range number becomes invalid, which no state shifts, so the parse
// ends in an error once pending reductions are done. The last default turns each unlisted
// character into minus, so a new operator character needs its own case.
terminal terminal_of(const token& t) {
    switch (t.kind) {
    case token_kind::number:
        return t.out_of_range ? terminal::invalid : terminal::number;
    case token_kind::variable:
        return t.text.size() > static_cast<std::size_t>(max_name_length) ? terminal::invalid : terminal::variable;
    case token_kind::function:
        return terminal::function;
    case token_kind::end:
        return terminal::end;
    case token_kind::character:
        break;
    }
    switch (t.character) {
    case '(':
        return terminal::open;
    case ')':
        return terminal::close;
    case '*':
        return terminal::star;
    case '/':
        return terminal::slash;
    case ';':
        return terminal::semicolon;
    case '^':
        return terminal::caret;
    case '+':
        return terminal::plus;
    default:
        return terminal::minus;
    }
}

// Binding strength of a binary operator; 0 for anything else.
int level(terminal t) {
    // Unary minus has no level, since negate_expr reduces at once: "-2^2" becomes Power(Negate(2),
    // 2), which is 4.
    switch (t) {
    case terminal::plus:
    case terminal::minus:
        return 1;
    case terminal::star:
    case terminal::slash:
        return 2;
    case terminal::caret:
        return 3;
    default:
        return 0;
    }
}

state operator_state(terminal t) {
    switch (t) {
    case terminal::caret:
        return state::power_op;
    case terminal::plus:
        return state::add_op;
    case terminal::minus:
        return state::subtract_op;
    case terminal::star:
        return state::multiply_op;
    default:
        return state::divide_op;
    }
}

// Must list the same terminals as shift_operand; decide uses it in the start state to choose
// between a shift and the empty input.
bool starts_operand(terminal t) {
    return t == terminal::variable || t == terminal::number || t == terminal::minus ||
           t == terminal::function || t == terminal::open;
}

// The shift of a token that can start an operand.
action shift_operand(terminal t) {
    switch (t) {
    case terminal::variable:
        return shift(state::variable);
    case terminal::number:
        return shift(state::number);
    case terminal::minus:
        return shift(state::negate);
    case terminal::function:
        return shift(state::function);
    case terminal::open:
        return shift(state::open);
    default:
        return error();
    }
}

bool expects_operand(state s) {
    switch (s) {
    case state::negate:
    case state::function_open:
    case state::open:
    case state::power_op:
    case state::add_op:
    case state::subtract_op:
    case state::multiply_op:
    case state::divide_op:
        return true;
    default:
        return false;
    }
}

// States whose only action is one reduction take it without reading a token.
bool has_default_reduction_only(state s) {
    // power_expr belongs here because no operator binds tighter than ^ and equal levels group to
    // the left: "2^3^2" builds (2^3)^2 = 64.
    switch (s) {
    case state::statement:
    case state::variable:
    case state::number:
    case state::negate_expr:
    case state::function_close:
    case state::close:
    case state::power_expr:
        return true;
    default:
        return false;
    }
}

production only_reduction(state s) {
    // Meant for the states of has_default_reduction_only; one added there but not here would be
    // reduced as a power, popping three entries.
    switch (s) {
    case state::statement:
        return production::input;
    case state::variable:
        return production::variable;
    case state::number:
        return production::number;
    case state::negate_expr:
        return production::negate;
    case state::function_close:
        return production::function;
    case state::close:
        return production::parenthesis;
    default:
        return production::power;
    }
}

// After a complete binary operation: shift an operator that binds tighter,
// otherwise (same level: left to right) reduce.
action after_binary(terminal t, int own_level, production p) {
    // In "1+2*3" the * (level 2) meets add_expr (level 1) and is shifted, so the product becomes a
    // node before the sum. In "1-2-3" the second - is not above level 1, so 1-2 is reduced first.
    // A token that is no operator has level 0 and also reduces, even if the next state then
    // rejects it.
    if (level(t) > own_level) return shift(operator_state(t));
    return reduce(p);
}

action decide(state s, terminal t) {
    if (expects_operand(s)) return shift_operand(t);
    switch (s) {
    case state::start:
        // For an empty text the appended ";" starts no operand, so the empty input is reduced;
        // state input accepts only the end and rejects that ";". An empty text therefore ends as a
        // syntax error.
        return starts_operand(t) ? shift_operand(t) : reduce(production::empty_input);
    case state::input:
        return t == terminal::end ? action{action_kind::accept} : error();
    case state::top:
        if (t == terminal::semicolon) return shift(state::statement);
        return level(t) > 0 ? shift(operator_state(t)) : error();
    case state::function:
        return t == terminal::open ? shift(state::function_open) : error();
    case state::function_expr:
        if (t == terminal::close) return shift(state::function_close);
        return level(t) > 0 ? shift(operator_state(t)) : error();
    case state::open_expr:
        if (t == terminal::close) return shift(state::close);
        return level(t) > 0 ? shift(operator_state(t)) : error();
    case state::add_expr:
        return after_binary(t, 1, production::add);
    case state::subtract_expr:
        return after_binary(t, 1, production::subtract);
    case state::multiply_expr:
        return after_binary(t, 2, production::multiply);
    case state::divide_expr:
        return after_binary(t, 2, production::divide);
    default:
        return reduce(only_reduction(s));
    }
}

// Where an expr goes after it is recognised on top of state s.
state goto_expr(state s) {
    // s is the state uncovered once the rule's entries are popped. It must be one that an expr can
    // follow; the default stands for divide_op.
    switch (s) {
    case state::start:
        return state::top;
    case state::negate:
        return state::negate_expr;
    case state::function_open:
        return state::function_expr;
    case state::open:
        return state::open_expr;
    case state::power_op:
        return state::power_expr;
    case state::add_op:
        return state::add_expr;
    case state::subtract_op:
        return state::subtract_expr;
    case state::multiply_op:
        return state::multiply_expr;
    default:
        return state::divide_expr;
    }
}

char binary_kind(production p) {
    switch (p) {
    case production::power:
        return kind::Power;
    case production::add:
        return kind::Add;
    case production::subtract:
        return kind::Subtract;
    case production::multiply:
        return kind::Multiply;
    default:
        return kind::Divide;
    }
}

// 1-based column of byte offset `position`, counting UTF-8 characters (a byte
// that continues a multi-byte character is not counted).
int column_of(const std::string& text, std::size_t position) {
    // In "é+1" the + is the third byte but gets column 2. An offset at or past the end gives the
    // column after the last character.
    int column = 1;
    for (std::size_t i = 0; i < position && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return column;
}

// The character at `position` with the bytes that continue it.
std::string character_at(const std::string& text, std::size_t position) {
    std::size_t end = position + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return text.substr(position, end - position);
}

std::string stray_hint(char c) {
    if (c == '.') return "the decimal separator in expressions is \",\"";
    if (c == ',') return "\",\" is the decimal separator and belongs between digits, as in 1,5";
    return "this character is not allowed in an expression";
}

// One parse of one text. run() asks decide() what to do with the top state and the next token: a
// shift pushes an entry, while reduce_by pops a rule's entries, appends its node if it has one,
// and pushes the next state. Operands are thus appended before their operator. The text and
// vectors are held by reference and must outlive the object, and depth_ is not reset, so an object
// serves one run.
class parse_run {
public:
    parse_run(const std::string& text, std::vector<Node>& nodes, std::vector<int>* columns = nullptr)
        : text_(text), nodes_(nodes), columns_(columns) {}

    // Runs the grammar over the text; returns the diagnostic, if any.
    bool run(parse_diagnostic& diagnostic);

private:
    bool push(state s, int value, std::size_t position);
    void reduce_by(production p);
    const token& lookahead();
    int append(char k, int left, int right, std::size_t position);
    void describe_error(state s, parse_diagnostic& d);
    void describe_stray(std::size_t position, const std::string& message, parse_diagnostic& d) const;

    void report(std::string_view message) const {
        if (!columns_) emit_diagnostic(message);
    }

    const std::string& text_;
    std::vector<Node>& nodes_;
    // When set: the column of each appended node, and nothing goes to the sink.
    std::vector<int>* columns_;
    scanner scanner_;
    token lookahead_;
    bool have_lookahead_ = false;
    token shifted_;            // the token shifted last
    bool shifted_any_ = false;
    std::size_t user_semicolon_ = token::no_position;  // a ";" typed by the user, once shifted
    std::size_t first_stray_ = token::no_position;
    std::array<state, stack_capacity> states_{};
    // Per entry: the node index for an expr, the kind code for a function name, otherwise -1.
    std::array<int, stack_capacity> values_{};
    std::array<std::size_t, stack_capacity> positions_{};  // of each entry's first token
    int depth_ = 0;
};

const token& parse_run::lookahead() {
    if (!have_lookahead_) {
        // The token is kept until a shift clears have_lookahead_, because several reductions may
        // be decided on the same token.
        lookahead_ = scanner_.next_token();
        have_lookahead_ = true;
        if (first_stray_ == token::no_position) first_stray_ = lookahead_.stray_position;
    }
    return lookahead_;
}

// False when the push filled the stack.
bool parse_run::push(state s, int value, std::size_t position) {
    // Index 199 may still be written; the false returned then makes run() stop before index 200.
    // The start state takes one entry, so the 199th "(" in a row triggers this.
    states_[depth_] = s;
    values_[depth_] = value;
    positions_[depth_] = position;
    ++depth_;
    return depth_ < stack_capacity;
}

int parse_run::append(char k, int left, int right, std::size_t position) {
    // Must stay paired with the push_back below, or columns no longer match nodes one to one.
    if (columns_) columns_->push_back(column_of(text_, position));
    Node n;
    n.kind = k;
    n.index = static_cast<std::int32_t>(nodes_.size());
    n.left = left;
    n.right = right;
    n.position = static_cast<std::int32_t>(position);
    nodes_.push_back(n);
    return n.index;
}

void parse_run::reduce_by(production p) {
    int value = -1;
    int length = 0;
    // The rule's last symbol is at depth_ - 1. For "1+2" the stack is start, expr (node 0), +,
    // expr (node 1), so the operands are at depth_ - 3 and depth_ - 1 and the operator at depth_ -
    // 2. Entries are read before depth_ is lowered.
    switch (p) {
    case production::empty_input:
        break;
    case production::input:
        length = 2;
        break;
    case production::variable: {
        value = append(kind::Variable, -1, -1, positions_[depth_ - 1]);
        // shifted_ is still this name, because the variable state reduces before another token is
        // shifted. Copying at most 19 bytes leaves the zeroed 20th as terminator; terminal_of has
        // turned longer names into errors.
        std::strncpy(nodes_.back().name, shifted_.text.c_str(), max_name_length);
        length = 1;
        break;
    }
    case production::number:
        value = append(kind::Constant, -1, -1, positions_[depth_ - 1]);
        nodes_.back().value = shifted_.number;
        nodes_.back().rounding = shifted_.rounding;
        length = 1;
        break;
    case production::negate:
        value = append(kind::Negate, values_[depth_ - 1], -1, positions_[depth_ - 2]);
        length = 2;
        break;
    case production::function:
        // The four entries are name, "(", expr and ")": the first holds the kind code stored by
        // run(), the third the operand's index.
        value = append(static_cast<char>(values_[depth_ - 4]), values_[depth_ - 2], -1, positions_[depth_ - 4]);
        length = 4;
        break;
    case production::parenthesis:
        // Parentheses leave no node: the inner index is passed on, so "(x)" gives the same single
        // node as "x".
        value = values_[depth_ - 2];
        length = 3;
        break;
    default:
        // The operator's column.
        value = append(binary_kind(p), values_[depth_ - 3], values_[depth_ - 1], positions_[depth_ - 2]);
        length = 3;
        break;
    }
    // The new entry takes over the position of its first token; the empty input pops nothing, so
    // it gets the end of the text.
    const std::size_t first_position = length > 0 ? positions_[depth_ - length] : text_.size();
    depth_ -= length;
    // Read after the pop, because the next state depends on the one uncovered; the start state at
    // the bottom ensures there is one.
    const state below = states_[depth_ - 1];
    const bool is_input = p == production::empty_input || p == production::input;
    // A goto never deepens the stack beyond a depth already reached, except for
    // the empty input at the very bottom, so it cannot overflow.
    push(is_input ? state::input : goto_expr(below), value, first_position);
}

bool parse_run::run(parse_diagnostic& diagnostic) {
    // The grammar needs a closing ";". This one sits at offset text_.size(), which later tells it
    // from a ";" the user typed.
    scanner_.start_scan(text_ + ";");
    scanner_.set_echo(columns_ == nullptr);
    push(state::start, -1, 0);
    for (;;) {
        const state s = states_[depth_ - 1];
        if (has_default_reduction_only(s)) {
            reduce_by(only_reduction(s));
            continue;
        }
        const token& t = lookahead();
        const terminal term = terminal_of(t);
        const action a = decide(s, term);
        switch (a.kind) {
        case action_kind::accept:
            // Returning true does not always mean a refusal: here the nodes are complete and only
            // the skipped character is reported.
            if (first_stray_ == token::no_position) return false;
            describe_stray(first_stray_, "unexpected character", diagnostic);
            return true;
        case action_kind::error:
            report("ERREUR: syntax error\n");
            describe_error(s, diagnostic);
            return true;
        case action_kind::reduce:
            reduce_by(a.rule);
            break;
        case action_kind::shift: {
            // In "1;" the user's ";" is shifted at offset 1, then the appended one fails in state
            // input; remembering the first lets describe_error blame it.
            if (term == terminal::semicolon && t.position < text_.size()) user_semicolon_ = t.position;
            // A function name keeps its kind code on the value stack until its
            // closing parenthesis.
            const int value = term == terminal::function ? t.function : -1;
            // t refers to lookahead_, so its position and function code are read before this move;
            // afterwards reductions and hints find the token in shifted_.
            shifted_ = std::move(lookahead_);
            have_lookahead_ = false;
            shifted_any_ = true;
            if (!push(a.target, value, shifted_.position)) {
                report("ERREUR: parser stack overflow\n");
                diagnostic = {"parser stack overflow", shifted_.text, column_of(text_, shifted_.position),
                              "the expression is nested too deeply"};
                return true;
            }
            break;
        }
        }
    }
}

void parse_run::describe_stray(std::size_t position, const std::string& message, parse_diagnostic& d) const {
    d.message = message;
    d.token = character_at(text_, position);
    d.column = column_of(text_, position);
    d.hint = stray_hint(text_[position]);
}

// Tries the most specific cause first: an invalid token, then a ";" from the user, then a skipped
// character, and only then a hint drawn from the parser state. lookahead_ must already hold the
// rejected token, as it does when run() calls this.
void parse_run::describe_error(state s, parse_diagnostic& d) {
    const token& t = lookahead_;
    const terminal term = terminal_of(t);
    // The appended ";" counts as the end, so it is never shown as a token the user typed.
    const bool at_end = term == terminal::end || t.position >= text_.size();

    if (term == terminal::invalid) {
        const bool number = t.kind == token_kind::number;
        d.message = number ? "number out of range" : "identifier too long";
        d.token = t.text;
        d.column = column_of(text_, t.position);
        d.hint = number ? "numbers must lie within about 1,8e308"
                        : "a name has at most " + std::to_string(max_name_length) + " characters";
        return;
    }
    // A ";" already shifted is blamed for a later syntax error: "1;2" fails on the 2 but reports
    // column 2, the ";". The second test covers one that could not be shifted, as in "(1;".
    if (user_semicolon_ != token::no_position || (term == terminal::semicolon && !at_end)) {
        const std::size_t position = user_semicolon_ != token::no_position ? user_semicolon_ : t.position;
        d = {"syntax error", ";", column_of(text_, position), "\";\" cannot be used in an expression"};
        return;
    }
    if (t.stray_position != token::no_position) {
        describe_stray(t.stray_position, "syntax error", d);
        return;
    }
    d.message = "syntax error";
    d.token = at_end ? std::string() : t.text;
    d.column = column_of(text_, at_end ? text_.size() : t.position);
    // Tested before the end of the text, so a function name standing last also asks for its "(".
    if (s == state::function) {
        d.hint = "a function name must be followed by \"(\"";
    } else if (at_end) {
        // With no token shifted the text held nothing to parse. Otherwise the state tells the
        // cases apart: "(1+2" stops in open_expr, "(1+" in add_op.
        if (!shifted_any_)
            d.hint = "the expression is empty";
        else if (s == state::open_expr || s == state::function_expr)
            d.hint = "a \")\" is missing";
        else
            d.hint = "the expression is incomplete";
    } else if (term == terminal::close && s == state::top) {
        d.hint = "this \")\" has no matching \"(\"";
    } else if (expects_operand(s)) {
        // Covers "1+*2" and "()". A * at the very start gets no hint, because start has by then
        // been reduced to input.
        d.hint = "an operand is missing before it";
    } else if (term == terminal::open && shifted_.kind == token_kind::variable) {
        // The name is already reduced to an expr, but shifted_ still holds its token, as no other
        // was shifted since.
        d.hint = "\"" + shifted_.text + "\" is not a function name";
    } else if (starts_operand(term)) {
        d.hint = "an operator is missing before it";
    }
}

}  // namespace

std::vector<Node>& parser_nodes() {
    thread_local std::vector<Node> nodes;
    return nodes;
}

// The parameter hides the member in this initialiser; parse() reads the member, which is filled by
// then.
expression::expression(std::string text) : text(std::move(text)) { parse(); }

void expression::parse() {
    std::vector<Node>& work = parser_nodes();
    work.clear();
    parse_diagnostic diagnostic;
    const bool failed = parse_run(text, work).run(diagnostic);
    // Copied rather than moved, so parser_nodes() still holds this parse afterwards.
    nodes = work;
    diagnostics.clear();
    if (failed) diagnostics.push_back(std::move(diagnostic));
}

std::vector<int> node_columns(const std::string& text) {
    // A local array, so parser_nodes() keeps the result of the last parse().
    std::vector<Node> nodes;
    std::vector<int> columns;
    parse_diagnostic ignored;
    parse_run(text, nodes, &columns).run(ignored);
    return columns;
}

std::string describe(const parse_diagnostic& d, const std::string& field) {
    constexpr std::size_t longest_shown = 24;
    std::string line = field + ": " + d.message;
    if (d.token.empty()) {
        line += " at the end of the text";
    } else {
        std::string shown = d.token;
        if (shown.size() > longest_shown) {
            shown.resize(longest_shown);
            // Do not cut a UTF-8 character in two.
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
            // The loop removed the continuation bytes and this removes their lead byte. A
            // multi-byte character that fitted whole goes too, so what remains ends on a character
            // boundary.
            if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0x80) != 0) shown.pop_back();
            shown += "...";
        }
        line += " at column " + std::to_string(d.column) + " near \"" + shown + "\"";
    }
    if (!d.hint.empty()) line += "; " + d.hint;
    return line;
}

}  // namespace quorvane
