#pragma once

#include <string_view>

namespace webshell {
class App;
class Url;
} // namespace webshell

namespace kestmor {

// Acts on one link while the program runs: kestmor://ask shows the quick window and kestmor://computer the
// Computer window (hosts compared exactly, path and query ignored); any other link of the program's scheme
// opens its route on the service origin in the main window. A link of another scheme does nothing.
void handle_deep_link(webshell::App& app, const webshell::Url& url);

// The deep-link service's new-URL event: a JSON array of URL texts, acted on in order. A payload that is
// anything else (not JSON, not an array, an element that is not a string or not a URL, trailing text) is
// dropped whole, so that a bad link never lets the ones beside it act.
void handle_deep_link_event(webshell::App& app, std::string_view payload);

} // namespace kestmor
