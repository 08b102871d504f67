/*
 * Percent-encoding helpers for the URL parser: the URL Standard's encode sets, an encoder writing
 * upper-case %XX for bytes in a chosen set, an encoder that keeps only RFC 3986 unreserved bytes,
 * and a decoder.
 */
#include "support/url_percent.hpp"

namespace mv::url {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Besides C0 controls, this set holds DEL and every non-ASCII byte, so UTF-8 sequences are encoded
// byte by byte.
bool in_c0_control_set(unsigned char b) { return b <= 0x1F || b > 0x7E; }

bool in_query_set(unsigned char b) {
    return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
    return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

}  // namespace

// The sets nest: C0 control within query, query within path, and path within userinfo.
// SpecialQuery adds only the apostrophe to query.
bool in_encode_set(unsigned char b, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return in_c0_control_set(b);
        case EncodeSet::Fragment:
            return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' ||
                   b == '`';
        case EncodeSet::Query:
            return in_query_set(b);
        case EncodeSet::SpecialQuery:
            return in_query_set(b) || b == '\'';
        case EncodeSet::Path:
            return in_path_set(b);
        case EncodeSet::Userinfo:
            // The range '[' to '^' covers '[', '\', ']' and '^'.
            return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
                   (b >= '[' && b <= '^') || b == '|';
    }
    // Reached only by a value outside the enum, in which case every byte is encoded.
    return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (in_encode_set(b, set)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
}

// Encodes every byte except ASCII letters, digits and "-._~", so "a b/c" becomes "a%20b%2Fc".
std::string percent_encode_component(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// A '%' not followed by two hex digits is copied unchanged, so "%41%4g%" gives "A%4g%". The result
// is raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace mv::url
