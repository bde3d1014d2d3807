/*
 * Runs a small stack-language program, written as text in braces, on a list of numbers and hands
 * back what is left on the stack. Parser first turns the whole text into a Program, a flat list of
 * procedures that refer to one another by index. Machine then walks procedure 0, pushing literals
 * and applying operators to one operand stack shared by nested runs. Errors at either stage are
 * thrown as Failure, which calcRun catches and reports as false with no outputs. Limits on program
 * size, nesting, stack and steps bound the work a program can cause.
 */
#include "analysis/calculator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <system_error>

namespace calc {
namespace {

// clang-format off
enum class Word {
    // An operator needs three things kept in step: a value here, its spelling in kWords and a case
    // in Machine::apply. Without the spelling the parser takes the word for a malformed number and
    // fails.
    Abs, Add, Atan, Ceiling, Cos, Cvi, Cvr, Div, Exp, Floor, Idiv, Ln, Log, Mod, Mul, Neg,
    Round, Sin, Sqrt, Sub, Truncate, And, Bitshift, Eq, False, Ge, Gt, Le, Lt, Ne, Not, Or,
    True, Xor, If, Ifelse, Copy, Dup, Exch, Index, Pop, Roll,
};

struct WordName {
    const char* name;
    Word word;
};
constexpr WordName kWords[] = {
    {"abs", Word::Abs},         {"add", Word::Add},     {"atan", Word::Atan},
    {"ceiling", Word::Ceiling}, {"cos", Word::Cos},     {"cvi", Word::Cvi},
    {"cvr", Word::Cvr},         {"div", Word::Div},     {"exp", Word::Exp},
    {"floor", Word::Floor},     {"idiv", Word::Idiv},   {"ln", Word::Ln},
    {"log", Word::Log},         {"mod", Word::Mod},     {"mul", Word::Mul},
    {"neg", Word::Neg},         {"round", Word::Round}, {"sin", Word::Sin},
    {"sqrt", Word::Sqrt},       {"sub", Word::Sub},     {"truncate", Word::Truncate},
    {"and", Word::And},         {"bitshift", Word::Bitshift}, {"eq", Word::Eq},
    {"false", Word::False},     {"ge", Word::Ge},       {"gt", Word::Gt},
    {"le", Word::Le},           {"lt", Word::Lt},       {"ne", Word::Ne},
    {"not", Word::Not},         {"or", Word::Or},       {"true", Word::True},
    {"xor", Word::Xor},         {"if", Word::If},       {"ifelse", Word::Ifelse},
    {"copy", Word::Copy},       {"dup", Word::Dup},     {"exch", Word::Exch},
    {"index", Word::Index},     {"pop", Word::Pop},     {"roll", Word::Roll},
};
// clang-format on

// One element of a parsed procedure.
struct Item {
    // Tells which field below holds the value: i for Int, r for Real, word for Operator, proc for
    // Proc. The others keep their defaults and mean nothing.
    enum Kind { Int, Real, Operator, Proc } kind;
    int32_t i = 0;
    double r = 0;
    Word word = Word::Abs;
    size_t proc = 0;  // index into Program::procs
};

// Procedures sit side by side and refer to one another by index, because the outer vector may
// reallocate while parsing adds to it; a pointer or reference to one would then dangle.
struct Program {
    std::vector<std::vector<Item>> procs;  // procs[0] is the outermost
};

// Thrown inside the interpreter for any error; calcRun turns it into false.
struct Failure {};

// The sine of an angle in degrees, taken modulo 360 first and exact at
// every multiple of 90: the radian formula leaves a few ulps at whole
// turns (360 sin is -2.4e-16), and a following atan then jumps from 0 to
// 360 degrees.
double sine(double degrees) {
    // fmod keeps the sign of the angle, so -90 stays -90 here and becomes 270 on the next line,
    // which gives exactly -1.
    double d = std::fmod(degrees, 360.0);  // NaN for an infinite angle
    if (d < 0) d += 360.0;
    // Adding 360 to something like -1e-20 rounds to 360 itself, which the exact cases below would
    // miss.
    if (d == 360) d = 0;  // a tiny negative angle
    if (d == 0) return 0;
    if (d == 90) return 1;
    if (d == 180) return 0;
    if (d == 270) return -1;
    return std::sin(d * std::numbers::pi / 180.0);
}

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '/' || c == '%';
}

class Parser {
public:
    // Keeps a view, not a copy, so the text must outlive the parser. The Program it returns holds
    // no views into the text.
    explicit Parser(std::string_view text) : text_(text) {}

