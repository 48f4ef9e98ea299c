// The saved folder list: what reads as a list is a JSON object whose `folders` is an array of those strings,
// and the list written back reads as the same list.
#include "computer/folders_file_form.h"
#include "fuzz_check.h"
#include "webshell/core/json_text.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto folders = kestmor::parse_folders_file(text);
    if (!folders) {
        return 0;
    }
    const auto json = webshell::parse_json(text);
    FUZZ_CHECK(json && json->is_object() && json->contains("folders"));
    FUZZ_CHECK(json->at("folders") == nlohmann::json(*folders));

    const auto written = kestmor::folders_file_text(*folders);
    FUZZ_CHECK(kestmor::parse_folders_file(written) == folders);
    FUZZ_CHECK(kestmor::folders_file_text(*folders) == written);
    return 0;
}
