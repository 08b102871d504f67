#pragma once
// Reads the arguments of one command call, by the rules every command shares:
// - a bytes payload fails every argument, optional ones included:
//   "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"
// - a required argument must be a key of the argument object, else
//   "command {cmd} missing required key {key}"; null is a wrong type for it;
// - an optional argument is absent when its key is missing, its value null or
//   the payload no object;
// - integers accept only JSON integers in range (1.0 is not an integer);
// - each failure is worded "invalid args `{key}` for command `{cmd}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace mv {

// What a page passed: normally a JSON value (the argument object), or raw
// bytes when it handed over a byte buffer instead of an object.
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

// Refers to the call's command name and payload, which must outlive it; no
// read copies the payload (a reader is made per call, used at once, and
// dropped). Only values the reads return are copies.
class ArgReader {
public:
    ArgReader(std::string_view command, const Payload& payload) : command_(command), payload_(&payload) {}
    // A temporary payload would be gone before the first read.
    ArgReader(std::string_view command, Payload&& payload) = delete;

    std::string_view command() const { return command_; }
    const Payload& payload() const { return *payload_; }

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::uint64_t> u64(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<std::int32_t> i32(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    Result<std::vector<std::uint8_t>> byte_list(std::string_view key) const;
    Result<std::optional<double>> optional_number(std::string_view key) const;
    // The value as it is, for a command that passes it on unread; nullptr
    // when absent.
    Result<const Json*> optional_value(std::string_view key) const;

private:
    // The value under key: nullptr when absent (optional) or an error text.
    Result<const Json*> lookup(std::string_view key, bool required) const;
    std::string invalid(std::string_view key, std::string_view reason) const;
    // Looks key up and converts its value; a failed conversion is worded as
    // an invalid argument. Defined where they are used.
    template <class Convert>
    auto read_required(std::string_view key, Convert convert) const
        -> Result<typename std::invoke_result_t<Convert, const Json&>::value_type>;
    template <class Convert>
    auto read_optional(std::string_view key, Convert convert) const
        -> Result<std::optional<typename std::invoke_result_t<Convert, const Json&>::value_type>>;

    std::string_view command_;
    const Payload* payload_;
};

}  // namespace mv