    // Accepts exactly one outermost procedure, with white space and comments allowed around it.
    // Anything else after its closing brace is a failure.
    Program parse() {
        Program program;
        skipSpace();
        if (!take('{')) throw Failure{};
        program.procs.emplace_back();
        parseProc(program, 0, 1);
        skipSpace();
        if (pos_ != text_.size()) throw Failure{};
        return program;
    }

private:
    // Reads the body of procs[index]. On entry pos_ is just past the opening brace, and on return
    // just past the matching closing one. Text that ends before that brace is a failure.
    void parseProc(Program& program, size_t index, int depth) {
        // The recursion here follows the braces of the text, so this limit also bounds the native
        // call stack.
        if (depth > kMaxNesting) throw Failure{};
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size()) throw Failure{};
            char c = text_[pos_];
            if (c == '}') {
                ++pos_;
                return;
            }
            if (c == '{') {
                ++pos_;
                // The index is taken before the new entry is added, so it names that entry. In "{
                // 1 { 2 } }" the inner body becomes procs[1], and procs[0] ends up holding the Int
                // 1 and a Proc item with index 1.
                size_t inner = program.procs.size();
                program.procs.emplace_back();
                parseProc(program, inner, depth + 1);
                Item item{Item::Proc};
                item.proc = inner;
                // Looked up by index again after the recursion, since procs may have moved while
                // the inner procedure was read.
                program.procs[index].push_back(item);
                continue;
            }
            // Both braces are dealt with above and skipSpace has consumed any '%', so this refuses
            // strings, arrays, names and the like.
            if (isDelimiter(c)) throw Failure{};
            size_t start = pos_;
            // The first character is already known to be neither white space nor a delimiter, so
            // the token has at least one character and the loop above moves forward. A brace ends
            // a token without a space: "2{" reads as 2 and then an opening brace.
            while (pos_ < text_.size() && !isWhite(text_[pos_]) && !isDelimiter(text_[pos_]))
                ++pos_;
            program.procs[index].push_back(token(text_.substr(start, pos_ - start)));
        }
    }

    // Operator names are matched first, exactly and with case. Everything else must be a number,
    // so an unknown word fails in number().
    static Item token(std::string_view tok) {
        for (const WordName& w : kWords) {
            if (tok == w.name) {
                Item item{Item::Operator};
                item.word = w.word;
                return item;
            }
        }
        return number(tok);
    }

    // Numbers as the language writes them: an optional sign, digits with
    // at most one point, and an optional exponent. Radix numbers are not
    // part of the calculator language.
    static Item number(std::string_view tok) {
        constexpr size_t kMaxNumberChars = 64;
        if (tok.empty() || tok.size() > kMaxNumberChars) throw Failure{};
        size_t p = 0;
        if (tok[p] == '+' || tok[p] == '-') ++p;
        size_t digits = 0, dots = 0;
        bool exponent = false;
        // Checks the spelling before from_chars sees it, which keeps out forms that from_chars
        // would accept, such as "inf" and "nan". "1e" and "1e+" fail for want of an exponent
        // digit, "e5" for want of a digit before it, and "1e5.0" because a point may not follow
        // the exponent.
        for (; p < tok.size(); ++p) {
            char c = tok[p];
            if (c >= '0' && c <= '9') {
                ++digits;
            } else if (c == '.' && !exponent) {
                if (++dots > 1) throw Failure{};
            } else if ((c == 'e' || c == 'E') && digits > 0 && !exponent) {
                exponent = true;
                if (p + 1 < tok.size() && (tok[p + 1] == '+' || tok[p + 1] == '-')) ++p;
                if (p + 1 >= tok.size()) throw Failure{};
            } else {
                throw Failure{};
            }
        }
        if (digits == 0) throw Failure{};
        // from_chars reads the same in every locale (the host's locale may
        // want a decimal comma) but takes no plus sign.
        const bool negative = tok[0] == '-';
        // Either sign is removed and put back by hand below, so that both go the same way.
        if (tok[0] == '+' || tok[0] == '-') tok.remove_prefix(1);
        const char* first = tok.data();
        const char* last = tok.data() + tok.size();
        // An integer too large for 32 bits falls through and is read as a real: 2147483648 becomes
        // Real. The sign is applied in 64 bits before the range check, so -2147483648 stays Int.
        if (dots == 0 && !exponent) {
            int64_t v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && end == last) {
                if (negative) v = -v;
                if (v >= std::numeric_limits<int32_t>::min() &&
                    v <= std::numeric_limits<int32_t>::max()) {
                    Item item{Item::Int};
                    item.i = static_cast<int32_t>(v);
                    return item;
                }
            }
        }
        double r = 0;
        auto [end, ec] = std::from_chars(first, last, r, std::chars_format::general);
        if (ec != std::errc() || end != last || !std::isfinite(r)) throw Failure{};
        Item item{Item::Real};
        item.r = negative ? -r : r;
        return item;
    }

    // A comment is skipped up to its line end, and the line end itself goes as white space on the
    // next turn. A comment may also run to the end of the text.
    void skipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (isWhite(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// A value on the operand stack.
struct Value {
    // Int and Real are kept apart because some operators accept only integers. For Proc the value
    // is an index into Program::procs, not the procedure itself.
    enum Kind { Int, Real, Bool, Proc } kind;
    int32_t i = 0;
    double r = 0;
    bool b = false;
    size_t proc = 0;

    // Takes 64 bits so that callers can compute without overflow and leave the range check to this
    // function. Results outside 32 bits become Real: 2147483647 plus 1 gives the real 2147483648.
    static Value ofInt(int64_t v) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return ofReal(static_cast<double>(v));
        Value x{Int};
        x.i = static_cast<int32_t>(v);
        return x;
    }
    // Infinity and NaN stop the program here, so operators need no overflow checks of their own
    // and a Real on the stack is finite.
    static Value ofReal(double v) {
        if (!std::isfinite(v)) throw Failure{};
        Value x{Real};
        x.r = v;
        return x;
    }
    static Value ofBool(bool v) {
        Value x{Bool};
        x.b = v;
        return x;
    }
    bool isNumber() const { return kind == Int || kind == Real; }
    double num() const {
        if (!isNumber()) throw Failure{};
        return kind == Int ? i : r;
    }
    // Does not convert: a real 2.0 is refused as a count or shift, and has to go through cvi
    // first.
    int32_t integer() const {
        if (kind != Int) throw Failure{};
        return i;
    }
};

class Machine {
public:
    // Keeps a reference, so the Program must outlive the machine.
    explicit Machine(const Program& program) : program_(program) {}

    void push(Value v) {
        if (stack_.size() >= kMaxStack) throw Failure{};
        stack_.push_back(v);
    }
    Value pop() {
        if (stack_.empty()) throw Failure{};
        Value v = stack_.back();
        stack_.pop_back();
        return v;
    }
    const std::vector<Value>& stack() const { return stack_; }

    // Runs one procedure on the shared stack; If and Ifelse call back into it through apply. A
    // Failure leaves depth_ and the stack as they were at that moment, so the machine is of no
    // further use after one.
    void run(size_t proc) {
        // A procedure can be run by a copy of itself that it finds on the
        // stack, so the depth of runs is bounded apart from the nesting of
        // the text.
        if (++depth_ > kMaxNesting) throw Failure{};
        for (const Item& item : program_.procs[proc]) {
            // Counted over all runs of this machine, not per procedure. The depth limit alone
            // would still let procedures that run others several times multiply the work.
            if (++steps_ > kMaxSteps) throw Failure{};
            switch (item.kind) {
                case Item::Int:
                    push(Value::ofInt(item.i));
                    break;
                case Item::Real:
                    push(Value::ofReal(item.r));
                    break;
                case Item::Proc: {
                    // Meeting a procedure only pushes its index. It is run when If or Ifelse pops
                    // it.
                    Value v{Value::Proc};
                    v.proc = item.proc;
                    push(v);
                    break;
                }
                case Item::Operator:
                    apply(item.word);
                    break;
            }
        }
        --depth_;
    }

private:
    Value popProc() {
        Value v = pop();
        if (v.kind != Value::Proc) throw Failure{};
        return v;
    }
    bool popBool() {
        Value v = pop();
        if (v.kind != Value::Bool) throw Failure{};
        return v.b;
    }

    // Arithmetic on two numbers: integer when both are integers and the
    // result fits, real otherwise.
    template <class IntOp, class RealOp>
    void arith(IntOp intOp, RealOp realOp) {
        // The right operand is on top, so it is popped first; the order of the two declarators
        // matters. "7 2 sub" gives b = 2, a = 7 and 5. Two 32-bit operands cannot overflow the
        // 64-bit sum, difference or product.
        Value b = pop(), a = pop();
        if (a.kind == Value::Int && b.kind == Value::Int)
            push(Value::ofInt(intOp(static_cast<int64_t>(a.i), static_cast<int64_t>(b.i))));
        else
            push(Value::ofReal(realOp(a.num(), b.num())));
    }
    void real1(double (*f)(double)) { push(Value::ofReal(f(pop().num()))); }
    // floor, ceiling, round, truncate keep an integer as it is.
    void rounding(double (*f)(double)) {
        // A Bool or Proc fails in num(). A rounded real stays Real: 2.7 floor gives 2.0, which
        // integer() refuses.
        Value a = pop();
        if (a.kind == Value::Int)
            push(a);
        else
            push(Value::ofReal(f(a.num())));
    }
    template <class Cmp>
    void compare(Cmp cmp) {
        // Only numbers can be ordered; num() fails for a Bool or Proc.
        Value b = pop(), a = pop();
        push(Value::ofBool(cmp(a.num(), b.num())));
    }
    // Objects of different types are unequal, not an error; numbers
    // compare by value whether integer or real.
    void equality(bool equal) {
        // "1 1.0 eq" is true and "true 1 eq" is false, while a procedure on either side is a
        // failure.
        Value b = pop(), a = pop();
        bool same;
        if (a.isNumber() && b.isNumber())
            same = a.num() == b.num();
        else if (a.kind == Value::Bool && b.kind == Value::Bool)
            same = a.b == b.b;
        else if (a.kind == Value::Proc || b.kind == Value::Proc)
            throw Failure{};
        else
            same = false;
        // For ne, `equal` is false, so this pushes the opposite of `same`.
        push(Value::ofBool(same == equal));
    }
    template <class BoolOp, class IntOp>
    void logic(BoolOp boolOp, IntOp intOp) {
        // Two Bools are combined logically and two Ints bit by bit. A mix of the two, or a Real,
        // fails in integer().
        Value b = pop(), a = pop();
        if (a.kind == Value::Bool && b.kind == Value::Bool)
            push(Value::ofBool(boolOp(a.b, b.b)));
        else
            push(Value::ofInt(intOp(a.integer(), b.integer())));
    }

    void apply(Word word) {
        switch (word) {
            case Word::Add:
                arith([](int64_t a, int64_t b) { return a + b; },
                      [](double a, double b) { return a + b; });
                break;
            case Word::Sub:
                arith([](int64_t a, int64_t b) { return a - b; },
                      [](double a, double b) { return a - b; });
                break;
            case Word::Mul:
                arith([](int64_t a, int64_t b) { return a * b; },
                      [](double a, double b) { return a * b; });
                break;
            case Word::Div: {
                // The result is Real even when it is whole: "6 2 div" gives 3.0, which idiv or
                // index would refuse.
                double b = pop().num(), a = pop().num();
                if (b == 0) throw Failure{};
                push(Value::ofReal(a / b));
                break;
            }
            case Word::Idiv:
            case Word::Mod: {
                // Held in 64 bits because -2147483648 divided by -1 does not fit in 32; ofInt then
                // makes it Real. Division truncates toward zero and the remainder takes the sign
                // of the dividend: "-5 3 mod" gives -2.
                int64_t b = pop().integer(), a = pop().integer();
                if (b == 0) throw Failure{};
                push(Value::ofInt(word == Word::Idiv ? a / b : a % b));
                break;
            }
            case Word::Abs: {
                Value a = pop();
                // Widened first, since the magnitude of -2147483648 has no 32-bit form. Neg below
                // widens for the same reason.
                push(a.kind == Value::Int ? Value::ofInt(std::llabs(static_cast<int64_t>(a.i)))
                                          : Value::ofReal(std::fabs(a.num())));
                break;
            }
            case Word::Neg: {
                Value a = pop();
                push(a.kind == Value::Int ? Value::ofInt(-static_cast<int64_t>(a.i))
                                          : Value::ofReal(-a.num()));
                break;
            }
            case Word::Atan: {
                // The denominator is on top. atan2 gives -180 to 180 degrees, and negative angles
                // are moved up a turn: "-1 0 atan" gives -90 and so 270.
                double den = pop().num(), num = pop().num();
                if (num == 0 && den == 0) throw Failure{};
                double deg = std::atan2(num, den) * 180.0 / std::numbers::pi;
                push(Value::ofReal(deg < 0 ? deg + 360.0 : deg));
                break;
            }
            case Word::Cos:
                // Going through sine keeps the quarter turns exact: 90 cos becomes sine(180),
                // which is 0 and not a tiny remainder.
                push(Value::ofReal(sine(pop().num() + 90.0)));
                break;
            case Word::Sin:
                push(Value::ofReal(sine(pop().num())));
                break;
            case Word::Exp: {
                // The exponent is on top. A negative base with a fractional exponent gives NaN,
                // and zero with a negative exponent gives infinity; ofReal turns both into
                // failures.
                double e = pop().num(), base = pop().num();
                push(Value::ofReal(std::pow(base, e)));
                break;
            }
            case Word::Ln:
            case Word::Log: {
                double a = pop().num();
                if (a <= 0) throw Failure{};
                push(Value::ofReal(word == Word::Ln ? std::log(a) : std::log10(a)));
                break;
            }
            case Word::Sqrt: {
                double a = pop().num();
                if (a < 0) throw Failure{};
                push(Value::ofReal(std::sqrt(a)));
                break;
            }
            case Word::Cvi: {
                // Truncated before the range check, so 2147483647.9 is still accepted. Unlike
                // ofInt, a value out of range fails here instead of staying Real, because the
                // result has to be an integer.
                double t = std::trunc(pop().num());
                if (t < std::numeric_limits<int32_t>::min() ||
                    t > std::numeric_limits<int32_t>::max())
                    throw Failure{};
                push(Value::ofInt(static_cast<int64_t>(t)));
                break;
            }
            case Word::Cvr:
                push(Value::ofReal(pop().num()));
                break;
            case Word::Floor:
                rounding(std::floor);
                break;
            case Word::Ceiling:
                rounding(std::ceil);
                break;
            case Word::Truncate:
                rounding(std::trunc);
                break;
            case Word::Round:
                // Halves go up, toward positive infinity: -2.5 gives -2, where std::round would
                // give -3.
                rounding([](double x) { return std::floor(x + 0.5); });
                break;
            case Word::Eq:
                equality(true);
                break;
            case Word::Ne:
                equality(false);
                break;
            case Word::Ge:
                compare([](double a, double b) { return a >= b; });
                break;
            case Word::Gt:
                compare([](double a, double b) { return a > b; });
                break;
            case Word::Le:
                compare([](double a, double b) { return a <= b; });
                break;
            case Word::Lt:
                compare([](double a, double b) { return a < b; });
                break;
            case Word::And:
                logic([](bool a, bool b) { return a && b; },
                      [](int64_t a, int64_t b) { return a & b; });
                break;
            case Word::Or:
                logic([](bool a, bool b) { return a || b; },
                      [](int64_t a, int64_t b) { return a | b; });
                break;
            case Word::Xor:
                logic([](bool a, bool b) { return a != b; },
                      [](int64_t a, int64_t b) { return a ^ b; });
                break;
            case Word::Not: {
                Value a = pop();
                // A Bool is negated and an Int has its bits flipped, so 5 gives -6. Other kinds
                // fail in integer().
                if (a.kind == Value::Bool)
                    push(Value::ofBool(!a.b));
                else
                    push(Value::ofInt(~static_cast<int64_t>(a.integer())));
                break;
            }
            case Word::Bitshift: {
                int32_t shift = pop().integer();
                // Unsigned, so that a right shift brings in zeros and not copies of the sign bit:
                // "-1 -28 bitshift" gives 15. A positive shift goes left, a negative one right.
                uint32_t v = static_cast<uint32_t>(pop().integer());
                // Shifts of 32 places or more clear every bit.
                uint32_t r = shift >= 32 || shift <= -32 ? 0
                             : shift >= 0                ? v << shift
                                                         : v >> -shift;
                push(Value::ofInt(static_cast<int32_t>(r)));
                break;
            }
            case Word::True:
                push(Value::ofBool(true));
                break;
            case Word::False:
                push(Value::ofBool(false));
                break;
            case Word::If: {
                // The procedure is on top of its condition. Both are popped before it runs, so it
                // sees only the operands beneath them.
                Value proc = popProc();
                if (popBool()) run(proc.proc);
                break;
            }
            case Word::Ifelse: {
                // The procedure for false is on top, then the one for true, then the condition.
                Value otherwise = popProc(), then = popProc();
                run(popBool() ? then.proc : otherwise.proc);
                break;
            }
            case Word::Dup: {
                Value a = pop();
                push(a);
                push(a);
                break;
            }
            case Word::Exch: {
                Value b = pop(), a = pop();
                push(b);
                push(a);
                break;
            }
            case Word::Pop:
                pop();
                break;
            case Word::Copy: {
                int32_t n = pop().integer();
                // Checked after the count itself is popped, so n may cover the whole remaining
                // stack but no more.
                if (n < 0 || static_cast<size_t>(n) > stack_.size()) throw Failure{};
                // Fixed before the first push, as the stack grows during the loop. push takes its
                // argument by value, so the element is copied before the vector can reallocate.
                size_t start = stack_.size() - static_cast<size_t>(n);
                for (size_t k = 0; k < static_cast<size_t>(n); ++k) push(stack_[start + k]);
                break;
            }
            case Word::Index: {
                // Counts down from the top, with 0 the top element: on 10 20 30, "1 index" pushes
                // 20. The element at n itself must exist, hence >= below where copy has >.
                int32_t n = pop().integer();
                if (n < 0 || static_cast<size_t>(n) >= stack_.size()) throw Failure{};
                push(stack_[stack_.size() - 1 - static_cast<size_t>(n)]);
                break;
            }
            case Word::Roll: {
                int32_t j = pop().integer();
                int32_t n = pop().integer();
                if (n < 0 || static_cast<size_t>(n) > stack_.size()) throw Failure{};
                // Leaves before the remainder by n below, which would divide by zero.
                if (n == 0) break;
                // Brings j into 0..n-1, whatever its sign or size. With n = 3, j = -1 becomes 2,
                // so 1 2 3 turns into 2 3 1; j = 1 turns it into 3 1 2.
                int64_t shift = static_cast<int64_t>(j) % n;
                if (shift < 0) shift += n;
                // Rolling by j moves the top n elements j places up.
                std::vector<Value> top(stack_.end() - n, stack_.end());
                // Reads from the copy, because writing in place would overwrite elements not yet
                // moved.
                for (int32_t k = 0; k < n; ++k)
                    stack_[stack_.size() - n + static_cast<size_t>((k + shift) % n)] = top[k];
                break;
            }
        }
    }

    const Program& program_;
    std::vector<Value> stack_;
    long steps_ = 0;
    int depth_ = 0;
};

}  // namespace

