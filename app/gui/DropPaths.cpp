#include "app/gui/DropPaths.h"

#include <QFile>
#include <QMimeData>

namespace palimora {

std::optional<std::string> LocalPathBytes(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        // A file on another host: the toolkit's own form of the path.
        return QFile::encodeName(url.toLocalFile()).toStdString();
    }
    QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    std::string path = QByteArray::fromPercentEncoding(encoded).toStdString();
    // A NUL would cut the name short at the file system: no such file.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> DroppedPaths(const QMimeData& mime) {
    std::vector<std::string> paths;
    if (!mime.hasUrls()) return paths;
    for (const QUrl& url : mime.urls()) {
        if (auto path = LocalPathBytes(url)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace palimora
