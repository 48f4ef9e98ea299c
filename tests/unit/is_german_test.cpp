/*
 * Tests that kestmor::is_german decides German from the first entry of a preferred-language list.
 * They also test that webshell::preferred_languages builds that list from locale environment
 * variables, turning names such as de_DE.UTF-8 into tags such as de-DE. A map stands in for the
 * environment through a lookup callback, so no real variable is read or set.
 */
#include "shared/is_german.h"
#include "webshell/core/preferred_languages.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// By these cases the first entry must begin with d and e in either case: "deu" passes, "en-DE"
// fails, and a German second entry behind "en-GB" is never looked at.
TEST(IsGerman, DecidesByTheFirstPreferredLanguageOnly) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"de"}, true},
        {{"de-DE"}, true},
        {{"de-AT", "en-US"}, true},
        {{"DE-CH"}, true},
        {{"de-CH", "fr-CH"}, true},
        {{"dE"}, true},
        {{"deu"}, true}, // the rule looks at two characters only
        {{"en-GB", "de-DE"}, false},
        {{"en-DE"}, false},
        {{"d"}, false},
        {{""}, false},
        {{}, false},
        {{std::string("de\xff", 3)}, false}, // not UTF-8: no decision for German
        {{"d\xc3\xa9"}, false},              // "dé"
    };
    for (const auto& [languages, german] : cases) {
        EXPECT_EQ(kestmor::is_german(languages), german)
            << (languages.empty() ? "(none)" : languages.front());
    }
}

using Environment = std::map<std::string, std::string>;

std::vector<std::string> languages_in(const Environment& environment) {
    // An unset name comes back as nullopt while a name set to "" comes back as an empty string,
    // which lets the empty LC_ALL case count as set-but-empty rather than missing.
    return webshell::preferred_languages([&](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(std::string(name));
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

TEST(PreferredLanguages, FollowTheGettextOrder) {
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> languages;
    };
    // LANGUAGE entries come first in their own order, then the locale's tag: "en_GB:de" with LANG
    // de_DE.UTF-8 gives en-GB, de, de-DE. A repeat is kept once, and under C, POSIX or no locale
    // LANGUAGE yields nothing.
    const std::vector<Case> cases = {
        {"nothing set", {}, {}},
        {"LANG with codeset", {{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {"modifier dropped", {{"LANG", "ca_ES.UTF-8@valencia"}}, {"ca-ES"}},
        {"language only", {{"LANG", "de"}}, {"de"}},
        {"plain C locale", {{"LANG", "C"}}, {}},
        {"C with codeset", {{"LANG", "C.UTF-8"}}, {}},
        {"POSIX", {{"LC_ALL", "POSIX"}}, {}},
        {"LC_ALL wins over LANG", {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"fr-FR"}},
        {"LC_MESSAGES wins over LANG", {{"LC_MESSAGES", "de_CH"}, {"LANG", "en_US"}}, {"de-CH"}},
        {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "de_AT.UTF-8"}}, {"de-AT"}},
        {"LANGUAGE list first",
         {{"LANGUAGE", "en_GB:de"}, {"LANG", "de_DE.UTF-8"}},
         {"en-GB", "de", "de-DE"}},
        {"LANGUAGE empty entries skipped", {{"LANGUAGE", ":de::"}, {"LANG", "en_US"}}, {"de", "en-US"}},
        {"duplicates once", {{"LANGUAGE", "de_DE"}, {"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {"LANGUAGE ignored under the C locale", {{"LANGUAGE", "de"}, {"LANG", "C"}}, {}},
        {"LANGUAGE ignored without a locale", {{"LANGUAGE", "de"}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languages_in(c.environment), c.languages) << c.name;
    }
}

TEST(PreferredLanguages, FeedTheGermanDecision) {
    EXPECT_TRUE(kestmor::is_german(languages_in({{"LANG", "de_DE.UTF-8"}})));
    EXPECT_FALSE(kestmor::is_german(languages_in({{"LANGUAGE", "en"}, {"LANG", "de_DE.UTF-8"}})));
    EXPECT_FALSE(kestmor::is_german(languages_in({{"LANG", "C.UTF-8"}})));
}

} // namespace
