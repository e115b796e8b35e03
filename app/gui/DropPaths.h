#pragma once
// Paths of files dropped from a file manager (text/uri-list), as the bytes
// the file system knows them by.
#include <QList>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace palimora {

// The local path of a file URL with its bytes as percent-encoded in the
// URL, so names that are not valid UTF-8 survive; nothing for other URLs.
std::optional<std::string> LocalPathBytes(const QUrl& url);
// Every local file path of the drop, in the drop's order.
std::vector<std::string> DroppedPaths(const QMimeData& mime);

}  // namespace palimora
