#include "computer/dropped_file_reading.h"

#include "computer/image_mime.h"
#include "shared/data_url.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/core/unicode_text.h"
#include "webshell/linux/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestmor {
namespace {

constexpr std::string_view not_a_file = "not a file";

std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

nlohmann::ordered_json reply(std::string_view kind, std::string data) {
    nlohmann::ordered_json object;
    object["kind"] = kind;
    object["data"] = std::move(data);
    return object;
}

nlohmann::ordered_json skipped(std::string_view reason) {
    return reply("skip", std::string(reason));
}

// The file's bytes, or none as soon as it turns out to hold more than `limit` bytes. The file is opened
// without waiting, so that a path swapped for a pipe since it was examined cannot hold the caller, and is
// checked again through the open descriptor.
std::expected<std::optional<std::string>, std::string> read_within(const std::filesystem::path& path,
                                                                   std::uint64_t limit) {
    webshell::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.is_open()) {
        return std::unexpected(system_error_text(errno));
    }
    struct stat metadata {};
    if (::fstat(file.get(), &metadata) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (!S_ISREG(metadata.st_mode)) {
        return std::unexpected(std::string(not_a_file));
    }
    if (std::uint64_t(metadata.st_size) > limit) {
        return std::nullopt;
    }
    // Room for what the file holds now and one byte more, so that a file that grew is noticed; the room
    // grows with the file, up to one byte beyond the limit, which tells a file past the limit from one that
    // ends there.
    const std::size_t most = std::size_t(limit) + 1;
    std::string bytes(std::size_t(std::min<std::uint64_t>(std::uint64_t(metadata.st_size), limit)) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled == most) {
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, most));
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(system_error_text(errno));
        }
        if (count == 0) {
            break;
        }
        filled += std::size_t(count);
    }
    if (filled > limit) {
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

bool has_nul_byte(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

webshell::InvokeResult read_dropped_file(const std::filesystem::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (!S_ISREG(metadata.st_mode)) {
        return std::unexpected(std::string(not_a_file));
    }
    const auto mime = image_mime(path);
    const std::uint64_t limit = mime ? picture_read_limit : text_read_limit;
    if (std::uint64_t(metadata.st_size) > limit) {
        return skipped("big");
    }
    auto read = read_within(path, limit);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (!*read) {
        return skipped("big");
    }
    std::string& bytes = **read;
    if (mime) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        return reply("image", data_url(*mime, std::span(data, bytes.size())));
    }
    if (has_nul_byte(bytes) || !webshell::is_well_formed_utf8(bytes)) {
        return skipped("binary");
    }
    return reply("text", std::move(bytes));
}

} // namespace kestmor
