#pragma once
// Exception classes of the product. Each carries one message text (UTF-8);
// the shell shows it as it is, so tests compare class and text.
#include <stdexcept>
#include <string>

namespace palimora {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Picture data that no decoder accepts.
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EJpegError : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };
class EPngError : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };
class EGifError : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };

class EWin32Error : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EOutOfResources : public EOutOfMemory { using EOutOfMemory::EOutOfMemory; };
// Assigning a picture to an object that cannot take it.
class EConvertError : public Exception { using Exception::Exception; };
// The user stopped a join; nothing was written.
class ECancelled : public Exception { using Exception::Exception; };
// The settings file refused a write.
class EIniWriteError : public Exception { using Exception::Exception; };

// Message texts shared by several modules.
namespace msg {
inline constexpr const char* kReadError = "ストリームからの読み込みエラー";
inline constexpr const char* kWriteError = "ストリームへの書き込みエラー";
inline constexpr const char* kFOpen = "ファイル %s は開けません";
inline constexpr const char* kFCreate = "ファイル %s を作成できません";
inline constexpr const char* kInvalidBitmap = "ビットマップイメージが不正です";
inline constexpr const char* kInvalidPixelFormat = "画像フォーマットが不正です";
inline constexpr const char* kScanLineRange = "スキャンライン のインデックスが範囲を越えました";
inline constexpr const char* kAssign = "%s を %s に代入することはできません";
inline constexpr const char* kOutOfMemory = "メモリが足りません";
inline constexpr const char* kOutOfResources = "システム リソースが足りません";
inline constexpr const char* kMemoryStreamGrow = "メモリストリームの拡大中にメモリが足りなくなりました";
inline constexpr const char* kIniWrite = "%s に書き込めません";
// English: "The join was cancelled"
inline constexpr const char* kCancelled = "結合を中止しました";
// English: "The joined picture (%s x %s pixels) is too large for JPEG: at most 65500 pixels a side"
inline constexpr const char* kJpegTooLarge =
    "結合した画像 (%s x %s ピクセル) は JPEG には大きすぎます: 一辺 65500 ピクセルまでです";
}  // namespace msg

// Replaces each "%s" / "%d" of fmt, in order, by the given texts.
std::string FormatMessage(const std::string& fmt, std::initializer_list<std::string> args);

}  // namespace palimora
