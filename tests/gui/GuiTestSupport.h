/*
 * Builds BMP files byte by byte for the window tests, stands in for the window's dialogs with an
 * object that logs each request and returns answers the test sets beforehand, and sends mouse and
 * drag-and-drop events straight to a widget through sendEvent, so nothing waits on a native loop
 * or a modal box. MakeBmp lays out the headers, the palette and the padded rows, and WriteBmp
 * stores the result in a TempDir. SendFileDrop turns paths into local-file URLs through Utf8 and
 * hands them to SendDrop, which sends the drop only if the enter event was accepted.
 */
#pragma once
// Shared pieces of the window tests: hand-made BMP files, a dialog seam
// that answers without a modal loop, and synthetic input events.
#include <QApplication>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/Dialogs.h"
#include "support/TestSupport.h"

namespace palimora::testing {

// The fields follow the byte order of a 24-bit BMP pixel, so a default Bgr is black.
struct Bgr {
    uint8_t blue = 0, green = 0, red = 0;
};

// Appends the lowest bytes of value, least significant first: 40 with bytes 4 gives 28 00 00 00.
inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A bottom-up BMP of the given size: 24 bits with every pixel from colour,
// or 1 bit (all index 0, black) when bits is 1 - small even when large.
inline std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits = 24,
                                    const std::function<Bgr(int x, int y)>& colour = {}) {
    // Rows are padded to a multiple of 4 bytes: width 2 at 24 bits gives (48 + 31) / 32 * 4 = 8,
    // and width 4000 at 1 bit gives 504.
    const uint32_t stride = ((static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32) * 4;
    const uint32_t paletteBytes = bits == 1 ? 8 : 0;
    // Pixel data follows the 14-byte file header, the 40-byte info header and the palette, so the
    // offset is 54, or 62 at 1 bit.
    const uint32_t offset = 14 + 40 + paletteBytes;
    const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out{'B', 'M'};
    PutLe(out, offset + imageBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, offset, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<uint32_t>(width), 4);
    PutLe(out, static_cast<uint32_t>(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<uint32_t>(bits), 2);
    PutLe(out, 0, 4);
    PutLe(out, imageBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    // Index 0 is black and index 1 white; at 1 bit the rows are never filled, so every pixel is
    // index 0.
    if (bits == 1) {
        PutLe(out, 0x000000, 4);
        PutLe(out, 0xFFFFFF, 4);
    }
    // Rows are written last first, because a positive height marks a bottom-up file; colour still
    // gets y counted from 0 at the top.
    for (int32_t row = height - 1; row >= 0; --row) {
        std::vector<uint8_t> line(stride, 0);
        if (bits == 24) {
            for (int32_t x = 0; x < width; ++x) {
                Bgr c = colour ? colour(x, row) : Bgr{};
                line[3 * x] = c.blue;
                line[3 * x + 1] = c.green;
                line[3 * x + 2] = c.red;
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

inline std::string WriteBmp(const TempDir& dir, const std::string& name, int32_t width, int32_t height,
                            int bits = 24, const std::function<Bgr(int x, int y)>& colour = {}) {
    std::string path = dir.File(name);
    WriteFileBytes(path, MakeBmp(width, height, bits, colour));
    return path;
}

// Answers every box at once and remembers what it was asked.
class FakeDialogs : public TDialogs {
public:
    struct Shown {
        std::string title;
        std::string text;
    };
    struct Confirmation {
        std::string title, text, yes, no;
    };

    // cursorDuringError is overwritten by each call, so it tells only whether an override cursor
    // was set when the latest error appeared.
    void ShowError(QWidget*, const std::string& title, const std::string& text) override {
        errors.push_back({title, text});
        cursorDuringError = QApplication::overrideCursor() != nullptr;
    }
    bool Confirm(QWidget*, const std::string& title, const std::string& text, const std::string& yes,
                 const std::string& no) override {
        confirmations.push_back({title, text, yes, no});
        return confirmAnswer;
    }
    // Returns savePath as the test set it, empty unless filled; openPaths and colour answer the
    // same way.
    std::optional<std::string> ChooseSavePath(QWidget*, const SaveDialogRequest& request) override {
        saveRequests.push_back(request);
        return savePath;
    }
    std::vector<std::string> ChooseOpenPaths(QWidget*, const OpenDialogRequest& request) override {
        openRequests.push_back(request);
        return openPaths;
    }
    std::optional<uint32_t> ChooseColour(QWidget*, const std::string& title, uint32_t current) override {
        colourRequests.push_back({title, current});
        return colour;
    }

    std::vector<Shown> errors;
    bool cursorDuringError = false;
    std::vector<Confirmation> confirmations;
    bool confirmAnswer = true;
    std::vector<SaveDialogRequest> saveRequests;
    std::optional<std::string> savePath;
    std::vector<OpenDialogRequest> openRequests;
    std::vector<std::string> openPaths;  // the answer; none: cancelled
    struct ColourRequest {
        std::string title;
        uint32_t current = 0;
    };
    std::vector<ColourRequest> colourRequests;
    std::optional<uint32_t> colour;  // the answer; nothing: cancelled
};

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Declared ahead because SendFileDrop calls it before its definition.
inline QString Utf8(const std::string& text);

// A drop as a file manager sends it: enter, then drop. True when the
// window took the drag.
inline bool SendDrop(QWidget* target, const QList<QUrl>& urls) {
    // The mime data lives on the stack while both events point at it; this holds because sendEvent
    // returns only after the target has handled the event.
    QMimeData mime;
    mime.setUrls(urls);
    QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return true;
}

inline bool SendFileDrop(QWidget* target, const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(Utf8(p));
    return SendDrop(target, urls);
}

inline QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace palimora::testing
