// Build-time generator: embeds every file of the pages folder into the program as a Brotli stream and
// computes the CSP hash sources of the scripts.
// Usage: kestmor_embed_pages <pages-folder> <output.cpp> <service-origin>
#include "page_embedding.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* tool_name = "kestmor_embed_pages";

// Writes through a temporary file so that a failed run never leaves a half-written source behind that
// the build would take as up to date.
bool write_atomically(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

void print_sizes(const kestmor::embed::PageTable& table) {
    std::size_t stored = 0;
    std::size_t served = 0;
    for (const auto& file : table.files) {
        std::printf("  %-16s %7zu stored %7zu served\n", file.key.c_str(), file.brotli.size(),
                    file.served_bytes);
        stored += file.brotli.size();
        served += file.served_bytes;
    }
    std::printf("%s: %zu files, %zu bytes stored for %zu served\n", tool_name, table.files.size(), stored,
                served);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << tool_name << " <pages-folder> <output.cpp> <service-origin>\n";
        return 2;
    }
    const auto table = kestmor::embed::build_page_table(argv[1], {.service_origin = argv[3]});
    if (!table) {
        std::cerr << tool_name << ": the pages cannot be embedded:\n" << table.error() << '\n';
        return 1;
    }
    if (!write_atomically(argv[2], kestmor::embed::table_source(*table))) {
        std::cerr << tool_name << ": cannot write " << argv[2] << '\n';
        return 1;
    }
    print_sizes(*table);
    return 0;
}
