#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor::embed {

// One file of the pages folder as it will be embedded.
struct PageFile {
    std::string key; // "/" + file name
    std::size_t served_bytes = 0;
    std::vector<std::uint8_t> brotli;
};

// Everything the generated table holds, in the order it is written.
struct PageTable {
    std::vector<PageFile> files;            // sorted by key, byte order
    std::vector<std::string> script_hashes; // one per .js file, sorted by text
    std::vector<std::string> page_keys;     // the keys of the .html files, sorted
};

// The file's bytes as one Brotli stream at the highest quality.
std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::string_view bytes);

// The CSP source that allows a script by its content: "'sha256-" + base64 of its SHA-256 digest + "'".
std::string script_hash_source(std::string_view bytes);

// The build settings that pages need. Each file's occurrences of the placeholder are replaced before the
// file is checked, hashed and compressed, so that the script hashes match the bytes that are served.
inline constexpr std::string_view service_origin_placeholder = "__KESTMOR_SERVICE_ORIGIN__";
struct BuildValues {
    std::string service_origin;
};

// The file's bytes with every build-value placeholder replaced.
std::string apply_build_values(std::string bytes, const BuildValues& values);

// Reads every file of the folder, checks each page's conventions and compresses each file by itself.
// Fails, naming every offending file and rule, on a page that breaks a convention or on a folder entry
// that cannot become a key (a subfolder, or a name that is not a plain URL path segment). Names that
// begin with "." (editor and version-control leftovers) are not part of the pages and are skipped.
std::expected<PageTable, std::string> build_page_table(const std::filesystem::path& folder,
                                                       const BuildValues& values = {});

// The C++ source that defines kestmor::embedded_page_table() for the table.
std::string table_source(const PageTable& table);

} // namespace kestmor::embed
