/*
 * Parses the configuration file into an AppConfig with a hand-written JSON reader whose errors end
 * in "at line L column C". Reader moves one index, at_, over the text. read takes either the
 * object form or the array form. read_map takes fields by key: unknown keys are checked for syntax
 * by skip_value and dropped, and a repeated known key is refused. read_sequence takes fields by
 * position. read then refuses anything after the record but white space. The field readers share
 * read_number, read_string and peek_invalid_type, which writes the type-mismatch messages. Fields
 * not given keep AppConfig's defaults.
 */
#include "lib/config/app_config_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/json_mismatch.hpp"
#include "support/text_position.hpp"
#include "support/unicode.hpp"

namespace mv {

namespace jm = json_mismatch;

namespace {

// Each text is the "what" of an error; the position is appended to it.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";

// One order for both forms: read_sequence reads values in this order, and read_field maps the same
// index to a member, so the two must change together.
constexpr std::array<std::string_view, 5> kFields = {
    "config_version", "server_url", "tls_strict", "discovered_via", "ui_lang"};

// A number as the text spells it.
struct Number {
    // Unsigned holds non-negative integers that fit 64 bits, Negative holds -1 down to -2^63, and
    // Float holds every other number, including overflowing integers. Only the member named by
    // kind is set.
    enum class Kind { Unsigned, Negative, Float } kind;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;

    std::string describe() const {
        switch (kind) {
            case Kind::Unsigned: return jm::unsigned_integer(unsigned_value);
            case Kind::Negative: return jm::signed_integer(negative_value);
            case Kind::Float: break;
        }
        return jm::floating_point(float_value);
    }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Used once per text and holds only a view, so the text must outlive it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Empty or all-blank text fails with EOF while parsing a value. A top-level scalar such as
    // null fails as an invalid type against "struct AppConfig".
    Result<AppConfig> read() {
        AppConfig config;
        if (!skip_white_space()) return fail(peek_error(kEofValue));
        Status read;
        switch (text_[at_]) {
            case '[':
                ++at_;
                read = read_sequence(config);
                break;
            case '{':
                ++at_;
                read = read_map(config);
                break;
            default:
                return fail(peek_invalid_type("struct AppConfig"));
        }
        if (!read) return fail(read.error());
        // Only JSON white space may follow the record; "{}x" fails with trailing characters.
        if (skip_white_space()) return fail(peek_error(kTrailingCharacters));
        return config;
    }

private:
    // ---- positions and errors ----

    // The column is that of the byte before index (the last one read), 0
    // right after a newline.
    std::string at_position(std::string_view what, std::size_t index) const {
        const TextPosition at = position_in(text_, index);
        return std::string(what) + " at line " + std::to_string(at.line) + " column " +
               std::to_string(at.column - 1);
    }
    // At the last byte read.
    std::string error(std::string_view what) const { return at_position(what, at_); }
    // At the next byte, the one that is wrong.
    std::string peek_error(std::string_view what) const {
        // at_ + 1 makes the reported byte the one at at_. The clamp keeps the index inside the
        // text at its end.
        return at_position(what, std::min(at_ + 1, text_.size()));
    }

    bool at_end() const { return at_ >= text_.size(); }
    // Gives '\0' at the end, so the digit and character tests below need no separate bounds check.
    char peek_or_null() const { return at_end() ? '\0' : text_[at_]; }

    // Skips JSON white space; false at the end of the text.
    bool skip_white_space() {
        // Only the four JSON blanks are skipped. The false at the end lets each caller choose its
        // own EOF message.
        while (!at_end()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
            ++at_;
        }
        return false;
    }

