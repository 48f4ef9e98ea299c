#include "webshell/core/invoke.h"

namespace webshell {
namespace {

// The binary subtype of the marker that stands before a result's JSON text ("JT"). No command answers a
// binary value, so an array that begins with the marker is never an ordinary result.
constexpr std::uint64_t json_text_subtype = 0x4A54;

bool is_json_text(const nlohmann::ordered_json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_binary() || !value[1].is_string()) {
        return false;
    }
    const auto& marker = value[0].get_binary();
    return marker.has_subtype() && marker.subtype() == json_text_subtype;
}

} // namespace

nlohmann::ordered_json json_text_result(std::string text) {
    auto value = nlohmann::ordered_json::array();
    value.push_back(nlohmann::ordered_json::binary({}, json_text_subtype));
    value.push_back(nlohmann::ordered_json(std::move(text)));
    return value;
}

std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value) {
    if (!is_json_text(value)) {
        return std::nullopt;
    }
    return std::string_view(value[1].get_ref<const std::string&>());
}

std::optional<std::string> take_json_text(nlohmann::ordered_json& value) {
    if (!is_json_text(value)) {
        return std::nullopt;
    }
    return std::move(value[1].get_ref<std::string&>());
}

InvokeReply::InvokeReply(Sink sink) : m_sink(std::move(sink)) {}

InvokeReply::InvokeReply(InvokeReply&& other) noexcept : m_sink(std::exchange(other.m_sink, nullptr)) {}

InvokeReply& InvokeReply::operator=(InvokeReply&& other) noexcept {
    if (this != &other) {
        if (m_sink) {
            answer(std::unexpected("the command was dropped without an answer"));
        }
        m_sink = std::exchange(other.m_sink, nullptr);
    }
    return *this;
}

InvokeReply::~InvokeReply() {
    if (m_sink) {
        try {
            answer(std::unexpected("the command ended without an answer"));
        } catch (...) {
            // A destructor must not throw; the page's promise then stays unsettled, which cannot be helped.
        }
    }
}

void InvokeReply::answer(InvokeResult result) {
    // Take the sink first: an answer that re-enters this reply finds it already spent.
    auto sink = std::exchange(m_sink, nullptr);
    if (sink) {
        sink(std::move(result));
    }
}

} // namespace webshell
