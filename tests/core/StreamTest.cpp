/*
 * Tests the stream and file helpers: short exact reads, a growable memory stream, the Japanese
 * messages raised with the path when a file cannot be opened or created, AtomicFileWriter leaving
 * the target untouched until Commit, and FileExists accepting only regular files. An uncommitted
 * writer must leave the old file and no extra files in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Asking for 4 bytes from a 3-byte stream throws EReadError, and what() gives the raised Japanese
// text.
TEST(Stream, ExactReadsFailWithTheReadErrorWhenShort) {
    const uint8_t bytes[] = {1, 2, 3};
    TReadOnlyMemoryStream s(bytes, 3);
    uint8_t out[4];
    try {
        s.ReadBuffer(out, 4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "ストリームからの読み込みエラー");
    }
}

TEST(Stream, MemoryStreamGrowsAndReadsBack) {
    TMemoryStream s;
    // Writing at position 2 overwrites in place rather than inserting, so abcdef becomes abXYef,
    // and after reading all six bytes nothing remains.
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(2);
    s.WriteBuffer("XY", 2);
    s.SetPosition(0);
    char out[7] = {};
    s.ReadBuffer(out, 6);
    EXPECT_STREQ(out, "abXYef");
    EXPECT_EQ(s.Remaining(), 0u);
}

TEST(Stream, OpeningMissingFileOrFolderFailsWithThePath) {
    TempDir dir;
    // A folder path fails the same way as a missing file, with the same message shape.
    for (const std::string& path : {dir.File("none"), dir.Path().string()}) {
        try {
            TFileStream f(path, TFileStream::Mode::Read);
            FAIL() << path;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + path + " は開けません");
        }
    }
}

TEST(Stream, CreatingInMissingFolderFailsWithThePath) {
    TempDir dir;
    std::string path = dir.File("no/such/file");
    try {
        AtomicFileWriter w(path);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
    }
}

TEST(AtomicFile, TargetAppearsOnlyOnCommitAndReplacesOldFile) {
    TempDir dir;
    std::string path = dir.File("out.bin");
    testing::WriteFileBytes(path, {9, 9, 9, 9});
    {
        AtomicFileWriter w(path);
        w.Stream().WriteBuffer("\1\2", 2);
        // Before Commit the old four bytes are still what the path holds.
        EXPECT_EQ(ReadFileBytes(path).size(), 4u);
        w.Commit();
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2}));
    {
        AtomicFileWriter w(path);
        w.Stream().WriteBuffer("\3", 1);
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2}));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileSystem, OnlyRegularFilesCountAsFiles) {
    TempDir dir;
    testing::WriteFileBytes(dir.File("f"), {1});
    EXPECT_TRUE(FileExists(dir.File("f")));
    EXPECT_FALSE(FileExists(dir.Path().string()));
    EXPECT_TRUE(DirectoryExists(dir.Path().string()));
    EXPECT_FALSE(FileExists(dir.File("missing")));
    // An empty path is not a file.
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace palimora
