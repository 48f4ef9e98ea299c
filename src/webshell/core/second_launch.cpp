/*
 * Turns a SecondLaunch into a byte message and parses it back. encode_second_launch writes the
 * magic text, the argument count and each field through put_u32 and put_field.
 * decode_second_launch checks the size and the magic, then reads the same layout with Reader.
 * Reader consumes a view from the front and gives none once a read would pass the end.
 */
#include "webshell/core/second_launch.h"

#include <cstdint>

namespace webshell {
namespace {

constexpr std::string_view magic = "webshell-second-launch-1\n";
constexpr std::uint32_t max_args = 4096;

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        // Lowest byte first: 258 becomes 02 01 00 00.
        out.push_back(char((value >> shift) & 0xff));
    }
}

void put_field(std::string& out, std::string_view field) {
    put_u32(out, std::uint32_t(field.size()));
    out.append(field);
}

class Reader {
public:
    explicit Reader(std::string_view input) : m_rest(input) {}

    std::optional<std::uint32_t> u32() {
        if (m_rest.size() < 4) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int index = 0; index < 4; ++index) {
            value |= std::uint32_t(std::uint8_t(m_rest[index])) << (8 * index);
        }
        m_rest.remove_prefix(4);
        return value;
    }

    std::optional<std::string> field() {
        const auto length = u32();
        // A length larger than what remains means the message is truncated or corrupt. Nothing
        // beyond the length prefix is consumed.
        if (!length || *length > m_rest.size()) {
            return std::nullopt;
        }
        std::string value(m_rest.substr(0, *length));
        m_rest.remove_prefix(*length);
        return value;
    }

    bool at_end() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

} // namespace

std::string encode_second_launch(const SecondLaunch& launch) {
    std::string out(magic);
    put_u32(out, std::uint32_t(launch.args.size()));
    for (const auto& arg : launch.args) {
        put_field(out, arg);
    }
    put_field(out, launch.cwd);
    return out;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message) {
    // The size limit is checked before any parsing.
    if (message.size() > max_second_launch_message || !message.starts_with(magic)) {
        return std::nullopt;
    }
    Reader reader(message.substr(magic.size()));
    const auto count = reader.u32();
    // The count is bounded before any field is read, so a message that announces more than 4096
    // arguments fails at once.
    if (!count || *count > max_args) {
        return std::nullopt;
    }
    SecondLaunch launch;
    for (std::uint32_t index = 0; index < *count; ++index) {
        auto arg = reader.field();
        if (!arg) {
            return std::nullopt;
        }
        launch.args.push_back(std::move(*arg));
    }
    auto cwd = reader.field();
    // at_end rejects any bytes after the working directory.
    if (!cwd || !reader.at_end()) {
        return std::nullopt;
    }
    launch.cwd = std::move(*cwd);
    return launch;
}

} // namespace webshell
