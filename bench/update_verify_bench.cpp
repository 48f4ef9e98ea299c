// Verifies one file against a minisign signature the way the updater does (the prehashed digest streamed
// from disk in chunks), so that a script can time it against the reference tool on the same file.
//
// Usage: update_verify_bench PUBLIC_KEY_FILE SIGNATURE_FILE FILE
// Exits 0 when the file verifies, 1 when it does not (with the reason on standard error), 2 on bad usage.
#include "webshell/core/update/minisign.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: update_verify_bench PUBLIC_KEY_FILE SIGNATURE_FILE FILE\n";
        return 2;
    }
    const auto key = webshell::parse_minisign_public_key(read_file(argv[1]));
    const auto signature = webshell::parse_minisign_signature(read_file(argv[2]));
    if (!key || !signature) {
        std::cerr << "update_verify_bench: " << (key ? signature.error() : key.error()) << "\n";
        return 1;
    }
    const auto verified =
        webshell::verify_minisign_file(*key, *signature, argv[3], webshell::LegacySignatures::accepted);
    if (!verified) {
        std::cerr << "update_verify_bench: " << verified.error() << "\n";
        return 1;
    }
    return 0;
}
