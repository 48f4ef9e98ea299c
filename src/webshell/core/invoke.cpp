#include "webshell/core/invoke.h"

namespace webshell {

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
