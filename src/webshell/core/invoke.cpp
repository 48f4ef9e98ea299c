#include "webshell/core/invoke.h"

namespace webshell {
namespace {

// The binary subtype that marks a result's bytes as JSON text ("JT").
constexpr std::uint64_t json_text_subtype = 0x4A54;

} // namespace

nlohmann::ordered_json json_text_result(std::vector<std::uint8_t> text) {
    return nlohmann::ordered_json::binary(std::move(text), json_text_subtype);
}

std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value) {
    if (!value.is_binary()) {
        return std::nullopt;
    }
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != json_text_subtype) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
