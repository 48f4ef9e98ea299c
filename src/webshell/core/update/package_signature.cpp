/*
 * Builds the expected package file name for a version and checks that a verified trusted comment
 * names exactly that file. fields_of splits the comment on tabs and spaces.
 * check_signed_package_name keeps the fields that begin with "file:". It refuses the comment
 * unless exactly one such field exists and its name equals the expected one.
 */
#include "webshell/core/update/package_signature.h"

#include "webshell/core/quoted_text.h"
#include "webshell/core/update/release_manifest.h"

#include <vector>

namespace webshell {
namespace {

constexpr std::string_view file_field = "file:";

// Runs of separators give no empty fields: "a\t\tb c" gives "a", "b" and "c", and leading
// separators are skipped the same way.
std::vector<std::string_view> fields_of(std::string_view comment) {
    std::vector<std::string_view> fields;
    while (!comment.empty()) {
        const auto end = comment.find_first_of("\t ");
        if (end != 0) {
            fields.push_back(comment.substr(0, end));
        }
        if (end == std::string_view::npos) {
            break;
        }
        comment.remove_prefix(end + 1);
    }
    return fields;
}

} // namespace

// For version "1.2.3" this joins the package name, "-1.2.3-", the platform and ".tar.gz".
std::string release_package_file_name(std::string_view version) {
    return std::string(release_package_name) + "-" + std::string(version) + "-" +
           std::string(release_platform) + ".tar.gz";
}

std::expected<void, std::string> check_signed_package_name(std::string_view trusted_comment,
                                                           std::string_view version) {
    const auto expected_name = release_package_file_name(version);
    std::vector<std::string_view> named;
    for (const auto field : fields_of(trusted_comment)) {
        // The prefix is matched exactly, case included, and only the text after it is compared
        // with the expected name.
        if (field.starts_with(file_field)) {
            named.push_back(field.substr(file_field.size()));
        }
    }
    // Every refusal quotes the comment for display and states the name it should have held.
    const auto refused = [&](const std::string& why) {
        return std::unexpected("the package's signature is not one for version " + std::string(version) +
                               ": its trusted comment " + quoted_for_display(trusted_comment) + " " + why +
                               " (it must name " + expected_name + ")");
    };
    if (named.empty()) {
        return refused("names no package file");
    }
    if (named.size() > 1) {
        return refused("names more than one file");
    }
    if (named.front() != expected_name) {
        return refused("names another package file");
    }
    return {};
}

} // namespace webshell
