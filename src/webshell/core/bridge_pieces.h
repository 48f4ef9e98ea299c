#pragma once

#include "webshell/core/bridge_envelope.h"

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A call's large string arguments do not travel inside its JSON: received as one message and then parsed,
// a few pictures as data URLs cost the host several times their size at once and hold the main thread for
// the whole parse. The bridge script sends each string longer than this many UTF-16 units ahead of its call
// as pieces of raw text of at most this size, and puts a placeholder in the JSON where the string was.
inline constexpr std::size_t piece_chars = 256 * 1024;

// A placeholder is this mark, the call's token, ':' and the string's index in decimal. The token is random
// for every call and made after the page handed over its arguments, so no string of the page can be one.
inline constexpr std::string_view piece_placeholder_mark = "kestmor-piece:";

std::string piece_placeholder(std::string_view token, std::size_t index);

struct PieceLimits {
    // Bytes a view's unfinished calls may hold, strings' reserved room included.
    std::size_t max_bytes = std::size_t{128} * 1024 * 1024;
    // Calls that may be receiving pieces at the same time.
    std::size_t max_calls = 16;
};

// The strings of the calls whose pieces are arriving, for one web view, by call token. The pieces of a call
// come in order: string after string, each from its first piece to its final one. Anything else drops the
// call's strings, as does every error, so a failed call holds nothing. Runs on one thread.
class PieceStore {
public:
    explicit PieceStore(PieceLimits limits = {});

    // Appends one piece to string `index` of the call `token`. `length` is the string's length in UTF-16
    // units, read on its first piece to reserve room (for ASCII text it is the exact size).
    std::expected<void, std::string> add(std::string_view token, std::size_t index, std::string_view text,
                                         bool final, std::size_t length);
    // Takes the call's strings out of the store; fails unless exactly `count` strings have all arrived.
    std::expected<std::vector<std::string>, std::string> take(std::string_view token, std::size_t count);
    // Drops everything, as when the view shows another page.
    void clear();

    std::size_t held_bytes() const { return m_held; }
    std::size_t open_calls() const { return m_calls.size(); }

private:
    struct Call {
        std::vector<std::string> strings;
        // Whether the last string still waits for its final piece.
        bool open = false;
        std::size_t held = 0;
    };
    void drop(std::map<std::string, Call, std::less<>>::iterator call);

    PieceLimits m_limits;
    std::map<std::string, Call, std::less<>> m_calls;
    std::size_t m_held = 0;
};

// One piece as the backend reads it from the page's message, not trusted yet.
struct PieceMessage {
    std::optional<std::string_view> secret;
    std::optional<std::string_view> token;
    std::optional<double> index;
    std::optional<std::string_view> text;
    bool final = false;
    std::optional<double> length;
};

// Checks a piece against the view's secret (refused like any other message without it) and stores it.
std::expected<void, std::string> accept_piece(PieceStore& pieces, const PieceMessage& piece,
                                              std::string_view secret);

// The part of a call message that says its large strings came ahead of it; the envelope's JSON then is the
// skeleton with the placeholders.
struct PiecedArguments {
    std::optional<std::string_view> token;
    std::optional<double> strings;
};

// Opens a call whose large strings came ahead in pieces: checks the secret before touching the store, takes
// the call's strings out of it and moves each into the place of its placeholder. Fails when a placeholder
// of the call has no complete string or a string has no placeholder.
std::expected<PageCall, std::string> open_pieced_envelope(const BridgeEnvelope& envelope,
                                                          const PiecedArguments& pieced, PieceStore& pieces,
                                                          std::string_view secret);

// Replaces every string value (in arrays and objects at any depth, keys excepted) that is a placeholder of
// `token` by the string it names, moved out of `strings`. Each string must be used exactly once.
std::expected<void, std::string> fill_placeholders(nlohmann::json& skeleton, std::string_view token,
                                                   std::vector<std::string>& strings);

} // namespace webshell
