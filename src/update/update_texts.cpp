/*
 * Builds the update texts in two languages. Each builder picks German for UiLanguage::german and
 * English for every other language, then splices the version, the service host or the running
 * version into a fixed sentence.
 */
#include "update/update_texts.h"

namespace kestmor {
namespace {

bool is_german(UiLanguage language) {
    return language == UiLanguage::german;
}

} // namespace

// For English and version 2.1.0 this gives "Install update 2.1.0"; the version is inserted as
// given, with no prefix added.
std::string install_item_text(UiLanguage language, std::string_view version) {
    return is_german(language) ? "Update auf " + std::string(version) + " installieren"
                               : "Install update " + std::string(version);
}

std::string downloading_item_text(UiLanguage language) {
    return is_german(language) ? "Update wird geladen …" : "Downloading update…";
}

// The state is in the title and the running version in the body, as "Version " followed by it.
webshell::Notification up_to_date_notification(UiLanguage language, std::string_view running_version) {
    return {is_german(language) ? "Kestmor ist aktuell" : "Kestmor is up to date",
            "Version " + std::string(running_version)};
}

webshell::Notification check_failed_notification(UiLanguage language) {
    // The program name alone is the title here, as in every notification below except the release
    // one, which puts the version in its title.
    return {"Kestmor", is_german(language) ? "Update-Prüfung fehlgeschlagen. Bitte später erneut versuchen."
                                           : "Update check failed. Please try again later."};
}

webshell::Notification release_notification(UiLanguage language, std::string_view version) {
    if (is_german(language)) {
        return {"Kestmor " + std::string(version) + " ist da",
                "Unten links auf „Jetzt aktualisieren“ klicken."};
    }
    return {"Kestmor " + std::string(version) + " is available", "Click \"Update now\" at the bottom left."};
}

// "/download" is appended directly to the host, so the host is expected without a trailing slash.
webshell::Notification install_failed_notification(UiLanguage language, std::string_view service_host) {
    if (is_german(language)) {
        return {"Kestmor",
                "Update fehlgeschlagen. Bitte neu von " + std::string(service_host) + "/download laden."};
    }
    return {"Kestmor",
            "Update failed. Please download again from " + std::string(service_host) + "/download."};
}

webshell::Notification installed_notification(UiLanguage language, std::string_view version) {
    if (is_german(language)) {
        return {"Kestmor",
                "Kestmor " + std::string(version) + " ist installiert und startet beim nächsten Mal."};
    }
    return {"Kestmor", "Kestmor " + std::string(version) + " is installed and starts next time."};
}

webshell::Notification not_started_notification(UiLanguage language, std::string_view failed,
                                                std::string_view running) {
    if (is_german(language)) {
        return {"Kestmor", "Kestmor " + std::string(failed) + " konnte nicht starten. Kestmor " +
                               std::string(running) + " läuft wieder."};
    }
    return {"Kestmor", "Kestmor " + std::string(failed) + " could not start. Kestmor " +
                           std::string(running) + " runs again."};
}

// Like install_failed_notification, with the slow download named and a later try offered before
// the download page.
webshell::Notification download_too_slow_notification(UiLanguage language, std::string_view service_host) {
    if (is_german(language)) {
        return {"Kestmor",
                "Update fehlgeschlagen: Der Download war zu langsam. Bitte später erneut versuchen "
                "oder neu von " +
                    std::string(service_host) + "/download laden."};
    }
    return {"Kestmor",
            "Update failed: the download was too slow. Please try again later or download again from " +
                std::string(service_host) + "/download."};
}

} // namespace kestmor