    // Moves past each byte it compares, so a mismatch is reported at the wrong byte: "nulx" gives
    // expected ident at the x, and "nul" at the end gives EOF while parsing a value.
    Status expect_ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) return fail(error(kEofValue));
            if (text_[at_++] != expected) return fail(error(kExpectedIdent));
        }
        return {};
    }

    // What the next value is, when it is not the kind expected; the error
    // stands after the value (or at a container's opening bracket).
    std::string peek_invalid_type(std::string_view expected) {
        // Reads the whole offending scalar so the message can name it. A "yes" against "a boolean"
        // is reported after its closing quote. When the value itself is malformed, that syntax
        // error is returned instead.
        std::string found;
        switch (peek_or_null()) {
            case 'n':
                ++at_;
                if (auto ok = expect_ident("ull"); !ok) return ok.error();
                found = jm::null_value;
                break;
            case 't':
                ++at_;
                if (auto ok = expect_ident("rue"); !ok) return ok.error();
                found = jm::boolean(true);
                break;
            case 'f':
                ++at_;
                if (auto ok = expect_ident("alse"); !ok) return ok.error();
                found = jm::boolean(false);
                break;
            case '-': {
                const std::size_t start = at_++;
                auto number = read_number(false, start);
                if (!number) return number.error();
                found = number->describe();
                break;
            }
            case '"': {
                ++at_;
                auto text = read_string();
                if (!text) return text.error();
                found = jm::string_value(*text);
                break;
            }
            case '[': found = jm::sequence; break;
            case '{': found = jm::map; break;
            default:
                if (is_digit(peek_or_null())) {
                    auto number = read_number(true, at_);
                    if (!number) return number.error();
                    found = number->describe();
                    break;
                }
                // A byte that can start no value is reported at that byte.
                return peek_error(kExpectedValue);
        }
        return error(jm::invalid_type(found, expected));
    }

    // ---- numbers ----

    // After an optional minus sign (already read, starting at start).
    Result<Number> read_number(bool positive, std::size_t start) {
        if (at_end()) return fail(error(kEofValue));
        const char first = text_[at_++];
        std::uint64_t significand = 0;
        bool overflowed = false;
        if (first == '0') {
            // A leading zero takes no more digits: "0" is read, but "01" is an invalid number.
            if (is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            while (is_digit(peek_or_null())) {
                const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
                // Checks that significand * 10 + digit stays within 2^64 - 1 before computing it.
                // For 1844674407370955161 with digit 5, (max - 5) / 10 is 1844674407370955161, so
                // it fits. With digit 6 the limit is one lower, so it overflows. The remaining
                // digits are still consumed, and the literal is read as a float.
                if (!overflowed &&
                    significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflowed = true;
                }
                if (!overflowed) significand = significand * 10 + digit;
                ++at_;
            }
        } else {
            return fail(error(kInvalidNumber));
        }

        bool is_float = overflowed;
        if (peek_or_null() == '.') {
            is_float = true;
            ++at_;
            // "1." at the end is EOF while parsing a value; "1.x" is an invalid number.
            if (at_end()) return fail(peek_error(kEofValue));
            if (!is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
            while (is_digit(peek_or_null())) ++at_;
        }
        if (peek_or_null() == 'e' || peek_or_null() == 'E') {
            is_float = true;
            ++at_;
            if (peek_or_null() == '+' || peek_or_null() == '-') ++at_;
            // The exponent needs at least one digit after its optional sign; the byte is consumed
            // before the test, so the error stands at it.
            if (at_end()) return fail(error(kEofValue));
            if (!is_digit(text_[at_++])) return fail(error(kInvalidNumber));
            while (is_digit(peek_or_null())) ++at_;
        }

        Number number{};
        if (!is_float) {
            // 2^63 is the magnitude of the smallest int64.
            constexpr auto negative_limit = std::uint64_t{1} << 63;
            if (positive) {
                number.kind = Number::Kind::Unsigned;
                number.unsigned_value = significand;
                return number;
            }
            if (significand != 0 && significand <= negative_limit) {
                number.kind = Number::Kind::Negative;
                // Negating 2^63 as int64 would overflow, so that one value takes the minimum
                // directly: "-9223372036854775808" reads as Negative, and one more becomes a
                // float.
                number.negative_value = significand == negative_limit
                                            ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(significand);
                return number;
            }
            // "-0" and integers below the signed range read as floats.
        }
        number.kind = Number::Kind::Float;
        // The slice from start includes any minus sign, so from_chars sees the signed literal.
        auto value = float_of(text_.substr(start, at_ - start));
        // Too large a magnitude is an error: "1e400" gives number out of range, while "1e-400"
        // reads as 0.
        if (!value) return fail(error(kOutOfRange));
        number.float_value = *value;
        return number;
    }

    // The nearest double; nothing when the magnitude is too large.
    static std::optional<double> float_of(std::string_view literal) {
        double value = 0;
        // from_chars reports result_out_of_range for both too large and too small magnitudes and
        // leaves value untouched, so overflows decides which case it is. Too small gives a zero
        // with the literal's sign.
        const auto [end, status] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (status == std::errc{}) return value;
        if (status != std::errc::result_out_of_range) return std::nullopt;
        return overflows(literal) ? std::nullopt
                                  : std::optional<double>(literal.starts_with('-') ? -0.0 : 0.0);
    }

    // For a literal out of range: true when it is too large, false when too small.
    static bool overflows(std::string_view literal) {
        // Adds the power of ten of the first non-zero digit to the exponent; a sum of zero or more
        // means a value of at least 1. For "12.5e400": 1 + 400 gives too large. For "0.001e-400":
        // -3 - 400 gives too small.
        const auto e = literal.find_first_of("eE");
        const std::string_view mantissa = literal.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = literal.substr(e + 1);
            const bool negative = digits.starts_with('-');
            if (digits.starts_with('+') || negative) digits.remove_prefix(1);
            for (char c : digits) {
                // Capped so that a long run of exponent digits cannot overflow long long.
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
            }
            if (negative) exponent = -exponent;
        }
        const auto point = mantissa.find('.');
        const std::size_t integer_digits =
            (point == std::string_view::npos ? mantissa.size() : point) - (mantissa.starts_with('-') ? 1 : 0);
        // Position of the first non-zero digit relative to the decimal point.
        long long magnitude = 0;
        long long index = 0;
        for (char c : mantissa) {
            if (!is_digit(c)) continue;
            if (c != '0') {
                // index counts digits only, so the point is not counted: in "0.001", the 1 has
                // index 3 and one integer digit, giving 1 - 1 - 3 = -3.
                magnitude = static_cast<long long>(integer_digits) - 1 - index;
                break;
            }
            ++index;
        }
        return magnitude + exponent >= 0;
    }

    // ---- strings ----

    Result<std::uint16_t> read_hex_escape() {
        // Fewer than four bytes left moves to the end and reports EOF while parsing a string.
        if (text_.size() - at_ < 4) {
            at_ = text_.size();
            return fail(error(kEofString));
        }
        std::uint16_t value = 0;
        bool valid = true;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_ + static_cast<std::size_t>(k)];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else { valid = false; digit = 0; }
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        at_ += 4;
        if (!valid) return fail(error(kInvalidEscape));
        return value;
    }

    // After "\u": one code point, surrogate pairs joined; lone halves refused.
    Status read_unicode_escape(std::string& out) {
        auto first = read_hex_escape();
        if (!first) return fail(first.error());
        if (*first >= 0xDC00 && *first <= 0xDFFF) return fail(error(kLoneSurrogate));
        if (*first < 0xD800 || *first > 0xDBFF) {
            unicode::append_utf8(out, *first);
            return {};
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail(error(kEofString));
            if (text_[at_++] != expected) return fail(error(kEndOfHexEscape));
        }
        auto second = read_hex_escape();
        if (!second) return fail(second.error());
        if (*second < 0xDC00 || *second > 0xDFFF) return fail(error(kLoneSurrogate));
        unicode::append_utf8(out, 0x10000 + ((static_cast<char32_t>(*first) - 0xD800) << 10) +
                                      (static_cast<char32_t>(*second) - 0xDC00));
        return {};
    }

    // After the opening quote: the unescaped text.
    Result<std::string> read_string() {
        std::string out;
        while (true) {
            if (at_end()) return fail(error(kEofString));
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            // Raw bytes below 0x20 are refused, while bytes from 0x80 up are copied as they are,
            // without a UTF-8 check here.
            if (static_cast<unsigned char>(c) < 0x20) {
                // Moves first so the error names the control byte itself.
                ++at_;
                return fail(error(kControlCharacter));
            }
            ++at_;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return fail(error(kEofString));
            switch (text_[at_++]) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u':
                    if (auto ok = read_unicode_escape(out); !ok) return fail(ok.error());
                    break;
                default: return fail(error(kInvalidEscape));
            }
        }
    }

    // ---- values of skipped keys: checked for syntax, then dropped ----

    Status skip_string() {
        while (true) {
            if (at_end()) return fail(error(kEofString));
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return {};
            }
            if (static_cast<unsigned char>(c) < 0x20) return fail(error(kControlCharacter));
            ++at_;
            if (c != '\\') continue;
            if (at_end()) return fail(error(kEofString));
            switch (text_[at_++]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;
                case 'u':
                    if (auto hex = read_hex_escape(); !hex) return fail(hex.error());
                    break;
                default: return fail(error(kInvalidEscape));
            }
        }
    }

    Status skip_number() {
        const char first = peek_or_null();
        // The caller has already consumed any minus sign. The first byte is consumed before the
        // test, so an error stands at it.
        if (!at_end()) ++at_;
        if (first == '0') {
            if (is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
        } else if (first >= '1' && first <= '9') {
            while (is_digit(peek_or_null())) ++at_;
        } else {
            return fail(error(kInvalidNumber));
        }
        if (peek_or_null() == '.') {
            ++at_;
            if (!is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
            while (is_digit(peek_or_null())) ++at_;
        }
        if (peek_or_null() == 'e' || peek_or_null() == 'E') {
            ++at_;
            if (peek_or_null() == '+' || peek_or_null() == '-') ++at_;
            const char digit = peek_or_null();
            if (!at_end()) ++at_;
            if (!is_digit(digit)) return fail(error(kInvalidNumber));
            while (is_digit(peek_or_null())) ++at_;
        }
        return {};
    }

    // An object key of a skipped object and its colon.
    Status skip_key() {
        if (!skip_white_space()) return fail(peek_error(kEofObject));
        if (text_[at_] != '"') return fail(peek_error(kKeyMustBeString));
        ++at_;
        if (auto ok = skip_string(); !ok) return ok;
        if (!skip_white_space()) return fail(peek_error(kEofObject));
        if (text_[at_] != ':') return fail(peek_error(kExpectedColon));
        ++at_;
        return {};
    }

    // Any value, nested to any depth without recursion.
    Status skip_value() {
        // An explicit stack of open brackets replaces recursion, so nesting depth is bounded by
        // memory, not by the call stack.
        std::vector<char> open;  // '[' or '{' of each container being skipped
        while (true) {
            if (!skip_white_space()) return fail(peek_error(kEofValue));
            bool opened = false;
            switch (const char c = text_[at_]) {
                case 'n': ++at_; if (auto ok = expect_ident("ull"); !ok) return ok; break;
                case 't': ++at_; if (auto ok = expect_ident("rue"); !ok) return ok; break;
                case 'f': ++at_; if (auto ok = expect_ident("alse"); !ok) return ok; break;
                case '-': ++at_; if (auto ok = skip_number(); !ok) return ok; break;
                case '"': ++at_; if (auto ok = skip_string(); !ok) return ok; break;
                case '[':
                case '{':
                    ++at_;
                    open.push_back(c);
                    opened = true;
                    break;
                default:
                    if (!is_digit(c)) return fail(peek_error(kExpectedValue));
                    if (auto ok = skip_number(); !ok) return ok;
            }
            // A new container either closes at once (empty) or goes on to its first element,
            // preceded by its key in an object.
            if (opened) {
                const char kind = open.back();
                if (!skip_white_space()) return fail(peek_error(kind == '[' ? kEofList : kEofObject));
                if (text_[at_] != (kind == '[' ? ']' : '}')) {
                    if (kind == '{') {
                        if (auto ok = skip_key(); !ok) return ok;
                    }
                    continue;  // the first element or member value
                }
                ++at_;
                open.pop_back();
            }
            // After a complete value: commas and closing brackets.
            bool next_value = false;
            // After each complete value, closes every container that ends here, or stops at a
            // comma to read the next value. For [[1]], the 1 closes both brackets in this one
            // loop.
            while (!open.empty() && !next_value) {
                const char kind = open.back();
                if (!skip_white_space()) return fail(peek_error(kind == '[' ? kEofList : kEofObject));
                const char c = text_[at_];
                if (c == ',') {
                    ++at_;
                    if (kind == '{') {
                        if (auto ok = skip_key(); !ok) return ok;
                    }
                    next_value = true;
                } else if (c == (kind == '[' ? ']' : '}')) {
                    ++at_;
                    open.pop_back();
                } else {
                    return fail(peek_error(kind == '[' ? kListCommaOrEnd : kObjectCommaOrEnd));
                }
            }
            // Done when the outermost value has ended; a lone scalar ends after one pass.
            if (open.empty()) return {};
        }
    }

    // ---- the fields ----

    Status read_version(AppConfig& config) {
        if (!skip_white_space()) return fail(peek_error(kEofValue));
        const char c = text_[at_];
        // Only a placeholder: each branch that does not return assigns it.
        Result<Number> number = fail("");
        if (c == '-') {
            const std::size_t start = at_++;
            number = read_number(false, start);
        } else if (is_digit(c)) {
            number = read_number(true, at_);
        } else {
            return fail(peek_invalid_type("u32"));
        }
        if (!number) return fail(number.error());
        switch (number->kind) {
            // 4294967296 fails as an invalid value, as does -1 below. 1.0 fails as an invalid
            // type, since any float is another type.
            case Number::Kind::Unsigned:
                if (number->unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
                    return fail(error(jm::invalid_value(number->describe(), "u32")));
                }
                config.config_version = static_cast<std::uint32_t>(number->unsigned_value);
                return {};
            case Number::Kind::Negative:
                return fail(error(jm::invalid_value(number->describe(), "u32")));
            case Number::Kind::Float:
                break;
        }
        return fail(error(jm::invalid_type(number->describe(), "u32")));
    }

    Status read_boolean(bool& value) {
        if (!skip_white_space()) return fail(peek_error(kEofValue));
        switch (text_[at_]) {
            case 't':
                ++at_;
                if (auto ok = expect_ident("rue"); !ok) return ok;
                value = true;
                return {};
            case 'f':
                ++at_;
                if (auto ok = expect_ident("alse"); !ok) return ok;
                value = false;
                return {};
            default:
                return fail(peek_invalid_type("a boolean"));
        }
    }

    Status read_optional_text(std::optional<std::string>& value) {
        // null clears the field. Any other first byte falls through, so "nil" fails with expected
        // ident, and a number fails as not a string.
        if (skip_white_space() && text_[at_] == 'n') {
            ++at_;
            if (auto ok = expect_ident("ull"); !ok) return ok;
            value.reset();
            return {};
        }
        if (!skip_white_space()) return fail(peek_error(kEofValue));
        if (text_[at_] != '"') return fail(peek_invalid_type("a string"));
        ++at_;
        auto text = read_string();
        if (!text) return fail(text.error());
        value = std::move(*text);
        return {};
    }

    Status read_field(std::size_t field, AppConfig& config) {
        switch (field) {
            case 0: return read_version(config);
            case 1: return read_optional_text(config.server_url);
            case 2: return read_boolean(config.tls_strict);
            case 3: return read_optional_text(config.discovered_via);
            // Index 4, ui_lang; read_map and read_sequence never pass a higher one.
            default: return read_optional_text(config.ui_lang);
        }
    }

    // ---- the two forms of the record ----

    // Before the next element of an object or list (after its opening
    // bracket, or after an element): true with the element's first character
    // next, past the comma that separates it; false at the closing bracket,
    // which is left in place.
    Result<bool> next_element(bool& first, char closing, std::string_view eof, std::string_view comma_or_end) {
        // A trailing comma is caught here: "[1,]" gives trailing comma at the bracket, and "[1 2]"
        // gives the comma_or_end message.
        if (!skip_white_space()) return fail(peek_error(eof));
        char c = text_[at_];
        if (c == closing) return false;
        if (c == ',' && !first) {
            ++at_;
            if (!skip_white_space()) return fail(peek_error(kEofValue));
            c = text_[at_];
        } else if (first) {
            first = false;
        } else {
            return fail(peek_error(comma_or_end));
        }
        if (c == closing) return fail(peek_error(kTrailingComma));
        return true;
    }

    // After "{".
    Status read_map(AppConfig& config) {
        // Only known fields are tracked. Unknown keys may repeat, because their values are
        // skipped. Keys are compared after unescaping.
        std::array<bool, kFields.size()> seen{};
        bool first = true;
        while (true) {
            auto more = next_element(first, '}', kEofObject, kObjectCommaOrEnd);
            if (!more) return fail(more.error());
            if (!*more) break;
            if (text_[at_] != '"') return fail(peek_error(kKeyMustBeString));
            ++at_;
            auto key = read_string();
            if (!key) return fail(key.error());

            std::size_t field = 0;
            while (field < kFields.size() && kFields[field] != *key) ++field;
            // A repeat is refused before its colon or value is read.
            if (field < kFields.size() && seen[field]) {
                // The position is taken after the blanks that follow the key
                // (and a closing brace right there).
                if (skip_white_space() && text_[at_] == '}') ++at_;
                return fail(error("duplicate field `" + std::string(kFields[field]) + "`"));
            }

            if (!skip_white_space()) return fail(peek_error(kEofObject));
            if (text_[at_] != ':') return fail(peek_error(kExpectedColon));
            ++at_;
            if (field == kFields.size()) {
                if (auto ok = skip_value(); !ok) return ok;
                continue;
            }
            seen[field] = true;
            if (auto ok = read_field(field, config); !ok) return ok;
        }
        // next_element left the closing brace in place.
        ++at_;  // the closing brace
        return {};
    }

    // After "[": the values in field order.
    Status read_sequence(AppConfig& config) {
        // Reads up to five values. "[]" and "[1]" succeed with defaults for the rest. A sixth
        // value gives trailing characters, and a comma after the fifth value followed by "]" gives
        // trailing comma.
        bool first = true;
        for (std::size_t field = 0; field < kFields.size(); ++field) {
            auto more = next_element(first, ']', kEofList, kListCommaOrEnd);
            if (!more) return fail(more.error());
            if (!*more) break;  // the remaining fields keep their defaults
            if (auto ok = read_field(field, config); !ok) return ok;
        }
        if (!skip_white_space()) return fail(peek_error(kEofList));
        const char c = text_[at_];
        if (c == ']') {
            ++at_;
            return {};
        }
        if (c == ',') {
            ++at_;
            if (skip_white_space() && text_[at_] == ']') return fail(peek_error(kTrailingComma));
        }
        return fail(peek_error(kTrailingCharacters));
    }

    std::string_view text_;
    // Index of the next unread byte; a value equal to the text's size means the end.
    std::size_t at_ = 0;
};

}  // namespace

// A fresh Reader per call, so nothing carries over between texts.
Result<AppConfig> read_app_config(std::string_view text) { return Reader(text).read(); }

}  // namespace mv
