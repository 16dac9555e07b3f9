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

bool QtUrlOpener::open(const std::string& url) { return QDesktopServices::openUrl(QUrl(qt(url))); }

void QtStderr::line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::optional<bool> QtUserDefaults::boolean(const std::string& key) const {
    QSettings settings("Pimo", "Pimo");
    const auto value = settings.value(qt(key));
    if (!value.isValid() || !value.canConvert<bool>()) return std::nullopt;
    return value.toBool();
}

void QtUserDefaults::set_boolean(const std::string& key, bool value) {
    QSettings settings("Pimo", "Pimo");
    settings.setValue(qt(key), value);
}

}  // namespace pimo::platform
