/*
 * Checks a language tag by its length and characters only, so "--" or "a-" pass: the order of
 * subtags is not examined.
 */
#include "lib/language_tag.hpp"

namespace mv {

bool is_language_tag(std::string_view text) {
    if (text.empty() || text.size() > kMaxLanguageTagLength) return false;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-') return false;
    }
    return true;
}

}  // namespace mv
