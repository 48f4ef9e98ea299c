#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// One file of the local pages as the build stored it: its key ("/" + file name) and its bytes as one Brotli
// stream. The bytes live in the program's read-only data; nothing here owns them.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

// The table of local pages made at build time from dist-www/, with the CSP hash sources of their scripts.
struct EmbeddedPages {
    // Sorted by key, so that a lookup is a binary search.
    std::vector<EmbeddedAsset> assets;
    // "'sha256-<base64>'" for every script file, sorted by text; added to script-src of every page.
    std::vector<std::string> script_hashes;
    // The hash sources of inline scripts per HTML page. Every list is empty: pages carry no inline script.
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;

    const EmbeddedAsset* find(std::string_view key) const;
};

} // namespace webshell
