#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace webshell {

// Called on the main thread with how an opener request ended; an error is a text for the caller to ignore
// or report.
using OpenDone = std::function<void(const std::expected<void, std::string>& outcome)>;

// The system opener: hands URLs and paths to the applications the desktop assigns to them. Every call is
// safe from any thread and returns at once; none runs a shell or builds a command from what it is given.
// `done` may be empty.
class Opener {
public:
    virtual ~Opener() = default;
    // Opens the URL text with the application assigned to its scheme.
    virtual void open_url(std::string url, OpenDone done) = 0;
    // Opens the file or folder with its default application.
    virtual void open_path(std::filesystem::path path, OpenDone done) = 0;
    // Shows the path in the file manager; where no file manager takes the request, opens its parent folder.
    virtual void reveal_path(std::filesystem::path path, OpenDone done) = 0;
};

} // namespace webshell
