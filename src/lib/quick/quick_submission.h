#pragma once

#include "shared/app_state.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestmor {

// What one question may carry.
inline constexpr std::size_t max_question_characters = 20'000;
inline constexpr std::size_t max_pictures = 8;
// A picture must be shorter than this, and all kept pictures together too (in bytes of their data URLs).
inline constexpr std::size_t picture_size_limit = 20'000'000;
inline constexpr std::size_t pictures_total_limit = 60'000'000;

// The pictures a question keeps, in order: data URLs of an image type under the size limit, at most eight,
// and none from the one that brings the total to its limit on. Candidates are moved, never copied.
std::vector<std::string> keep_pictures(std::vector<std::string> candidates);

// The question that the quick window submitted, as it waits for the chat page: the text cut to its limit
// (not trimmed) and the kept pictures. None when the text is blank and no picture is kept.
std::optional<PendingAsk> make_pending_ask(std::string text, std::optional<std::string> image,
                                           std::optional<std::vector<std::string>> images,
                                           std::chrono::steady_clock::time_point now);

} // namespace kestmor
