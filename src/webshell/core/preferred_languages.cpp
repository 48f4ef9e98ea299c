/*
 * Builds a list of language tags from the locale environment variables, following gettext's
 * precedence. The variables are read through an injected lookup, and the overload without
 * arguments plugs in getenv. Each candidate goes through locale_to_language_tag, and entries
 * without a tag, or repeated ones, are dropped.
 */
#include "webshell/core/preferred_languages.h"

#include <algorithm>
#include <cstdlib>

namespace webshell {
namespace {

bool is_plain_locale(std::string_view locale) {
    // find_first_of gives npos when there is no '.' or '@', and substr then keeps the whole name.
    // "C.UTF-8" has the base "C" and counts as plain.
    const auto base = locale.substr(0, locale.find_first_of(".@"));
    return base == "C" || base == "POSIX";
}

} // namespace

std::optional<std::string> locale_to_language_tag(std::string_view locale) {
    const auto base = locale.substr(0, locale.find_first_of(".@"));
    if (base.empty() || is_plain_locale(locale)) {
        return std::nullopt;
    }
    std::string tag(base);
    std::ranges::replace(tag, '_', '-');
    return tag;
}

std::vector<std::string> preferred_languages(const EnvironmentLookup& lookup) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = lookup(name); value && !value->empty()) {
            locale = std::move(*value);
            break;
        }
    }
    std::vector<std::string> languages;
    const auto add = [&](std::string_view entry) {
        if (auto tag = locale_to_language_tag(entry);
            tag && std::ranges::find(languages, *tag) == languages.end()) {
            languages.push_back(std::move(*tag));
        }
    };
    // gettext ignores LANGUAGE while the messages locale is the plain one (unset counts as plain).
    if (!locale.empty() && !is_plain_locale(locale)) {
        if (const auto list = lookup("LANGUAGE"); list && !list->empty()) {
            std::string_view rest = *list;
            while (!rest.empty()) {
                const auto colon = rest.find(':');
                add(rest.substr(0, colon));
                rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            }
        }
    }
    add(locale);
    return languages;
}

std::vector<std::string> preferred_languages() {
    return preferred_languages([](std::string_view name) -> std::optional<std::string> {
        // getenv needs a NUL-terminated name, which a string_view does not promise.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

} // namespace webshell
