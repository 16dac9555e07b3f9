/*
 * Passes addresses to the desktop, writes report lines to standard error and keeps boolean
 * preferences in QSettings; no call leaves state in these objects for the next.
 */
#include "app/platform/qt_platform.h"

#include <QDesktopServices>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <cstdio>

namespace pimo::platform {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool QtUrlOpener::open(const std::string& url) {
    // Callers pass what `open_address` accepted; it is read as strictly here.
    const QUrl strict(qt(url), QUrl::StrictMode);
    return strict.isValid() && QDesktopServices::openUrl(strict);
}

void QtStderr::line(const std::string& text) {
    // Written by length, so a NUL inside the text does not cut the line short.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::optional<bool> QtUserDefaults::boolean(const std::string& key) const {
    QSettings settings("Pimo", "Pimo");
    const auto value = settings.value(qt(key));
    // An absent key comes back as an invalid QVariant; returning none keeps it apart from a stored
    // false.
    if (!value.isValid() || !value.canConvert<bool>()) return std::nullopt;
    return value.toBool();
}

void QtUserDefaults::set_boolean(const std::string& key, bool value) {
    QSettings settings("Pimo", "Pimo");
    settings.setValue(qt(key), value);
}

}  // namespace pimo::platform
