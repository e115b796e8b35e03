// The writer that publishes finished files: never over an entry it was not
// asked to replace, under the longest name the folder allows, synced before
// it counts as written, and without leftovers when a signal ends the
// program. Every case runs with each way of keeping the data (unnamed
// file, named temporary renamed, named temporary linked).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/FakeCodecs.h"
#include "core/FileSystem.h"
#include "core/Join.h"
#include "support/TestSupport.h"

namespace {

// Every fsync the program makes while recording: of a folder or not, and
// whether the watched name existed at that moment.
struct SyncRecord {
    bool folder;
    bool watchedExists;
};
// Set only around the commit under test, so syncs made while setting up are not recorded.
bool gRecording = false;
std::string gWatched;
std::vector<SyncRecord> gSyncs;

}  // namespace

// Takes the place of the C library's fsync in this test program: while recording, it notes whether
// the descriptor is a folder and whether the watched name exists yet, then calls the next fsync
// that dlsym finds.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    // Looked up once on the first call and then reused.
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (gRecording) {
        struct stat st {};
        ::fstat(fd, &st);
        gSyncs.push_back({S_ISDIR(st.st_mode), palimora::EntryExists(gWatched)});
    }
    return real(fd);
}

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Names only, as a set, so comparisons ignore order and show any leftover temporary.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

class FileWriter : public ::testing::TestWithParam<TemporaryKind> {
protected:
    void SetUp() override { SetTemporaryKind(GetParam()); }
    // Puts back the unnamed kind so later tests do not inherit this parameter.
    void TearDown() override { SetTemporaryKind(TemporaryKind::Unnamed); }

    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Kinds, FileWriter,
                         ::testing::Values(TemporaryKind::Unnamed, TemporaryKind::NamedRename,
                                           TemporaryKind::NamedLink),
                         [](const auto& info) {
                             switch (info.param) {
                                 case TemporaryKind::Unnamed: return std::string("Unnamed");
                                 case TemporaryKind::NamedRename: return std::string("NamedRename");
                                 case TemporaryKind::NamedLink: return std::string("NamedLink");
                             }
                             return std::string("Unknown");
                         });

// Each kind of entry, including a dangling link and a fifo, must count as taken.
TEST_P(FileWriter, CommitAsNewNeverReplacesAnEntryAndTakesAnotherName) {
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> entries = {
        {"file", [](const std::string& p) { WriteFileBytes(p, {7}); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"link to nothing", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& [kind, make] : entries) {
        SCOPED_TRACE(kind);
        TempDir folder;
        const std::string taken = folder.File("out.jpg"), free = folder.File("out(0).jpg");
        AtomicFileWriter writer(taken);
        writer.Stream().WriteBuffer("new", 3);
        // The entry appears after the writer was opened, so the check must happen at commit time.
        make(taken);
        // symlink_status looks at the entry itself, so a link to nothing is seen as a link and not
        // followed.
        const fs::file_type before = fs::symlink_status(taken).type();
        EXPECT_FALSE(writer.CommitAsNew(taken));
        EXPECT_EQ(fs::symlink_status(taken).type(), before);
        EXPECT_TRUE(writer.CommitAsNew(free));
        EXPECT_EQ(ReadFileBytes(free), (std::vector<uint8_t>{'n', 'e', 'w'}));
        // Only the two names remain: the data went to the free one and no temporary was left
        // behind.
        EXPECT_EQ(Entries(folder.Path()), (std::set<std::string>{"out.jpg", "out(0).jpg"}));
    }
}

TEST_P(FileWriter, CommitReplacesTheChosenFileAndUnfinishedWritesLeaveNothing) {
    const std::string path = dir.File("chosen.png");
    WriteFileBytes(path, {9, 9, 9});
    {
        AtomicFileWriter writer(path);
        writer.Stream().WriteBuffer("\1\2", 2);
        // Until Commit the old file keeps its 3 bytes.
        EXPECT_EQ(ReadFileBytes(path).size(), 3u);
        writer.Commit();
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2}));
    {
        AtomicFileWriter dropped(path);
        dropped.Stream().WriteBuffer("\3", 1);
        // Both writers end without a commit: the chosen file keeps 1, 2 and the other name is
        // never created.
        AtomicFileWriter droppedNew(dir.File("other.png"));
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"chosen.png"});
}

