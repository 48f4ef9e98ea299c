#pragma once

#include <expected>
#include <string>

namespace webshell {

// A desktop notification: the program sets only the title and the body; how the desktop presents it is its
// own affair.
struct Notification {
    std::string title;
    std::string body;

    friend bool operator==(const Notification&, const Notification&) = default;
};

// The desktop-notification service. A desktop without a notification server is normal: showing then fails,
// and callers that do not care ignore the failure.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Hands the notification to the desktop and returns without waiting for it to appear.
    virtual std::expected<void, std::string> show(const Notification& notification) = 0;
};

} // namespace webshell
