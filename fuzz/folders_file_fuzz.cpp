// The saved folder list: what reads as a list is a JSON object whose `folders` is an array of those strings,
// and the list written back reads as the same list and is written again byte for byte.
#include "computer/folders_file_form.h"
#include "fuzz_check.h"
#include "webshell/core/json_text.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = kestmor::parse_folder_list(text);
    FUZZ_CHECK(list.has_value() == kestmor::parse_folders_file(text).has_value());
    if (!list) {
        return 0;
    }
    const auto json = webshell::parse_json(text);
    FUZZ_CHECK(json && json->is_object() && json->contains("folders"));
    FUZZ_CHECK(json->at("folders") == nlohmann::json(list->folders));

    const auto written = kestmor::folders_file_text(*list);
    const auto again = kestmor::parse_folder_list(written);
    FUZZ_CHECK(again && again->folders == list->folders);
    FUZZ_CHECK(kestmor::folders_file_text(*again) == written);
    for (const auto& [entry, bytes] : again->paths) {
        FUZZ_CHECK(list->paths.contains(entry) && list->paths.at(entry) == bytes);
    }
    return 0;
}
