#include "webshell/core/uri_list.h"

#include <gtest/gtest.h>

namespace {

using Paths = std::vector<std::filesystem::path>;

struct UriListCase {
    std::string name;
    std::string uri_list;
    Paths paths;
};

class UriList : public testing::TestWithParam<UriListCase> {};

TEST_P(UriList, GivesTheLocalPathsInOrder) {
    EXPECT_EQ(webshell::file_paths_of_uri_list(GetParam().uri_list), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, UriList,
    testing::Values(
        UriListCase{
            "TwoFilesCrLf", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.png\r\n", {"/tmp/a.txt", "/tmp/b c.png"}},
        UriListCase{"LineFeedsAndNoFinalBreak", "file:///one\nfile:///two", {"/one", "/two"}},
        UriListCase{"CommentsAndBlankLinesSkipped", "# from a drag\r\n\r\nfile:///x\r\n", {"/x"}},
        UriListCase{"LocalhostAndNoAuthority",
                    "file://localhost/a\r\nFILE://LocalHost/b\r\nfile:/c\r\n",
                    {"/a", "/b", "/c"}},
        UriListCase{"OtherSchemesAndHostsSkipped",
                    "https://example.com/a.txt\r\nfile://otherhost/b\r\nfile:relative\r\nmailto:x@y\r\nfile:/"
                    "//kept\r\n",
                    {"/kept"}},
        // Names that are not UTF-8 arrive as escaped bytes and must reach the file system unchanged.
        UriListCase{"BytesKept",
                    "file:///tmp/caf%E9%FF.txt\r\nfile:///tmp/%C3%A9t%C3%A9\r\n",
                    {"/tmp/caf\xE9\xFF.txt", "/tmp/\xC3\xA9t\xC3\xA9"}},
        UriListCase{"EscapedSpecialCharacters", "file:///a%23b%3Fc%25d\r\n", {"/a#b?c%d"}},
        UriListCase{"FragmentAndQueryAreNoPartOfTheName",
                    "file:///a.txt#top\r\nfile:///b.txt?x=1\r\n",
                    {"/a.txt", "/b.txt"}},
        UriListCase{"NulByteSkipped", "file:///a%00b\r\nfile:///ok\r\n", {"/ok"}},
        UriListCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<UriListCase>& info) { return info.param.name; });

} // namespace
