#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// The name a release's package has for this platform: "kestmor-<version>-linux-x86_64.tar.gz". The package
// is signed under that name, so that its signature's trusted comment names the version it was made for.
std::string release_package_file_name(std::string_view version);

// A genuine signature of an older package must not install it under a newer version's number: the signed
// (trusted) comment must hold exactly one field "file:<name>", separated from the others by a tab or a
// space, and that name must be the package name of `version`. Minisign's own comment ("timestamp:<time>
// <tab>file:<name><tab>hashed") has that form when the file it signs carries the package name. Check the
// comment only once its signature has verified. The error is a display text.
std::expected<void, std::string> check_signed_package_name(std::string_view trusted_comment,
                                                           std::string_view version);

} // namespace webshell
