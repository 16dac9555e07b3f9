#include "app/kit/assets.h"

#include <QByteArray>
#include <QResource>
#include <QString>

// Resources of a static library are linked in only when something names them.
static void init_embedded_resources() { Q_INIT_RESOURCE(assets); }

namespace pimo::assets {

namespace {

struct Entry {
    std::string path;
    QByteArray storage;  // holds the bytes when the resource had to be decompressed
    std::string_view bytes;
};

std::vector<Entry> build_table() {
    init_embedded_resources();
    std::vector<Entry> table;
    table.reserve(icon_names.size());
    for (std::string_view name : icon_names) {
        Entry e;
        e.path = icon_path(name);
        QResource resource(QStringLiteral(":/") + QString::fromStdString(e.path));
        if (!resource.isValid()) continue;
        if (resource.compressionAlgorithm() == QResource::NoCompression) {
            e.bytes = std::string_view(reinterpret_cast<const char*>(resource.data()),
                                       static_cast<std::size_t>(resource.size()));
        } else {
            e.storage = resource.uncompressedData();
        }
        table.push_back(std::move(e));
    }
    // Views into decompressed copies are taken once the table no longer moves.
    for (Entry& e : table) {
        if (!e.storage.isNull()) e.bytes = std::string_view(e.storage.constData(), e.storage.size());
    }
    return table;
}

const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = build_table();
    return entries;
}

}  // namespace

std::string icon_path(std::string_view name) {
    std::string path = "icons/";
    path += name;
    path += ".svg";
    return path;
}

std::optional<std::string_view> Assets::load(std::string_view path) {
    for (const Entry& e : table()) {
        if (e.path == path) return e.bytes;
    }
    return std::nullopt;
}

std::vector<std::string_view> Assets::list(std::string_view prefix) {
    std::vector<std::string_view> paths;
    for (const Entry& e : table()) {
        if (std::string_view(e.path).starts_with(prefix)) paths.emplace_back(e.path);
    }
    return paths;
}

}  // namespace pimo::assets
