#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace webshell {

// Diagnostics are single lines on standard error that begin with the program's name in lower case and ": ".
// The name is set as the application is built (before that, lines begin "webshell: ").
void set_diagnostic_name(std::string_view name);

// Writes "<name>: <line>" and a newline in one write, so lines from several threads never mix.
void report(std::string_view line);

// The text of the exception being handled, for a catch block that reports it.
std::string current_exception_text();

} // namespace webshell
