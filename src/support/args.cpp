/*
 * Reads typed arguments out of one call's payload. Each public reader pairs a key with a
 * converter. lookup finds the value, or the error for a bytes payload or a missing required key.
 * read_required or read_optional then run the converter and wrap its bare reason in the shared
 * "invalid args" wording. The converters in the unnamed namespace return the value or a
 * json_mismatch text for a wrong type or an out-of-range number, and as_list applies one converter
 * to every element of an array.
 */
#include "support/args.hpp"

#include <limits>

#include "support/json_mismatch.hpp"

namespace mv {

namespace jm = json_mismatch;

namespace {

// Each conversion gives the value or the reason of the mismatch.
Result<std::string> as_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return fail(jm::invalid_type(jm::describe(value), "a string"));
}

Result<bool> as_boolean(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return fail(jm::invalid_type(jm::describe(value), "a boolean"));
}

// JSON integers arrive either as unsigned or as signed, and both are checked against max; a
// negative signed value fails with its own signed text. For u8 (max 255), 300 fails as the
// unsigned value 300 and -1 as the signed value -1. A float such as 1.0 is neither kind and fails
// as an invalid type named by name.
Result<std::uint64_t> as_unsigned(const Json& value, std::uint64_t max, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) return fail(jm::invalid_value(jm::unsigned_integer(n), name));
        return n;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return fail(jm::invalid_value(jm::signed_integer(n), name));
        if (static_cast<std::uint64_t>(n) > max) {
            return fail(jm::invalid_value(jm::unsigned_integer(static_cast<std::uint64_t>(n)), name));
        }
        return static_cast<std::uint64_t>(n);
    }
    return fail(jm::invalid_type(jm::describe(value), name));
}

// Any JSON number, integer or float, is accepted and read as a double.
Result<double> as_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return fail(jm::invalid_type(jm::describe(value), "f64"));
}

// This has the same split as as_unsigned, with bounds on both sides: 2147483648 fails as unsigned
// and -2147483649 fails as signed.
Result<std::int32_t> as_i32(const Json& value) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(max)) return fail(jm::invalid_value(jm::unsigned_integer(n), "i32"));
        return static_cast<std::int32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < min || n > max) return fail(jm::invalid_value(jm::signed_integer(n), "i32"));
        return static_cast<std::int32_t>(n);
    }
    return fail(jm::invalid_type(jm::describe(value), "i32"));
}

Result<std::uint64_t> as_u64(const Json& value) {
    return as_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint32_t> as_u32(const Json& value) {
    auto n = as_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return fail(n.error());
    return static_cast<std::uint32_t>(*n);
}

Result<std::uint8_t> as_u8(const Json& value) {
    auto n = as_unsigned(value, 255, "u8");
    if (!n) return fail(n.error());
    return static_cast<std::uint8_t>(*n);
}

// An array whose every element converts; the first element that does not
// gives the reason.
template <class Convert>
auto as_list(const Json& list, Convert convert)
    -> Result<std::vector<typename std::invoke_result_t<Convert, const Json&>::value_type>> {
    // Reserving the array's size means the pushes never reallocate. Conversion stops at the first
    // failing element, and that element's reason is returned without its index.
    if (!list.is_array()) return fail(jm::invalid_type(jm::describe(list), "a sequence"));
    std::vector<typename std::invoke_result_t<Convert, const Json&>::value_type> items;
    items.reserve(list.size());
    for (const Json& element : list) {
        auto item = convert(element);
        if (!item) return fail(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
    return text;
}

// A bytes payload fails before any key is looked at, optional keys included. A payload that is not
// an object leaves value null, so a required key then fails as missing and an optional one is
// absent.
Result<const Json*> ArgReader::lookup(std::string_view key, bool required) const {
    const std::string command(command_);  // for the error texts
    if (std::holds_alternative<Bytes>(*payload_)) {
        return fail(invalid(key, "command " + command + " expected a value for key " + std::string(key) +
                                     " but the IPC call used a bytes payload"));
    }
    const Json& arguments = std::get<Json>(*payload_);
    const Json* value = nullptr;
    if (arguments.is_object()) {
        const auto found = arguments.find(key);
        if (found != arguments.end()) value = &*found;
    }
    if (value == nullptr) {
        if (required) {
            return fail(invalid(key, "command " + command + " missing required key " + std::string(key)));
        }
        return nullptr;
    }
    // Null counts as absent only for optional keys; a required key's null reaches the converter
    // and fails there as a wrong type.
    if (!required && value->is_null()) return nullptr;
    return value;
}

template <class Convert>
auto ArgReader::read_required(std::string_view key, Convert convert) const
    -> Result<typename std::invoke_result_t<Convert, const Json&>::value_type> {
    auto value = lookup(key, true);
    if (!value) return fail(value.error());
    auto converted = convert(**value);
    // A lookup error already carries the invalid-args wording, so only a converter's bare reason
    // is wrapped here.
    if (!converted) return fail(invalid(key, converted.error()));
    return std::move(*converted);
}

template <class Convert>
auto ArgReader::read_optional(std::string_view key, Convert convert) const
    -> Result<std::optional<typename std::invoke_result_t<Convert, const Json&>::value_type>> {
    auto value = lookup(key, false);
    if (!value) return fail(value.error());
    // A null pointer from lookup means the key is absent, so the result is an empty optional
    // rather than an error.
    if (*value == nullptr) return std::nullopt;
    auto converted = convert(**value);
    if (!converted) return fail(invalid(key, converted.error()));
    return std::move(*converted);
}

Result<std::string> ArgReader::text(std::string_view key) const {
    return read_required(key, as_text);
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    return read_optional(key, as_text);
}

Result<bool> ArgReader::boolean(std::string_view key) const { return read_required(key, as_boolean); }

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const {
    return read_optional(key, as_boolean);
}

Result<std::uint64_t> ArgReader::u64(std::string_view key) const { return read_required(key, as_u64); }

Result<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
    return read_optional(key, as_u64);
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const { return read_required(key, as_u32); }

Result<std::int32_t> ArgReader::i32(std::string_view key) const { return read_required(key, as_i32); }

Result<std::vector<std::string>> ArgReader::text_list(std::string_view key) const {
    // The list converter is wrapped in a lambda so read_required sees one callable from Json to
    // Result; an element's failure becomes an invalid-args text for the whole key.
    return read_required(key, [](const Json& list) { return as_list(list, as_text); });
}

// Each element must be a JSON integer from 0 to 255.
Result<std::vector<std::uint8_t>> ArgReader::byte_list(std::string_view key) const {
    return read_required(key, [](const Json& list) { return as_list(list, as_u8); });
}

Result<std::optional<double>> ArgReader::optional_number(std::string_view key) const {
    return read_optional(key, as_number);
}

// This returns lookup's result unconverted, so a missing key and a null value both give nullptr.
Result<const Json*> ArgReader::optional_value(std::string_view key) const { return lookup(key, false); }

}  // namespace mv
