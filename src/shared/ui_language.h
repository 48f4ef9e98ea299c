#pragma once

namespace kestmor {

// The language of the host's own texts, decided by the caller from the user's preferred languages at the
// moment the text is needed.
enum class UiLanguage { english, german };

} // namespace kestmor
