#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// Reads one environment variable; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The user's preferred languages as language tags ("de-DE", "en"), most preferred first, in the order gettext
// uses: the messages locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG; unless that locale is
// the plain "C" or "POSIX" one, a non-empty LANGUAGE list (colon-separated) comes first, and the locale
// itself follows. Locale names lose their codeset and modifier ("de_DE.UTF-8@euro" gives "de-DE"); "C" and
// "POSIX" name no language. The list can be empty.
std::vector<std::string> preferred_languages(const EnvironmentLookup& lookup);

// The same for this process's environment.
std::vector<std::string> preferred_languages();

// A locale name as a language tag; none for an empty name or the "C"/"POSIX" locale.
std::optional<std::string> locale_to_language_tag(std::string_view locale);

} // namespace webshell
