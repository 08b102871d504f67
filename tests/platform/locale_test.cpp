/*
 * Checks how preferred_ui_language derives a UI language tag from LANGUAGE, LC_ALL, LC_MESSAGES
 * and LANG. The cases cover the tag's form, the order of precedence and values that yield nothing.
 */
#include "platform/locale.hpp"

#include <gtest/gtest.h>

#include "platform/env_guard.hpp"

namespace mv::platform {
namespace {

using std::nullopt;
using Value = std::optional<std::string>;

// nullopt in a variable field means unset; nullopt in expected means no language.
struct LocaleCase {
    Value language, lc_all, lc_messages, lang;
    Value expected;
};

TEST(PreferredUiLanguage, FromLocaleVariables) {
    // For example, "de_DE@euro" drops the modifier and turns "_" into "-", giving "de-DE". "C" in
    // LC_ALL gives nothing even though LC_MESSAGES holds "fr_FR".
    const LocaleCase cases[] = {
        {nullopt, nullopt, nullopt, "pt_BR.UTF-8", "pt-BR"},
        {nullopt, nullopt, nullopt, "de_DE@euro", "de-DE"},
        {nullopt, nullopt, nullopt, "en_US.UTF-8@latin", "en-US"},
        {nullopt, nullopt, nullopt, "fr", "fr"},
        {nullopt, nullopt, nullopt, "C", nullopt},
        {nullopt, nullopt, nullopt, "C.UTF-8", nullopt},
        {nullopt, nullopt, nullopt, "POSIX", nullopt},
        {nullopt, nullopt, nullopt, "", nullopt},
        {nullopt, nullopt, nullopt, nullopt, nullopt},
        {nullopt, nullopt, nullopt, "../../x", nullopt},
        // Precedence: LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
        {"sv_SE:en_US", "de_DE.UTF-8", "fr_FR", "it_IT", "sv-SE"},
        {nullopt, "de_DE.UTF-8", "fr_FR", "it_IT", "de-DE"},
        {nullopt, nullopt, "fr_FR", "it_IT", "fr-FR"},
        {nullopt, "C", "fr_FR", "it_IT", nullopt},
        // Empty variables and empty list entries count as unset.
        {"", "", "", "it_IT", "it-IT"},
        {":nl_NL:en", nullopt, nullopt, "it_IT", "nl-NL"},
        {":", nullopt, nullopt, "it_IT", "it-IT"},
    };
    mv::testing::EnvGuard guard({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    // Each of the four variables is set or removed for every case, so no value carries over from
    // the case before.
    for (const auto& c : cases) {
        mv::testing::set_or_remove("LANGUAGE", c.language);
        mv::testing::set_or_remove("LC_ALL", c.lc_all);
        mv::testing::set_or_remove("LC_MESSAGES", c.lc_messages);
        mv::testing::set_or_remove("LANG", c.lang);
        EXPECT_EQ(preferred_ui_language(), c.expected)
            << "LANGUAGE=" << c.language.value_or("<unset>") << " LC_ALL=" << c.lc_all.value_or("<unset>")
            << " LC_MESSAGES=" << c.lc_messages.value_or("<unset>") << " LANG=" << c.lang.value_or("<unset>");
    }
}

}  // namespace
}  // namespace mv::platform
