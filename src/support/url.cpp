/*
 * Parses an absolute URL into a Url record and writes it back out. parse strips the input, then
 * Parser walks it one byte at a time through a state machine. Each state gets the byte at p_, and
 * finally kEof. A state that hands a byte on to the next state steps p_ back, so the loop's
 * increment reads that byte again. The states fill url_'s scheme, user info, host, port, path
 * segments, query and fragment, with buffer_ holding the part in progress; href, path_text and
 * origin read those fields back.
 */
#include "support/url.hpp"

#include "support/url_host.hpp"
#include "support/url_percent.hpp"

namespace mv::url {

namespace {

// It lies below every value at() returns for a byte (0 to 255), so end of input is never mistaken
// for text.
constexpr int kEof = -1;
constexpr const char* kNoBase = "relative URL without a base";
constexpr const char* kEmptyHost = "empty host";
constexpr const char* kInvalidPort = "invalid port number";

// Bytes are compared unsigned, so non-ASCII bytes above 0x7F are never stripped.
bool is_c0_control_or_space(unsigned char b) { return b <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// A "|" stands for ":" here, as in "c|". Only the form with ":" counts in shorten_path.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// The %2e forms match in any case, so "%2E" and ".%2E" count as dots as well.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, then removes every
// tab and newline.
std::string preprocess(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) {
        input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) {
        input.remove_suffix(1);
    }
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (!is_tab_or_newline(c)) out += c;
    }
    return out;
}

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// One Parser reads one input: run moves url_ out, and the cursor and flags are never reset.
class Parser {
public:
    explicit Parser(std::string input) : in_(std::move(input)) {}

    Result<Url> run() {
        for (;; ++p_) {
            int c = at(p_);
            if (auto status = step(c); !status) return std::unexpected(status.error());
            if (p_ >= static_cast<long>(in_.size())) break;
        }
        return std::move(url_);
    }

private:
    int at(long i) const {
        return i >= 0 && i < static_cast<long>(in_.size()) ? static_cast<unsigned char>(in_[i])
                                                            : kEof;
    }
    std::string_view remaining() const {
        auto next = static_cast<std::size_t>(p_ + 1);
        return next < in_.size() ? std::string_view(in_).substr(next) : std::string_view();
    }
    bool special() const { return url_.is_special(); }
    // "/" always ends a part; "\" too in a special URL.
    bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
    bool ends_authority(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }

    void shorten_path() {
        auto& path = url_.path;
        if (url_.scheme == "file" && path.size() == 1 &&
            is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) path.pop_back();
    }

    Status step(int c) {
        switch (state_) {
            case State::SchemeStart:
                // A first byte that is not a letter means there is no scheme, so "", "/x" and
                // "1:x" all fail here.
                if (!is_alpha(c)) return fail(kNoBase);
                buffer_ += to_lower(c);
                state_ = State::Scheme;
                return {};

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer_ += to_lower(c);
                    return {};
                }
                // Input that ends, or meets any other byte, before ":" has no scheme either.
                if (c != ':') return fail(kNoBase);
                url_.scheme = std::move(buffer_);
                buffer_.clear();
                // file is tested first because it counts as special but has its own states.
                if (url_.scheme == "file") {
                    state_ = State::File;
                } else if (special()) {
                    state_ = State::SpecialAuthoritySlashes;
                } else if (remaining().starts_with('/')) {
                    state_ = State::PathOrAuthority;
                    ++p_;
                } else {
                    url_.has_opaque_path = true;
                    url_.path.assign(1, std::string());
                    state_ = State::OpaquePath;
                }
                return {};

            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                // Two slashes are skipped together. Anything else is read again by the next state,
                // which also drops any further "/" or "\".
                if (c == '/' && remaining().starts_with('/')) {
                    ++p_;
                } else {
                    --p_;
                }
                return {};

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state_ = State::Authority;
                    --p_;
                }
                return {};

            case State::PathOrAuthority:
                if (c == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    --p_;
                }
                return {};

            case State::Authority:
                return authority(c);

            case State::Host:
                return host(c);

            case State::Port:
                return port(c);

            case State::File:
                // Every file URL gets a host, empty unless FileHost sets one, so href always
                // writes "//" for it.
                url_.host = std::string();
                if (c == '/' || c == '\\') {
                    state_ = State::FileSlash;
                } else {
                    state_ = State::Path;
                    --p_;
                }
                return {};

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state_ = State::FileHost;
                } else {
                    state_ = State::Path;
                    --p_;
                }
                return {};

            case State::FileHost:
                return file_host(c);

            case State::PathStart:
                // Special schemes always enter Path, consuming one leading slash. Other schemes
                // may end with an empty path at kEof, or go straight to a query or fragment.
                if (special()) {
                    state_ = State::Path;
                    if (c != '/' && c != '\\') --p_;
                } else if (c == '?') {
                    url_.query = std::string();
                    state_ = State::Query;
                } else if (c == '#') {
                    url_.fragment = std::string();
                    state_ = State::Fragment;
                } else if (c != kEof) {
                    state_ = State::Path;
                    if (c != '/') --p_;
                }
                return {};

            case State::Path:
                path(c);
                return {};

