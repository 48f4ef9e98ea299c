#pragma once

#include <string>
#include <webkit2/webkit2.h>

// Adds the observer of the Computer page (pages/computer_observer.js, taken from the embedded pages) to the
// web view as a user script that runs at the start of every document of its top frame, before the page's
// own script, called with `settings_json` as its settings. False when the bench's pages do not hold it.
bool add_page_observer(WebKitWebView* view, const std::string& settings_json);
