/*
 * Turns the host part of a URL into its serialised form, following the URL Standard's host parser.
 * parse_host is the only entry point. A bracketed input goes through parse_ipv6 and
 * serialize_ipv6. For a non-special scheme, the text is only checked for forbidden bytes and
 * percent-encoded. Otherwise the text is percent-decoded, mapped through ICU's UTS #46 ToASCII and
 * checked for forbidden domain bytes; when its last label reads as a number, it goes to
 * parse_ipv4, which yields dotted decimal.
 */
#include "support/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/url_percent.hpp"

namespace mv::url {

namespace {

// Failure reasons handed to fail(); the IPv6, opaque-host, IDNA and IPv4 branches of parse_host
// each report one of these.
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidDomainCharacter = "invalid domain character";
constexpr const char* kInvalidIdn = "invalid international domain name";

// Bytes rejected in an opaque host; is_forbidden_domain_byte widens this set for domains.
bool is_forbidden_host_byte(unsigned char b) {
    switch (b) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains also reject every C0 control, '%' and DEL, so a '%' that is still present after
// percent-decoding and IDNA fails here.
bool is_forbidden_domain_byte(unsigned char b) {
    return is_forbidden_host_byte(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Precondition: c is a hex digit, which each caller checks with is_hex_digit first.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- IPv6 ---------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the text between the brackets into eight 16-bit pieces. piece is the index of the next
// piece to fill, and compress is the index set when "::" was read. For "1::2", piece 0 gets 1, the
// second ':' sets piece and compress to 2, 2 goes into piece 2, and the shift at the end moves it
// to piece 7, giving 1:0:0:0:0:0:0:2.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
    Ipv6 address{};
    int piece = 0;
    std::optional<int> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? in[i] : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            // Two pieces must still be free for the four numbers.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Each number shifts the piece left by eight bits, so two numbers build one 16-bit
                // piece.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // A single trailing ':' fails, as does any other byte here, such as a fifth hex digit.
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Pieces written after "::" are moved to the end, last first, leaving zeros where "::" stood.
    // Without "::", exactly eight pieces must have been written.
    if (compress) {
        int swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes each piece as lower-case hex without leading zeros, separated by ':'. Example:
// 1:0:0:2:0:0:0:3 has runs of length 2 and 3, and the later, longer one is compressed, giving
// "[1:0:0:2::3]".
std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is written "::".
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        // At the run's start, one ':' is added to the ':' the previous piece already wrote (or
        // "::" when the run starts at piece 0), and the zero pieces that follow are skipped.
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        do {
            piece.insert(piece.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- IPv4 ---------------------------------------------------------------

// Any value past this bound fails every range check, so larger numbers are
// clamped here instead of overflowing.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

// Reads one dotted part. "0x" or "0X" selects hex, any other leading '0' selects octal, and
// otherwise the part is decimal. A bare prefix reads as 0: "0x7f" gives 127, "010" gives 8, and
// "09" fails because 9 is not an octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    int radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        radix = 16;
        in.remove_prefix(2);
    } else if (in.size() >= 2 && in[0] == '0') {
        radix = 8;
        in.remove_prefix(1);
    }
    if (in.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : in) {
        int digit;
        if (radix == 16 && is_hex_digit(c)) {
            digit = hex_value(c);
        } else if (is_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

// Always returns at least one part and keeps empty parts, so "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_on_dots(std::string_view in) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = in.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(in.substr(start));
            return parts;
        }
        parts.push_back(in.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether the domain is read as IPv4. One trailing dot is ignored, then the last label
// must be all decimal digits or parse as an IPv4 number. "example.com" stays a domain, while
// "1.2.3.4." and "foo.0x10" both go to parse_ipv4.
bool ends_in_a_number(std::string_view in) {
    auto parts = split_on_dots(in);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
    auto parts = split_on_dots(in);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(kInvalidIpv4);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail(kInvalidIpv4);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail(kInvalidIpv4);
    }
    // numbers holds one to four values here, so the shift runs from 8 to 32 bits.
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(kInvalidIpv4);
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

// ---- Domains ------------------------------------------------------------

// UTS #46 ToASCII with the URL Standard's settings: CheckBidi and
// CheckJoiners on, Transitional_Processing and UseSTD3ASCIIRules off,
// CheckHyphens and VerifyDnsLength off (their errors are ignored).
Result<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    // The UTS #46 object is opened once for the process. If opening fails, idna stays null and
    // every later call fails.
    static UIDNA* const idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (idna == nullptr) return fail(kInvalidIdn);

    // These errors come from the hyphen and DNS-length checks that the settings turn off, so they
    // are masked out of info.errors; any other error fails.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                       UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Starts with a guess of four output bytes per input byte plus slack. On
    // U_BUFFER_OVERFLOW_ERROR, ICU reports the needed length, the buffer is resized to it, and the
    // second attempt runs.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(),
                                                static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return fail(kInvalidIdn);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return fail(kInvalidIdn);
}

}  // namespace

// A leading '[' requires a closing ']'. The inner text must be a complete IPv6 address, and it is
// re-serialised in compressed lower-case form.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail(kInvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(kInvalidIpv6);
        return serialize_ipv6(*address);
    }
    // Non-special schemes keep the host opaque: there is no decoding and no IDNA. Forbidden bytes
    // are rejected, and C0 controls, DEL and non-ASCII bytes are percent-encoded.
    if (is_opaque) {
        for (char c : input) {
            if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
                return fail(kInvalidDomainCharacter);
            }
        }
        std::string out;
        append_percent_encoded(out, input, EncodeSet::C0Control);
        return out;
    }
    // Percent-decoding happens before IDNA, so "%41.example" is mapped as "A.example".
    std::string domain = percent_decode(input);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    // An empty ASCII name fails here, even though the empty-label error was masked above.
    if (ascii->empty()) return fail(kInvalidDomainCharacter);
    for (char c : *ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
            return fail(kInvalidDomainCharacter);
        }
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace mv::url