            case State::OpaquePath:
                if (c == '?') {
                    url_.query = std::string();
                    state_ = State::Query;
                } else if (c == '#') {
                    url_.fragment = std::string();
                    state_ = State::Fragment;
                } else if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
                    url_.path[0] += "%20";
                } else if (c != kEof) {
                    append_percent_encoded(url_.path[0], std::string(1, static_cast<char>(c)),
                                           EncodeSet::C0Control);
                }
                return {};

            case State::Query:
                // The query is gathered whole and encoded once, at "#" or at the end, with the
                // encode set chosen by whether the scheme is special.
                if (c == '#' || c == kEof) {
                    append_percent_encoded(*url_.query, buffer_,
                                           special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer_.clear();
                    if (c == '#') {
                        url_.fragment = std::string();
                        state_ = State::Fragment;
                    }
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return {};

            case State::Fragment:
                if (c != kEof) {
                    append_percent_encoded(*url_.fragment, std::string(1, static_cast<char>(c)),
                                           EncodeSet::Fragment);
                }
                return {};
        }
        return {};
    }

    // User info ends at the last "@" of the authority.
    Status authority(int c) {
        if (c == '@') {
            // Each later "@" turns the earlier one into part of the user info as "%40", so user
            // info ends at the last "@". The first ":" switches from username to password, and
            // that choice persists across "@"s.
            if (at_sign_seen_) buffer_ = "%40" + buffer_;
            at_sign_seen_ = true;
            for (char b : buffer_) {
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                                       std::string_view(&b, 1), EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (ends_authority(c)) {
            if (at_sign_seen_ && buffer_.empty()) return fail(kEmptyHost);
            p_ -= static_cast<long>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_ += static_cast<char>(c);
        }
        return {};
    }

    Status host(int c) {
        // Colons inside "[...]" belong to the host, as in "[::1]"; the brackets stay in the
        // buffer.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return fail(kEmptyHost);
            auto parsed = parse_host(buffer_, !special());
            if (!parsed) return std::unexpected(parsed.error());
            url_.host = std::move(*parsed);
            buffer_.clear();
            state_ = State::Port;
        } else if (ends_authority(c)) {
            --p_;
            if (special() && buffer_.empty()) return fail(kEmptyHost);
            auto parsed = parse_host(buffer_, !special());
            if (!parsed) return std::unexpected(parsed.error());
            url_.host = std::move(*parsed);
            buffer_.clear();
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_ += static_cast<char>(c);
        }
        return {};
    }

    // Digits up to 65535; an empty port is no port; the default is dropped.
    Status port(int c) {
        if (is_digit(c)) {
            // The check after each digit stops the value before it can grow past 655359, so a long
            // run of digits cannot overflow.
            port_value_ = port_value_ * 10 + static_cast<unsigned long>(c - '0');
            if (port_value_ > 65535) return fail(kInvalidPort);
            port_digits_ = true;
            return {};
        }
        if (!ends_authority(c)) return fail(kInvalidPort);
        if (port_digits_) {
            auto value = static_cast<std::uint16_t>(port_value_);
            if (value != default_port(url_.scheme)) url_.port = value;
        }
        state_ = State::PathStart;
        --p_;
        return {};
    }

    Status file_host(int c) {
        if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_ += static_cast<char>(c);
            return {};
        }
        --p_;
        if (is_windows_drive_letter(buffer_)) {
            // The drive letter belongs to the path; the path state goes on
            // with what the buffer holds.
            state_ = State::Path;
            return {};
        }
        if (buffer_.empty()) {
            url_.host = std::string();
        } else {
            auto parsed = parse_host(buffer_, false);
            if (!parsed) return std::unexpected(parsed.error());
            // A host that parse_host returns as "localhost" is stored empty.
            url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
            buffer_.clear();
        }
        state_ = State::PathStart;
        return {};
    }

    void path(int c) {
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
            bool slash = is_slash(c);
            if (is_double_dot(buffer_)) {
                shorten_path();
                if (!slash) url_.path.emplace_back();
            } else if (is_single_dot(buffer_)) {
                if (!slash) url_.path.emplace_back();
            } else {
                // Only the first segment of a file path is normalized, from "c|" to "c:".
                if (url_.scheme == "file" && url_.path.empty() &&
                    is_windows_drive_letter(buffer_)) {
                    buffer_[1] = ':';
                }
                url_.path.push_back(std::move(buffer_));
            }
            buffer_.clear();
            if (c == '?') {
                url_.query = std::string();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment = std::string();
                state_ = State::Fragment;
            }
            return;
        }
        append_percent_encoded(buffer_, std::string(1, static_cast<char>(c)), EncodeSet::Path);
    }

    std::string in_;
    long p_ = 0;
    State state_ = State::SchemeStart;
    Url url_;
    std::string buffer_;
    // These two flags span the whole authority, so several "@"s and ":"s are judged together.
    bool at_sign_seen_ = false;
    bool password_token_seen_ = false;
    bool inside_brackets_ = false;
    // Holds the digits read so far. port_digits_ tells "h:", which gives no port, apart from
    // "h:0".
    unsigned long port_value_ = 0;
    bool port_digits_ = false;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    // Six schemes are special: file plus the five with a default port.
    return scheme == "file" || default_port(scheme).has_value();
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::path_text() const {
    // An opaque path is its one stored text. Otherwise each segment is preceded by "/", so an
    // empty path writes nothing and a path of one empty segment writes "/".
    if (has_opaque_path) return path.empty() ? std::string() : path[0];
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";
    }
    out += path_text();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Origin::serialize() const {
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

std::optional<Origin> Url::origin() const {
    // A blob URL has the origin of the http or https URL in its path. Any other inner URL, or one
    // that fails to parse, gives no origin.
    if (scheme == "blob") {
        auto inner = parse(path_text());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return inner->origin();
        }
        return std::nullopt;
    }
    if (scheme == "file" || !is_special() || !host) return std::nullopt;
    return Origin{scheme, *host, port};
}

Result<Url> parse(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace mv::url
