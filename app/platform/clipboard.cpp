/*
 * Reads and writes plain text through Qt's application clipboard, converting between QString and
 * UTF-8 strings, so a QGuiApplication must exist before either call.
 */
#include "app/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pimo {

std::optional<std::string> SystemClipboard::text() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    QString text = data->text();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

void SystemClipboard::set_text(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

SystemClipboard& SystemClipboard::instance() {
    // Built on the first call; it keeps no text itself.
    static SystemClipboard clipboard;
    return clipboard;
}

}  // namespace pimo
