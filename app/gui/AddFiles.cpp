/*
 * Builds the request for the add-files dialog: a translated title, one filter for all image types,
 * one for each format and one for all files, each written as name|patterns, and a starting folder
 * taken from the last path already in the list.
 */
#include "app/gui/AddFiles.h"

#include <QCoreApplication>

#include "core/FileSystem.h"
#include "core/PathSyntax.h"

namespace palimora {

namespace {

class TAddFiles {
    Q_DECLARE_TR_FUNCTIONS(TAddFiles)

public:
    // Translated in the TAddFiles context, where QT_TRANSLATE_NOOP marks the texts, and returned
    // as UTF-8.
    static std::string Text(const char* source) { return tr(source).toUtf8().toStdString(); }
};

}  // namespace

OpenDialogRequest AddFilesRequest(const std::vector<std::string>& listPaths, bool helpLines) {
    OpenDialogRequest request;
    request.title = TAddFiles::Text(QT_TRANSLATE_NOOP("TAddFiles", "ファイルを追加"));  // "Add files"
    // The formats are told by their first bytes; the names only narrow the
    // listing, and "all files" shows the rest.
    request.filters = {
        TAddFiles::Text(QT_TRANSLATE_NOOP("TAddFiles", "画像ファイル")) +  // "Image files"
            "|*.BMP;*.DIB;*.GIF;*.PNG;*.JPG;*.JPEG;*.JPE;*.JFIF;*.WEBP;*.TIF;*.TIFF;*.HEIC;*.HEIF;*.HIF;*.AVIF;*.JXL",
        "BMP|*.BMP;*.DIB",
        "GIF|*.GIF",
        "PNG|*.PNG",
        "JPEG|*.JPG;*.JPEG;*.JPE;*.JFIF",
        "WebP|*.WEBP",
        "TIFF|*.TIF;*.TIFF",
        "HEIF / HEIC|*.HEIC;*.HEIF;*.HIF",
        "AVIF|*.AVIF",
        "JPEG XL|*.JXL",
        TAddFiles::Text(QT_TRANSLATE_NOOP("TAddFiles", "すべてのファイル")) + "|*",  // "All files"
    };
    // With helpLines set or an empty list, no folder is chosen. A trailing delimiter is dropped
    // except from a one-character root such as "/", and a folder that no longer exists is not
    // offered.
    if (!helpLines && !listPaths.empty()) {
        const PathSyntax& syntax = PathSyntax::Host();
        std::string directory = DirectoryPart(listPaths.back(), syntax);
        if (directory.size() > 1 && syntax.IsDelimiter(directory.back())) directory.pop_back();
        if (!directory.empty() && DirectoryExists(directory)) request.initialDirectory = directory;
    }
    return request;
}

}  // namespace palimora
