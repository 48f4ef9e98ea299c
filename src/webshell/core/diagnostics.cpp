/*
 * Keeps one program name, shared by all threads, that prefixes every diagnostic line on standard
 * error. set_diagnostic_name lower-cases the name and replaces it under a mutex. report copies the
 * name under that same mutex before writing.
 */
#include "webshell/core/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace webshell {
namespace {

// Function-local statics are built on first use, so calls made during static initialisation still
// find them.
std::mutex& name_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& diagnostic_name() {
    static std::string name = "webshell";
    return name;
}

} // namespace

void set_diagnostic_name(std::string_view name) {
    // An empty name is ignored and the previous one stays.
    if (name.empty()) {
        return;
    }
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::lock_guard lock(name_mutex());
    diagnostic_name() = std::move(lower);
}

void report(std::string_view line) {
    std::string text;
    {
        // The lock covers only the copy, so the write to stderr never holds it.
        std::lock_guard lock(name_mutex());
        text = diagnostic_name();
    }
    text.append(": ").append(line).push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string current_exception_text() {
    try {
        // This rethrows the active exception, so it must run inside a catch block; with none
        // active, std::terminate is called.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace webshell
