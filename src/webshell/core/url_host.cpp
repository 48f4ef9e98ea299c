#include "webshell/core/url_host.h"

#include "webshell/core/percent_encoding.h"
#include "webshell/core/url_idna.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace webshell {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_forbidden_host_byte(char c) {
    // These are the URL standard's forbidden host code points; "%" is not among them, so an opaque
    // host may keep escapes.
    static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 18};
    return forbidden.find(c) != std::string_view::npos;
}

// Always returns at least one part: "a..b" gives "a", "", "b", and a trailing dot gives a final
// empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', start)) {
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// An IPv4 part in decimal, octal ("0" prefix) or hex ("0x" prefix). Values beyond 32 bits saturate, which
// is enough to reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // A lone "0" stays decimal; "0x" with no digits after it skips the loop and yields 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        const auto digit = hex_value(c);
        // hex_value accepts every hex digit, so the radix check is what rejects "8" in octal or
        // "a" in decimal.
        if (!digit || *digit >= radix) {
            return std::nullopt;
        }
        // Capping at 2^40, above any valid part, keeps long digit strings from overflowing while
        // still failing the range checks in parse_ipv4.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) +
                                            static_cast<std::uint64_t>(*digit),
                                        std::uint64_t{1} << 40);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // One trailing dot is ignored, as in "1.2.3.4."; an empty domain is never numeric.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) {
        return true;
    }
    // Labels such as "0x1f" or "017" also count; "0x1g" does not, so that host stays a domain.
    return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::unexpected("an IPv4 address has more than four parts");
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::unexpected("an IPv4 address part is not a number");
        }
        numbers.push_back(*number);
    }
    const auto last = numbers.back();
    numbers.pop_back();
    if (std::ranges::any_of(numbers, [](std::uint64_t n) { return n > 255; }) ||
        last >= (std::uint64_t{1} << (8 * (5 - (numbers.size() + 1))))) {
        return std::unexpected("an IPv4 address part is out of range");
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Part i lands in byte 3 - i from the low end, so the first part is always the top byte.
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input) {
    const auto failure = std::unexpected(std::string("the IPv6 address is malformed"));
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto at_end = [&] { return pointer >= input.size(); };

    // A leading ":" is valid only as "::", which sets the compression mark before any piece is
    // read.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return failure;
        }
        pointer += 2;
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8) {
            return failure;
        }
        if (at(pointer) == ':') {
            if (compress) {
                return failure;
            }
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form a piece; a fifth digit is then neither ":" nor "." and
        // fails below.
        while (length < 4 && !at_end() && hex_value(at(pointer))) {
            value = value * 16 + static_cast<unsigned>(*hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (!at_end() && at(pointer) == '.') {
            // An embedded IPv4 address fills two pieces, so it may start at piece 6 at the latest;
            // the pointer goes back over the digits read as hex so they are reread in decimal.
            if (length == 0 || piece_index > 6) {
                return failure;
            }
            pointer -= length;
            int numbers_seen = 0;
            while (!at_end()) {
                if (numbers_seen > 0) {
                    if (at(pointer) != '.' || numbers_seen >= 4) {
                        return failure;
                    }
                    ++pointer;
                }
                if (at_end() || !is_ascii_digit(at(pointer))) {
                    return failure;
                }
                std::optional<unsigned> ipv4_piece;
                while (!at_end() && is_ascii_digit(at(pointer))) {
                    const auto number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return failure;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return failure;
                    }
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return failure;
            }
            break;
        }
        if (!at_end() && at(pointer) == ':') {
            ++pointer;
            // A ":" ending the input right after a piece is malformed.
            if (at_end()) {
                return failure;
            }
        } else if (!at_end()) {
            return failure;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // The pieces read after "::" sit at compress to piece_index - 1 and are swapped to the
        // end, leaving zeros behind them: for "1::2", compress is 2 and piece 2 holds 2, and one
        // swap moves it to piece 7, giving 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::", all eight pieces must be given.
        return failure;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            out += '.';
        }
    }
    return out;
}

// The first longest run of two or more zero pieces, which the serialization writes as "::".
std::optional<std::size_t> compressed_run(const Ipv6Address& address) {
    std::optional<std::size_t> best;
    // Starting the best length at 1 means a single zero piece is never compressed; the strict >
    // keeps the first of equal runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    return best;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    const auto compress = compressed_run(address);
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // The piece before already ended in ":", so one more makes "::"; at piece 0 both are
            // written. [1,0,0,0,0,0,0,2] gives "[1::2]", with pieces 2 to 6 skipped.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        // Digits are prepended from the low nibble up with no leading zeros; the piece.empty()
        // test still writes "0" for a zero piece.
        for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4) {
            piece.insert(piece.begin(), hex_digits[value & 0xF]);
        }
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    return out + "]";
}

std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
    if (std::ranges::any_of(input, is_forbidden_host_byte)) {
        return std::unexpected("the host holds a forbidden code point");
    }
    std::string out;
    // Only C0 controls and bytes above "~" are escaped, so "%41" and other ASCII stay as written.
    append_percent_encoded(out, input, PercentEncodeSet::c0_control);
    return out;
}

} // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, HostSyntax syntax) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2) {
            return std::unexpected("an IPv6 address lacks its closing bracket");
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(address.error());
        }
        return serialize_ipv6(*address);
    }
    if (syntax == HostSyntax::opaque) {
        return parse_opaque_host(input);
    }
    // Escapes are decoded before IDNA, so "%41" reads as "A" and is then lower-cased; invalid
    // UTF-8 is replaced first.
    const auto domain = replace_invalid_utf8(percent_decode(input));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) {
        return ascii_domain;
    }
    // Once the last label looks numeric, the whole host must be a valid IPv4 address or parsing
    // fails; "a.1" is rejected rather than kept as a domain.
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) {
            return std::unexpected(address.error());
        }
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

} // namespace webshell
