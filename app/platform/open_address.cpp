/*
 * Passes an address through successive checks, any of which can refuse it, and hands the opener
 * only the encoded URL that comes out.
 */
#include "app/platform/open_address.h"

#include <QString>
#include <QUrl>

#include "core/links.h"
#include "core/text.h"

namespace pimo::platform {

std::optional<std::string> openable_address(std::string_view address) {
    const std::string trimmed = interchange::mail_fields_kept(text::trim(address));
    if (!interchange::safe_link(trimmed)) return std::nullopt;
    const QUrl url(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!web && scheme != QLatin1String("mailto")) return std::nullopt;
    // A mailto address carries no host, so only the web schemes must have one.
    if (web && url.host().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

bool open_address(UrlOpener& opener, std::string_view address) {
    const auto openable = openable_address(address);
    // A refused address gives an empty optional, and the && then stops before the opener is
    // called.
    return openable && opener.open(*openable);
}

}  // namespace pimo::platform
