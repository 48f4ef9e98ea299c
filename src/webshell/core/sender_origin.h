#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// Tells whether a call comes from the document that the web view shows now. The bridge script records its
// document's address before any page script runs and sends it with every call; while a view loads the next
// page, it already reports that page's address although the old document can still call. Comparing the two
// origins (scheme, host and port) keeps a page that is leaving from borrowing the grants of the page that is
// coming. Both texts rarely change, so each keeps its last parsed origin.
class SenderOriginCheck {
public:
    // False when either text is missing or does not parse as a URL.
    bool same_origin(std::optional<std::string_view> sender_document, std::string_view current_url);

private:
    struct Parsed {
        bool filled = false;
        std::string text;
        std::optional<std::string> origin;
    };
    static const std::optional<std::string>& origin_of(Parsed& cache, std::string_view url);

    Parsed m_sender;
    Parsed m_current;
};

} // namespace webshell
