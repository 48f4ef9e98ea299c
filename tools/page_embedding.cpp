#include "page_embedding.h"

#include "page_conventions.h"
#include "webshell/core/base64.h"
#include "webshell/core/text_replace.h"

#include <algorithm>
#include <array>
#include <brotli/encode.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sodium.h>
#include <sstream>

namespace kestmor::embed {
namespace {

namespace fs = std::filesystem;

// A key is used unescaped in URLs and in the generated C++ string literals, so a name must be a plain
// path segment.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::unexpected(path.string() + ": cannot be read");
    }
    std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad()) {
        return std::unexpected(path.string() + ": read error");
    }
    return bytes;
}

struct FolderListing {
    std::set<std::string, std::less<>> names;
    std::vector<std::string> errors;
};

FolderListing list_folder(const fs::path& folder) {
    FolderListing listing;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            continue;
        }
        if (!entry.is_regular_file(error)) {
            listing.errors.push_back(entry.path().string() + ": only plain files are embedded, not folders");
        } else if (!is_plain_file_name(name)) {
            listing.errors.push_back(entry.path().string() +
                                     ": a file name may hold only letters, digits, \".\", \"-\" and \"_\"");
        } else {
            listing.names.insert(name);
        }
    }
    if (error) {
        listing.errors.push_back(folder.string() + ": cannot be listed: " + error.message());
    }
    return listing;
}

void append_page_violations(const fs::path& path, std::string_view html,
                            const std::set<std::string, std::less<>>& names,
                            std::vector<std::string>& errors) {
    const std::string name = path.filename().string();
    const auto exists = [&names](std::string_view file) { return names.contains(file); };
    for (const PageViolation& violation : check_page_conventions(name, html, exists)) {
        errors.push_back(path.string() + ": " + violation.message +
                         " [rule: " + std::string(describe(violation.rule)) + "]");
    }
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += text.empty() ? "" : "\n";
        text += line;
    }
    return text;
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::string_view bytes) {
    std::vector<std::uint8_t> output(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64));
    std::size_t size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, output.data())) {
        return std::unexpected("brotli compression failed");
    }
    output.resize(size);
    return output;
}

std::string script_hash_source(std::string_view bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return "'sha256-" + webshell::base64_encode(digest) + "'";
}

std::string apply_build_values(std::string bytes, const BuildValues& values) {
    webshell::replace_all(bytes, service_origin_placeholder, values.service_origin);
    return bytes;
}

std::expected<PageTable, std::string> build_page_table(const fs::path& folder, const BuildValues& values) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return std::unexpected(folder.string() + ": not a folder");
    }
    FolderListing listing = list_folder(folder);
    std::vector<std::string> errors = std::move(listing.errors);
    PageTable table;
    for (const std::string& name : listing.names) {
        const fs::path path = folder / name;
        auto bytes = read_file(path);
        if (!bytes) {
            errors.push_back(bytes.error());
            continue;
        }
        *bytes = apply_build_values(std::move(*bytes), values);
        const std::string key = "/" + name;
        if (name.ends_with(".html")) {
            append_page_violations(path, *bytes, listing.names, errors);
            table.page_keys.push_back(key);
        } else if (name.ends_with(".js")) {
            table.script_hashes.push_back(script_hash_source(*bytes));
        }
        auto stream = brotli_compress(*bytes);
        if (!stream) {
            errors.push_back(path.string() + ": " + stream.error());
            continue;
        }
        table.files.push_back({key, bytes->size(), std::move(*stream)});
    }
    if (!errors.empty()) {
        return std::unexpected(join_lines(errors));
    }
    // The names came from an ordered set and "/" prefixes every key, so files and pages are in key order.
    std::ranges::sort(table.script_hashes);
    return table;
}

std::string table_source(const PageTable& table) {
    std::ostringstream out;
    out << "// Generated at build time by kestmor_embed_pages from the pages folder. Do not edit.\n"
           "#include \"config/embedded_page_table.h\"\n\n"
           "#include <cstdint>\n\n"
           "namespace {\n";
    for (std::size_t index = 0; index < table.files.size(); ++index) {
        const PageFile& file = table.files[index];
        out << "\n// " << file.key << ": " << file.served_bytes << " bytes served\n"
            << "constexpr std::uint8_t embedded_file_" << index << "[" << file.brotli.size() << "] = {";
        for (std::size_t at = 0; at < file.brotli.size(); ++at) {
            out << (at % 24 == 0 ? "\n    " : " ") << static_cast<unsigned>(file.brotli[at]) << ',';
        }
        out << "\n};\n";
    }
    out << "\n} // namespace\n\n"
           "webshell::EmbeddedPages kestmor::embedded_page_table() {\n"
           "    webshell::EmbeddedPages pages;\n";
    for (std::size_t index = 0; index < table.files.size(); ++index) {
        out << "    pages.assets.push_back({\"" << table.files[index].key << "\", embedded_file_" << index
            << "});\n";
    }
    for (const std::string& hash : table.script_hashes) {
        out << "    pages.script_hashes.push_back(\"" << hash << "\");\n";
    }
    for (const std::string& key : table.page_keys) {
        out << "    pages.page_hashes.emplace(\"" << key << "\", std::vector<std::string>{});\n";
    }
    out << "    return pages;\n"
           "}\n";
    return out.str();
}

} // namespace kestmor::embed
