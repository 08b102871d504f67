#include "shell/bridge_script.hpp"

#include <random>

#include "support/json.hpp"

namespace mv::shell {

namespace embedded {
extern const std::string_view bridge_js;
extern const std::string_view bridge_shell_open_js;
}  // namespace embedded

namespace {

void replace_quoted(std::string& script, std::string_view placeholder, std::string_view value) {
    const std::string quoted = "\"" + std::string(placeholder) + "\"";
    const std::string literal = Json(std::string(value)).dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
    for (auto at = script.find(quoted); at != std::string::npos; at = script.find(quoted, at + literal.size())) {
        script.replace(at, quoted.size(), literal);
    }
}

}  // namespace

std::string new_invoke_key() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = source();
        for (int j = 0; j < 8; ++j) {
            key.push_back(kDigits[word & 0xf]);
            word >>= 4;
        }
    }
    return key;
}

std::string bridge_script(std::string_view invoke_key, std::string_view window_label) {
    std::string script(embedded::bridge_js);
    replace_quoted(script, "@@MIROVANE_INVOKE_KEY@@", invoke_key);
    replace_quoted(script, "@@MIROVANE_WINDOW_LABEL@@", window_label);
    return script;
}

std::string_view shell_open_script() { return embedded::bridge_shell_open_js; }

}  // namespace mv::shell
