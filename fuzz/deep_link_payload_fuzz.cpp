// The deep-link event's payload: links only from a JSON array of URL texts, each one's serialization
// stable, and the route of each link of the program's own scheme plainly safe to append to the origin.
#include "fuzz_check.h"
#include "lib/deep_link_route.h"
#include "lib/links/deep_link_payload.h"
#include "webshell/core/json_text.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto urls = kestmor::deep_link_urls(payload);
    if (!urls) {
        return 0;
    }
    const auto json = webshell::parse_json(payload);
    FUZZ_CHECK(json && json->is_array() && json->size() == urls->size());
    for (const auto& url : *urls) {
        const auto again = webshell::parse_url(url.href());
        FUZZ_CHECK(again && again->href() == url.href());
        if (const auto route = kestmor::deep_link_route(url)) {
            FUZZ_CHECK(kestmor::is_valid_route(*route));
            FUZZ_CHECK(route->find("..") == std::string::npos && route->find('%') == std::string::npos);
        }
    }
    return 0;
}
