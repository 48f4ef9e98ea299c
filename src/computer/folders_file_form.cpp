#include "computer/folders_file_form.h"

#include "webshell/core/json_text.h"
#include "webshell/core/percent_encoding.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kestmor {
namespace {

constexpr std::string_view folders_key = "folders";
constexpr std::string_view paths_key = "paths";

std::string json_string(const std::string& text) {
    // An entry that is not well-formed UTF-8 can only come from a caller's mistake; it is written with U+FFFD
    // rather than losing the whole list.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_escaped_byte(unsigned char byte) {
    return byte < 0x20 || byte >= 0x7F || byte == '%';
}

// A path's bytes as text that can be read back exactly and edited by hand.
std::string escaped_bytes(std::string_view bytes) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        if (is_escaped_byte(byte)) {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0x0F];
        } else {
            text += character;
        }
    }
    return text;
}

// The bytes of escaped_bytes' text; none for a text that it does not write.
std::optional<std::string> unescaped_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte != '%') {
            if (is_escaped_byte(byte)) {
                return std::nullopt;
            }
            bytes += text[index];
            continue;
        }
        const auto high = index + 2 < text.size() ? webshell::hex_value(text[index + 1]) : std::nullopt;
        const auto low = high ? webshell::hex_value(text[index + 2]) : std::nullopt;
        if (!low) {
            return std::nullopt;
        }
        bytes += char(*high * 16 + *low);
        index += 2;
    }
    return bytes;
}

// The byte paths of the listed entries that the file's `paths` member names in its form.
std::map<std::string, std::string> read_paths(const nlohmann::json& document,
                                              const std::vector<std::string>& folders) {
    std::map<std::string, std::string> paths;
    const auto found = document.find(paths_key);
    if (found == document.end() || !found->is_object()) {
        return paths;
    }
    for (const auto& entry : folders) {
        const auto bytes = found->find(entry);
        if (bytes == found->end() || !bytes->is_string()) {
            continue;
        }
        if (auto unescaped = unescaped_bytes(bytes->get_ref<const std::string&>())) {
            paths.insert_or_assign(entry, std::move(*unescaped));
        }
    }
    return paths;
}

// Counts the top level's `folders` keys of a text that is already known to be JSON: the value read keeps only
// the last of two equal keys, so a second list would go unseen. Builds no values.
class FoldersKeyCount final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& key) override {
        m_count += m_depth == 1 && key == folders_key ? 1 : 0;
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    int count() const { return m_count; }

private:
    bool enter() {
        ++m_depth;
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    int m_count = 0;
};

} // namespace

std::string folders_file_text(const FolderList& list) {
    std::string text = "{\n  \"folders\": [";
    for (std::size_t index = 0; index < list.folders.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        text += "\n    ";
        text += json_string(list.folders[index]);
    }
    if (!list.folders.empty()) {
        text += "\n  ";
    }
    text += ']';
    bool first_path = true;
    for (const auto& [entry, bytes] : list.paths) {
        if (bytes == entry || std::ranges::find(list.folders, entry) == list.folders.end()) {
            continue;
        }
        text += first_path ? ",\n  \"paths\": {" : ",";
        first_path = false;
        text += "\n    ";
        text += json_string(entry);
        text += ": ";
        text += json_string(escaped_bytes(bytes));
    }
    if (!first_path) {
        text += "\n  }";
    }
    text += "\n}";
    return text;
}

std::string folders_file_text(const std::vector<std::string>& folders) {
    return folders_file_text(FolderList{folders, {}});
}

std::optional<FolderList> parse_folder_list(std::string_view text) {
    const auto read = webshell::parse_json(text);
    if (!read || !read->is_object() || !read->contains(folders_key)) {
        return std::nullopt;
    }
    const nlohmann::json& document = *read;
    // A second `folders` key makes the file unreadable rather than silently choosing one list.
    FoldersKeyCount keys;
    if (!nlohmann::json::sax_parse(text, &keys) || keys.count() != 1) {
        return std::nullopt;
    }
    const auto& array = document.at(folders_key);
    if (!array.is_array()) {
        return std::nullopt;
    }
    FolderList list;
    list.folders.reserve(array.size());
    for (const auto& entry : array) {
        if (!entry.is_string()) {
            return std::nullopt;
        }
        list.folders.push_back(entry.get<std::string>());
    }
    list.paths = read_paths(document, list.folders);
    return list;
}

std::optional<std::vector<std::string>> parse_folders_file(std::string_view text) {
    auto list = parse_folder_list(text);
    if (!list) {
        return std::nullopt;
    }
    return std::move(list->folders);
}

} // namespace kestmor
