/*
 * Takes a page's large string arguments in pieces and puts them back into the call they belong to.
 * accept_piece checks each piece's secret and numbers and hands it to a PieceStore, which keeps
 * strings per call token and counts their capacity against one cap shared by all calls. When the
 * call itself arrives, open_pieced_envelope takes that token's strings out of the store and opens
 * the envelope as a JSON call. fill_placeholders then swaps each placeholder string in the
 * arguments for the string it names. Out-of-order pieces, an exceeded cap and every take remove
 * the call's entry and return its bytes to the total.
 */
#include "webshell/core/bridge_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace webshell {
namespace {

constexpr std::size_t max_token_size = 64;
// Far more strings or UTF-16 units than any call carries; numbers beyond are malformed, not large.
constexpr double max_count = 1e12;

// Tokens are lowercase hex of 1 to 64 characters; anything else is refused before it can name an
// entry in the store.
bool valid_token(std::string_view token) {
    return !token.empty() && token.size() <= max_token_size && std::ranges::all_of(token, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::optional<std::size_t> whole(std::optional<double> number) {
    if (!number || !std::isfinite(*number) || *number < 0 || *number > max_count ||
        std::floor(*number) != *number) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*number);
}

std::unexpected<std::string> refused() {
    return std::unexpected<std::string>("refused: the call did not come from the page's own bridge");
}

// The index a placeholder of `token` names; none for any other string, including placeholders of other
// tokens, which stay the page's own text. A placeholder of this token with a bad index is an error.
std::expected<std::optional<std::size_t>, std::string> placeholder_index(std::string_view text,
                                                                         std::string_view token) {
    // A placeholder is the mark, the token, ':' and a decimal index; for token "ab12" and index 3
    // it is the mark followed by "ab12:3".
    if (!text.starts_with(piece_placeholder_mark)) {
        return std::nullopt;
    }
    text.remove_prefix(piece_placeholder_mark.size());
    if (!text.starts_with(token) || text.size() <= token.size() || text[token.size()] != ':') {
        return std::nullopt;
    }
    text.remove_prefix(token.size() + 1);
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The index must be digits only, fill the rest of the string and have no leading zero: "03",
    // "3x" and an empty index are errors, while "0" is index 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0')) {
        return std::unexpected("malformed call: a placeholder of a large argument is unreadable");
    }
    return index;
}

// Gives the string exactly this much room: reserve() may double it instead, past the cap.
void grow(std::string& string, std::size_t capacity) {
    // The copy starts from a fresh reservation, and the callers read the actual capacity
    // afterwards, so the held count follows what was really allocated.
    std::string grown;
    grown.reserve(capacity);
    grown.append(string);
    string = std::move(grown);
}

} // namespace

std::string piece_placeholder(std::string_view token, std::size_t index) {
    std::string text(piece_placeholder_mark);
    text.append(token).append(":").append(std::to_string(index));
    return text;
}

PieceStore::PieceStore(PieceLimits limits) : m_limits(limits) {}

// The call's counted bytes come off the total before it is erased, keeping m_held equal to the sum
// over all calls.
void PieceStore::drop(std::map<std::string, Call, std::less<>>::iterator call) {
    m_held -= call->second.held;
    m_calls.erase(call);
}

std::expected<void, std::string> PieceStore::add(std::string_view token, std::size_t index,
                                                 std::string_view text, bool final, std::size_t length) {
    if (!valid_token(token)) {
        return std::unexpected("malformed piece: no call token");
    }
    auto call = m_calls.find(token);
    if (call == m_calls.end()) {
        // Only a token not yet held counts against max_calls; further pieces of a call already in
        // the store never meet this limit.
        if (m_calls.size() >= m_limits.max_calls) {
            return std::unexpected("too many calls with large arguments at once");
        }
        call = m_calls.emplace(std::string(token), Call{}).first;
    }
    auto& pending = call->second;
    // Every piece carries text, so that each one costs the sender something against the cap.
    const bool starts = !pending.open && index == pending.strings.size();
    const bool continues = pending.open && index + 1 == pending.strings.size();
    if (text.empty() || (!starts && !continues)) {
        drop(call);
        return std::unexpected("malformed piece: out of order");
    }
    const auto fail_cap = [&] {
        drop(call);
        return std::unexpected("the arguments are too large: more than " +
                               std::to_string(m_limits.max_bytes / (1024 * 1024)) + " MiB at once");
    };
    if (starts) {
        // Each string's own object counts against the cap as well, so many empty strings cannot
        // take memory uncounted.
        if (m_held + sizeof(std::string) > m_limits.max_bytes) {
            return fail_cap();
        }
        pending.strings.emplace_back();
        pending.held += sizeof(std::string);
        m_held += sizeof(std::string);
        pending.open = true;
    }
    auto& string = pending.strings.back();
    const std::size_t needed = string.size() + text.size();
    if (needed > string.capacity()) {
        // budget is what the cap still allows, never below zero; the growth past the current
        // capacity must fit in it.
        const std::size_t budget = m_limits.max_bytes - std::min(m_held, m_limits.max_bytes);
        if (needed - string.capacity() > budget) {
            return fail_cap();
        }
        // The first piece's length gives the whole string's room at once; for text outside ASCII it is
        // too little and the string grows from there.
        const std::size_t wanted = std::max({needed, starts ? length : 0, string.capacity() * 2});
        const std::size_t before = string.capacity();
        grow(string, std::min(wanted, before + budget));
        pending.held += string.capacity() - before;
        m_held += string.capacity() - before;
    }
    string.append(text);
    // A final piece closes the string; the next piece for this call must then start a new one.
    pending.open = !final;
    return {};
}

