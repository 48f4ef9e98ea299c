#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// The saved folder list: the entries in list order, each the display form of its folder's path, and the
// real bytes of those folders whose path is not its display form (a name that is not UTF-8). File names
// are bytes; the entry is what the page shows and names the folder by, the bytes are what is opened.
struct FolderList {
    std::vector<std::string> folders;
    // Entry -> the path's bytes, only where they differ from the entry.
    std::map<std::string, std::string> paths;

    bool operator==(const FolderList&) const = default;
};

// The byte form of the saved folder list: a pretty-printed object with two-space indentation whose key
// `folders` holds the entries in list order, strings escaped as JSON does (quotation mark, backslash and
// control characters) with everything outside ASCII written as UTF-8, and no line feed at the end. When
// some listed entry has bytes of its own, a second key `paths` follows: an object from each such entry to
// its bytes, every byte that is not printable ASCII, and "%", written as %XX. A list without such entries
// is written exactly as a plain list of texts.
std::string folders_file_text(const FolderList& list);
std::string folders_file_text(const std::vector<std::string>& folders);

// The folder list of a folder file as read: any JSON object (whitespace around it allowed) whose key
// `folders` holds an array of strings; other keys are ignored, and so is a `paths` object that is not as
// written above, in whole or for one entry. None for anything else, including a second `folders` key and
// text that is not well-formed UTF-8.
std::optional<FolderList> parse_folder_list(std::string_view text);

// The entries alone.
std::optional<std::vector<std::string>> parse_folders_file(std::string_view text);

} // namespace kestmor
