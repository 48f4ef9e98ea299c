#include "webshell/core/update/package_signature.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageSignature, NamesThePackageOfTheVersion) {
    EXPECT_EQ(webshell::release_package_file_name("0.5.2"), "kestmor-0.5.2-linux-x86_64.tar.gz");
    EXPECT_EQ(webshell::release_package_file_name("1.0.0-rc.1+b.7"),
              "kestmor-1.0.0-rc.1+b.7-linux-x86_64.tar.gz");
}

// Only a signed comment that names the package of the manifest's version lets the package in: a genuine
// signature of an older release offered as a newer one is refused.
TEST(PackageSignature, TrustedCommentsAcceptedAndRefused) {
    struct Case {
        std::string_view comment;
        std::string_view version;
        bool accepted;
    };
    const Case cases[] = {
        // What minisign writes by itself, prehashed and legacy, and a comment given to it.
        {"timestamp:1797424253\tfile:kestmor-0.5.2-linux-x86_64.tar.gz\thashed", "0.5.2", true},
        {"timestamp:1797424253\tfile:kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", true},
        {"file:kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", true},
        {"release 0.5.2 file:kestmor-0.5.2-linux-x86_64.tar.gz signed by the release key", "0.5.2", true},
        {"timestamp:1\tfile:kestmor-1.0.0-rc.1+b.7-linux-x86_64.tar.gz", "1.0.0-rc.1+b.7", true},
        // An older release's genuine signature, listed under a newer version.
        {"timestamp:1797424253\tfile:kestmor-0.4.0-linux-x86_64.tar.gz\thashed", "9.9.9", false},
        {"timestamp:1797424253\tfile:kestmor-0.4.0-linux-x86_64.tar.gz\thashed", "0.4.1", false},
        // Near misses of the name.
        {"file:kestmor-0.5.20-linux-x86_64.tar.gz", "0.5.2", false},
        {"file:kestmor-0.5.2-linux-x86_64.tar.gz.old", "0.5.2", false},
        {"file:xkestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"file:../kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"file:kestmor-0.5.2-linux-aarch64.tar.gz", "0.5.2", false},
        {"file:kestmor-0.5.2.tar.gz", "0.5.2", false},
        {"file:Kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"FILE:kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"myfile:kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"file: kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        // The name without its field, no file at all, or two files.
        {"kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
        {"timestamp:1797424253", "0.5.2", false},
        {"", "0.5.2", false},
        {"file:kestmor-0.5.2-linux-x86_64.tar.gz\tfile:kestmor-0.4.0-linux-x86_64.tar.gz", "0.5.2", false},
        {"file:kestmor-0.5.2-linux-x86_64.tar.gz file:kestmor-0.5.2-linux-x86_64.tar.gz", "0.5.2", false},
    };
    for (const auto& [comment, version, accepted] : cases) {
        const auto checked = webshell::check_signed_package_name(comment, version);
        EXPECT_EQ(checked.has_value(), accepted) << comment << " for " << version;
        if (!checked) {
            EXPECT_NE(checked.error().find("kestmor-" + std::string(version) + "-linux-x86_64.tar.gz"),
                      std::string::npos)
                << checked.error();
        }
    }
}

TEST(PackageSignature, TheRefusalShowsTheCommentOnOneLine) {
    const auto checked = webshell::check_signed_package_name("file:kestmor-0.4.0\nkestmor: forged", "0.5.2");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().find('\n'), std::string::npos) << checked.error();
    EXPECT_NE(checked.error().find(R"("file:kestmor-0.4.0\nkestmor: forged")"), std::string::npos)
        << checked.error();
}

} // namespace
