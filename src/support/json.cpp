#include "support/json.hpp"

#include <set>
#include <vector>

#include "support/json_text_scan.hpp"
#include "support/text_position.hpp"

namespace mv {

std::string dump_compact(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

OrderedJson text_or_null(const std::optional<std::string>& text) {
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the page only needs the description.
std::string reader_description(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// "line L, column C" of a byte offset: the column of that byte, as the
// reader counts in its own messages.
std::string position_of(std::string_view text, std::size_t offset) {
    const TextPosition at = position_in(text, offset);
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// The text as the reader gets it: refused when it nests too deep, each lone
// surrogate escape overwritten with "\ufffd". Both escapes are six bytes, so
// the reader's error positions stay those of the original text. mended holds
// the copy when one is needed.
Result<std::string_view> prepare(std::string_view text, std::string& mended) {
    const JsonTextScan scan = scan_json_text(text, kMaxJsonNesting);
    if (scan.too_deep_at) {
        return fail("parse error at " + position_of(text, *scan.too_deep_at) + ": nesting deeper than " +
                    std::to_string(kMaxJsonNesting) + " levels");
    }
    if (scan.lone_surrogates.empty()) return text;
    mended.assign(text);
    for (const std::size_t at : scan.lone_surrogates) mended.replace(at, 6, "\\ufffd");
    return std::string_view(mended);
}

}  // namespace

Result<Json> parse_json(std::string_view original) {
    std::string mended;
    auto text = prepare(original, mended);
    if (!text) return fail(std::move(text.error()));
    try {
        return Json::parse(text->begin(), text->end());
    } catch (const nlohmann::json::exception& error) {
        return fail(reader_description(error));
    }
}

Result<Json> parse_json_strict(std::string_view original) {
    if (original.starts_with("\xEF\xBB\xBF")) {
        return fail("byte-order mark before the JSON value at line 1 column 1");
    }
    std::string mended;
    auto prepared = prepare(original, mended);
    if (!prepared) return fail(std::move(prepared.error()));
    const std::string_view text = *prepared;
    // One set of keys per object being read; the innermost is at the back.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    bool found_duplicate = false;
    auto check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string()) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    if (!open_objects.back().insert(key).second && !found_duplicate) {
                        found_duplicate = true;
                        duplicate = key;
                    }
                }
                break;
            default:
                break;
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), check_keys);
    } catch (const nlohmann::json::exception& error) {
        return fail(reader_description(error));
    }
    if (found_duplicate) return fail("duplicate key `" + duplicate + "`");
    return value;
}

}  // namespace mv