TEST_P(FileWriter, TheLongestNameTheFolderAllowsIsWritten) {
    // 255 bytes is used as the longest name; the replaced name has the same length and differs in
    // its first character.
    const std::string longest(255, 'n');
    const std::string replaced = dir.File("r" + longest.substr(1)), fresh = dir.File(longest);
    WriteFileBytes(replaced, {1});
    {
        AtomicFileWriter writer(replaced);
        writer.Stream().WriteBuffer("R", 1);
        writer.Commit();
    }
    {
        AtomicFileWriter writer(fresh);
        writer.Stream().WriteBuffer("F", 1);
        EXPECT_TRUE(writer.CommitAsNew(fresh));
    }
    EXPECT_EQ(ReadFileBytes(replaced), std::vector<uint8_t>{'R'});
    EXPECT_EQ(ReadFileBytes(fresh), std::vector<uint8_t>{'F'});
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);

    // One byte longer fails as soon as the writer is made, with the path in the message.
    const std::string tooLong = dir.File(longest + "n");
    try {
        AtomicFileWriter writer(tooLong);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + tooLong + " を作成できません");
    }
    // A next name that no longer fits is refused the same way, and the data goes.
    AtomicFileWriter writer(fresh);
    try {
        writer.CommitAsNew(tooLong);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + tooLong + " を作成できません");
    }
    // The failed commit left neither a new file nor a temporary.
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
}

TEST_P(FileWriter, DataIsSyncedBeforeItsNameAppearsAndTheFolderAfter) {
    for (bool asNew : {false, true}) {
        SCOPED_TRACE(asNew ? "CommitAsNew" : "Commit");
        gWatched = dir.File(asNew ? "new.jpg" : "chosen.jpg");
        AtomicFileWriter writer(gWatched);
        writer.Stream().WriteBuffer("data", 4);
        gSyncs.clear();
        gRecording = true;
        if (asNew) {
            EXPECT_TRUE(writer.CommitAsNew(gWatched));
        } else {
            writer.Commit();
        }
        gRecording = false;
        // Exactly two syncs: first the data, while its name does not yet exist, then the folder,
        // once the name is there.
        ASSERT_EQ(gSyncs.size(), 2u);
        EXPECT_FALSE(gSyncs[0].folder);
        EXPECT_FALSE(gSyncs[0].watchedExists);
        EXPECT_TRUE(gSyncs[1].folder);
        EXPECT_TRUE(gSyncs[1].watchedExists);
    }
}

// A child process joins (with stand-in codecs) and stops in the middle of
// the join, with the output's data open; the parent then sends the signal.
TEST_P(FileWriter, InterruptOrTerminationDuringAJoinLeavesNoTemporary) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        TempDir folder;
        WriteFileBytes(folder.File("a"), testing::FakePicture(200, 200, 1, 2, 3));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            testing::RegisterFakeCodecs();
            FileList files{folder.File("a")};
            int captions = 0;
            JoinOptions options;
            // The second caption comes from the streaming pass, with the
            // output open.
            options.onCaption = [&](const std::string&) {
                // The first caption is let through; at the second the child tells the parent
                // through the pipe and waits forever for the signal.
                if (++captions < 2) return;
                (void)!::write(ready[1], "r", 1);
                for (;;) ::pause();
            };
            options.nextName = [](const std::string&) { return std::string(); };
            // Reaching _exit(3) means the join returned, which the signal checks below reject.
            JoinFiles(folder.File("a_linked.jpg"), files, options);
            ::_exit(3);
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the child is stopped inside the streaming pass.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        const std::set<std::string> during = Entries(folder.Path());
        // Named kinds must show their temporary beside the input while the join is stopped.
        if (GetParam() != TemporaryKind::Unnamed) {
            EXPECT_EQ(during.size(), 2u) << "no named temporary seen";
        }
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must end by the very signal sent, not by a normal exit, and leave only the
        // input behind.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"a"});
    }
}

}  // namespace
}  // namespace palimora
