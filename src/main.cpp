#include "config/build_settings.h"
#include "lib/startup/run.h"

#include <cstdlib>

int main() {
    // Once its environment variable is set, WebKit's remote inspector lets whoever connects run scripts in
    // every page, whatever the views' own settings say. Only a build with developer extras lets it start;
    // this runs before any thread or web context exists.
    if constexpr (!kestmor::build_settings::developer_extras) {
        unsetenv("WEBKIT_INSPECTOR_SERVER");
        unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    return kestmor::run();
}
