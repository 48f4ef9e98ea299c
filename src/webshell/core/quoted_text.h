#pragma once

#include <string>
#include <string_view>

namespace webshell {

// `text` between double quotes, fit to stand inside one diagnostic line whatever it holds: control
// characters (C0, DEL and C1, which a terminal may act on), the quote and the backslash are escaped as in a
// JSON string ("\n", "\"", "\\", "\u0085"), and a byte that is not part of well-formed UTF-8 as "\xNN".
// Other characters stand as they are.
std::string quoted_for_display(std::string_view text);

} // namespace webshell