// The last input ends up on top of the stack, and outputs are listed from the bottom up. The whole
// remaining stack is returned, so the caller has to check the count. `inputs` and `outputs` must
// be different vectors, since outputs is cleared before the inputs are read.
bool calcRun(std::string_view program, const std::vector<double>& inputs,
             std::vector<double>& outputs) {
    outputs.clear();
    if (program.size() > kMaxProgramBytes) return false;
    try {
        // The whole text is parsed before anything runs, so a syntax error fails the program even
        // in a branch that would not be taken. `parsed` is declared before the machine that refers
        // to it and so outlives it.
        Program parsed = Parser(program).parse();
        Machine machine(parsed);
        // Inputs go in as reals even when whole, so a program must apply cvi before using one with
        // idiv, mod or index. An infinite or NaN input is a failure.
        for (double in : inputs) machine.push(Value::ofReal(in));
        machine.run(0);
        for (const Value& v : machine.stack()) {
            // A procedure left on the stack has no numeric value. Bools do, and come out as 1 or
            // 0.
            if (v.kind == Value::Proc) throw Failure{};
            outputs.push_back(v.kind == Value::Bool ? (v.b ? 1.0 : 0.0) : v.num());
        }
        return true;
    } catch (const Failure&) {
        // Drops values already copied when a later one fails, so false comes with an empty list.
        // Only Failure is caught; other exceptions, such as running out of memory, pass to the
        // caller.
        outputs.clear();
        return false;
    }
}

}  // namespace calc