std::expected<std::vector<std::string>, std::string> PieceStore::take(std::string_view token,
                                                                      std::size_t count) {
    auto call = m_calls.find(token);
    if (call == m_calls.end()) {
        // A call without large strings has no entry, which is accepted only when it expects none.
        if (count == 0) {
            return std::vector<std::string>{};
        }
        return std::unexpected("malformed call: its large arguments never arrived");
    }
    // Complete means the last string is closed and the count matches; the entry is dropped either
    // way, so a token's strings can be taken only once.
    const bool complete = !call->second.open && call->second.strings.size() == count;
    auto strings = std::move(call->second.strings);
    drop(call);
    if (!complete) {
        return std::unexpected("malformed call: its large arguments are incomplete");
    }
    return strings;
}

void PieceStore::clear() {
    // Forgets every call at once; the total returns to zero with them.
    m_calls.clear();
    m_held = 0;
}

std::expected<void, std::string> accept_piece(PieceStore& pieces, const PieceMessage& piece,
                                              std::string_view secret) {
    if (!piece.secret || !same_secret(*piece.secret, secret)) {
        return refused();
    }
    const auto index = whole(piece.index);
    // A missing length counts as zero, so only a length that is present but not a valid count
    // makes the piece malformed.
    const auto length = whole(piece.length.value_or(0));
    if (!piece.token || !index || !piece.text || !length) {
        return std::unexpected("malformed piece: a member is missing");
    }
    return pieces.add(*piece.token, *index, *piece.text, piece.final, *length);
}

std::expected<void, std::string> fill_placeholders(nlohmann::json& skeleton, std::string_view token,
                                                   std::vector<std::string>& strings) {
    // used keeps one string from filling two placeholders.
    std::vector<bool> used(strings.size(), false);
    std::size_t placed = 0;
    // Walked with a list rather than recursion: the skeleton's depth is the page's choice.
    std::vector<nlohmann::json*> waiting{&skeleton};
    while (!waiting.empty()) {
        nlohmann::json& value = *waiting.back();
        waiting.pop_back();
        // Only string leaves are ever replaced, so the containers whose children were pushed keep
        // their shape and the pointers stay valid.
        if (value.is_array() || value.is_object()) {
            for (auto& item : value) {
                waiting.push_back(&item);
            }
            continue;
        }
        if (!value.is_string()) {
            continue;
        }
        const auto index = placeholder_index(value.get_ref<const std::string&>(), token);
        if (!index) {
            return std::unexpected(index.error());
        }
        if (!*index) {
            continue;
        }
        if (**index >= strings.size() || used[**index]) {
            return std::unexpected("malformed call: a large argument is missing");
        }
        used[**index] = true;
        ++placed;
        // The string is moved into the JSON value, leaving its entry in strings moved-from.
        value = std::move(strings[**index]);
    }
    // Each string must be placed exactly once: a placeholder past the end or repeated fails above,
    // and a string left unplaced fails here.
    if (placed != strings.size()) {
        return std::unexpected("malformed call: a large argument has no place");
    }
    return {};
}

std::expected<PageCall, std::string> open_pieced_envelope(const BridgeEnvelope& envelope,
                                                          const PiecedArguments& pieced, PieceStore& pieces,
                                                          std::string_view secret) {
    if (!envelope.secret || !same_secret(*envelope.secret, secret)) {
        return refused();
    }
    const auto count = whole(pieced.strings);
    // The call must carry JSON arguments and no bytes, since placeholders live in JSON strings.
    if (!pieced.token || !valid_token(*pieced.token) || !count || !envelope.json || envelope.bytes) {
        return std::unexpected("malformed call: the large arguments are not named");
    }
    // Taken before anything else can fail, so that a malformed call holds no memory.
    auto strings = pieces.take(*pieced.token, *count);
    if (!strings) {
        return std::unexpected(strings.error());
    }
    // open_envelope checks the secret again and also reports a missing command or unreadable JSON;
    // by then the pieces are already out of the store.
    auto call = open_envelope(envelope, secret);
    if (!call) {
        return call;
    }
    // The arguments hold JSON here, since the envelope was required to have JSON text and no
    // bytes.
    auto filled = fill_placeholders(std::get<nlohmann::json>(call->args), *pieced.token, *strings);
    if (!filled) {
        return std::unexpected(filled.error());
    }
    return call;
}

} // namespace webshell
