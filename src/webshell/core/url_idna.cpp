#include "webshell/core/url_idna.h"

#include <algorithm>
#include <array>
#include <idn2.h>
#include <memory>
#include <vector>

namespace webshell {
namespace {

struct Idn2Free {
    void operator()(char* text) const { idn2_free(text); }
};
using Idn2Text = std::unique_ptr<char, Idn2Free>;

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

bool is_forbidden_domain_byte(unsigned char byte) {
    static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
    return byte <= 0x1F || byte == 0x7F || forbidden.find(static_cast<char>(byte)) != std::string_view::npos;
}

// The four label separators of UTS #46, as UTF-8: full stop, ideographic, fullwidth and halfwidth
// ideographic.
constexpr std::array<std::string_view, 3> wide_full_stops = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};

std::vector<std::string_view> split_labels(std::string_view domain) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < domain.size()) {
        std::size_t separator_length = domain[i] == '.' ? 1 : 0;
        for (const auto stop : wide_full_stops) {
            if (domain.substr(i).starts_with(stop)) {
                separator_length = stop.size();
            }
        }
        if (separator_length == 0) {
            ++i;
            continue;
        }
        labels.push_back(domain.substr(start, i - start));
        i += separator_length;
        start = i;
    }
    labels.push_back(domain.substr(start));
    return labels;
}

// The characters that transitional and non-transitional processing treat differently: sharp s, final sigma,
// zero width non-joiner and zero width joiner.
bool has_deviation_character(std::string_view label) {
    static constexpr std::array<std::string_view, 4> deviations = {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C",
                                                                   "\xE2\x80\x8D"};
    return std::ranges::any_of(
        deviations, [label](std::string_view d) { return label.find(d) != std::string_view::npos; });
}

std::expected<std::string, int> run_idn2(const std::string& label, int flags) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
    Idn2Text output(raw);
    if (rc != IDN2_OK) {
        return std::unexpected(rc);
    }
    return std::string(output.get());
}

// One label through UTS #46 with the URL standard's options as far as libidn2 offers them: non-transitional,
// STD3 rules off. libidn2 also rejects code points that IDNA2008 disallows but UTS #46 keeps valid (most
// symbols and emoji); for a label without deviation characters transitional processing maps identically and
// judges validity by the UTS #46 table, so such a label gets a second try in that mode.
std::expected<std::string, std::string> label_to_ascii(const std::string& label) {
    auto result = run_idn2(label, IDN2_NONTRANSITIONAL);
    if (!result && result.error() == IDN2_DISALLOWED && !has_deviation_character(label)) {
        result = run_idn2(label, IDN2_TRANSITIONAL);
    }
    if (!result) {
        return std::unexpected(std::string("IDNA cannot map the host label (") +
                               idn2_strerror_name(result.error()) + ")");
    }
    return std::move(*result);
}

} // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_ascii(domain)) {
        result = ascii_lowercase(domain);
    } else {
        bool first = true;
        for (const auto label : split_labels(domain)) {
            if (!first) {
                result += '.';
            }
            first = false;
            if (is_ascii(label) && !starts_with_ace_prefix(label)) {
                result += ascii_lowercase(label);
                continue;
            }
            auto ascii = label_to_ascii(is_ascii(label) ? ascii_lowercase(label) : std::string(label));
            if (!ascii) {
                return std::unexpected(ascii.error());
            }
            result += *ascii;
        }
    }
    if (result.empty()) {
        return std::unexpected("the host is empty after IDNA mapping");
    }
    if (std::ranges::any_of(result,
                            [](char c) { return is_forbidden_domain_byte(static_cast<unsigned char>(c)); })) {
        return std::unexpected("the host holds a forbidden code point");
    }
    return result;
}

} // namespace webshell
