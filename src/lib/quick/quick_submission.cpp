/*
 * Turns what the quick window sends into a pending question. keep_pictures filters candidate data
 * URLs in order; make_pending_ask cuts the text, puts the list and the single picture into one
 * candidate list, passes it to keep_pictures and refuses a question left with neither text nor
 * pictures.
 */
#include "lib/quick/quick_submission.h"

#include "webshell/core/unicode_text.h"

#include <string_view>

namespace kestmor {
namespace {

constexpr std::string_view picture_prefix = "data:image/";

// Only the prefix and the byte length are checked, so anything after "data:image/" passes.
bool is_acceptable_picture(const std::string& candidate) {
    return candidate.starts_with(picture_prefix) && candidate.size() < picture_size_limit;
}

} // namespace

std::vector<std::string> keep_pictures(std::vector<std::string> candidates) {
    std::vector<std::string> kept;
    std::size_t total = 0;
    for (auto& candidate : candidates) {
        // A rejected picture is skipped before it is counted, so it never adds to the total.
        if (!is_acceptable_picture(candidate)) {
            continue;
        }
        // Example: three 19,000,000-byte pictures bring the total to 57,000,000 and are kept; a
        // fourth of 3,000,000 reaches 60,000,000 and ends the loop.
        total += candidate.size();
        // The picture that reaches the total limit is dropped, and so is everything after it.
        if (total >= pictures_total_limit) {
            break;
        }
        kept.push_back(std::move(candidate));
        if (kept.size() == max_pictures) {
            break;
        }
    }
    return kept;
}

std::optional<PendingAsk> make_pending_ask(std::string text, std::optional<std::string> image,
                                           std::optional<std::vector<std::string>> images,
                                           std::chrono::steady_clock::time_point now) {
    // The cut comes before the blank test, so the test sees only the text that is kept.
    webshell::keep_first_characters(text, max_question_characters);

    // The list first, then the single picture at its end.
    std::vector<std::string> candidates = images ? std::move(*images) : std::vector<std::string>();
    if (image) {
        candidates.push_back(std::move(*image));
    }
    auto kept = keep_pictures(std::move(candidates));
    if (kept.empty() && webshell::is_blank(text)) {
        return std::nullopt;
    }

    PendingAsk ask;
    ask.text = std::move(text);
    if (!kept.empty()) {
        // Example: images ["a"] and image "b" give candidates ["a","b"]; if both are kept, image
        // is "a" and images is ["a","b"].
        ask.image = kept.front();
    }
    ask.images = std::move(kept);
    ask.created = now;
    return ask;
}

} // namespace kestmor
