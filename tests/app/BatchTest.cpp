// The batch road's pieces in process: the list, the sort, the display
// test, the error text and the information options.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "core/Errors.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;

TEST(BatchList, DropsMissingFilesAndDirectoriesAndSortsWithoutCase) {
    TempDir dir;
    for (const char* name : {"b.jpg", "A.jpg", "c.jpg", "B.jpg"}) testing::WriteFileBytes(dir.File(name), {1});
    std::filesystem::create_directory(dir.Path() / "a.jpg");
    // missing.jpg does not exist and a.jpg is a folder, so both are dropped. Unsorted, the rest
    // keep their parameter order.
    const std::vector<std::string> parameters = {dir.File("b.jpg"), dir.File("missing.jpg"), dir.File("A.jpg"),
                                                 dir.File("a.jpg"), dir.File("c.jpg"), dir.File("B.jpg")};
    Settings settings;
    EXPECT_EQ(BatchList(parameters, settings),
              (FileList{dir.File("b.jpg"), dir.File("A.jpg"), dir.File("c.jpg"), dir.File("B.jpg")}));
    settings.sorted = true;
    // B and b collate alike; byte order then puts B first.
    EXPECT_EQ(BatchList(parameters, settings),
              (FileList{dir.File("A.jpg"), dir.File("B.jpg"), dir.File("b.jpg"), dir.File("c.jpg")}));
}

TEST(CollateLess, IgnoresCaseAndCopesWithUndecodableBytes) {
    EXPECT_TRUE(CollateLess("A.jpg", "b.jpg"));
    EXPECT_FALSE(CollateLess("b.jpg", "A.jpg"));
    EXPECT_TRUE(CollateLess("a", "B"));
    EXPECT_FALSE(CollateLess("x", "x"));
    // The two bytes are not valid UTF-8, yet the comparison must still be strict: exactly one
    // order holds.
    EXPECT_NE(CollateLess("\xff", "\xfe"), CollateLess("\xfe", "\xff"));
}

// Sets or clears environment variables for one test and restores them.
class EnvironmentGuard {
public:
    // Records each variable's value, or its absence, at construction; the destructor puts those
    // back.
    explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& n : names_) {
            const char* v = std::getenv(n.c_str());
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (size_t i = 0; i < names_.size(); ++i) Set(names_[i], saved_[i]);
    }
    // nullopt unsets the variable, which is not the same as setting it to an empty value. setenv
    // is called with overwrite on.
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> saved_;
};

TEST(HasDisplay, NeedsADisplayThatTheToolkitMayUse) {
    EnvironmentGuard guard({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    struct Row {
        std::optional<std::string> display, wayland, platform;
        bool expected;
    };
    // Empty DISPLAY and WAYLAND_DISPLAY count as no display. QT_QPA_PLATFORM set to offscreen or
    // minimal, with or without ":options", rules the display out, while xcb keeps it.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"", "", std::nullopt, false},
        {":0", std::nullopt, std::nullopt, true},
        {std::nullopt, "wayland-0", std::nullopt, true},
        {":0", std::nullopt, "offscreen", false},
        {":0", std::nullopt, "minimal", false},
        {":0", std::nullopt, "offscreen:fontengine=freetype", false},
        {":0", std::nullopt, "xcb", true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EnvironmentGuard::Set("DISPLAY", rows[i].display);
        EnvironmentGuard::Set("WAYLAND_DISPLAY", rows[i].wayland);
        EnvironmentGuard::Set("QT_QPA_PLATFORM", rows[i].platform);
        EXPECT_EQ(HasDisplay(), rows[i].expected) << "row " << i;
    }
}

TEST(DisplayReachable, OnlyADisplayThatAnswersCounts) {
    EnvironmentGuard guard({"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
    TempDir dir;
    // A listening socket standing in for a compositor.
    std::string socketPath = dir.File("wayland-test");
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the path with its terminating zero into sun_path.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    struct Row {
        std::optional<std::string> display, wayland, runtime;
        bool expected;
    };
    // An absolute WAYLAND_DISPLAY is used as it stands, and a relative one is found under
    // XDG_RUNTIME_DIR. A socket that is missing, or a local X display that does not answer, counts
    // as unreachable. A display on another host is expected to count as reachable.
    const std::vector<Row> rows = {
        {std::nullopt, socketPath, std::nullopt, true},
        {std::nullopt, "wayland-test", dir.Path().string(), true},
        {std::nullopt, "wayland-none", dir.Path().string(), false},
        {":9873", std::nullopt, std::nullopt, false},
        {"unix:9873.0", std::nullopt, std::nullopt, false},
        {"not-a-display", std::nullopt, std::nullopt, false},
        {"remote.example:10.0", std::nullopt, std::nullopt, true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EnvironmentGuard::Set("DISPLAY", rows[i].display);
        EnvironmentGuard::Set("WAYLAND_DISPLAY", rows[i].wayland);
        EnvironmentGuard::Set("XDG_RUNTIME_DIR", rows[i].runtime);
        EXPECT_EQ(DisplayReachable(), rows[i].expected) << "row " << i;
    }
    ::close(server);
}

// A full stop is added after letters, after a multibyte UTF-8 ending and after "/". It is not
// added after ".", ")" or "-", and empty text stays empty.
TEST(ErrorMessageText, AddsAFullStopAfterBytesAboveIt) {
    EXPECT_EQ(ErrorMessageText("Invalid GIF signature"), "Invalid GIF signature.");
    EXPECT_EQ(ErrorMessageText("done."), "done.");
    EXPECT_EQ(ErrorMessageText("JPEG エラー #5"), "JPEG エラー #5.");
    EXPECT_EQ(ErrorMessageText("/a/p.ini に書き込めません"), "/a/p.ini に書き込めません.");
    EXPECT_EQ(ErrorMessageText("ends/"), "ends/.");
    EXPECT_EQ(ErrorMessageText("(3)"), "(3)");
    EXPECT_EQ(ErrorMessageText("a-"), "a-");
    EXPECT_EQ(ErrorMessageText(""), "");
}

TEST(HandleInfoOption, OnlyAloneAndOnlyWithoutAFileOfThatName) {
    std::ostringstream out;
    EXPECT_EQ(HandleInfoOption({"--version"}, out), 0);
    EXPECT_EQ(out.str(), "Palimora 1.1.0\n");
    out.str("");
    EXPECT_EQ(HandleInfoOption({"--help"}, out), 0);
    EXPECT_NE(out.str().find("Settings file: " + IniPath() + "\n"), std::string::npos) << out.str();
    out.str("");
    // nullopt means the parameters are not an information request: none at all, two options
    // together, or "-h".
    EXPECT_EQ(HandleInfoOption({}, out), std::nullopt);
    EXPECT_EQ(HandleInfoOption({"--version", "--help"}, out), std::nullopt);
    EXPECT_EQ(HandleInfoOption({"-h"}, out), std::nullopt);
    TempDir dir;
    testing::WriteFileBytes(dir.File("--help"), {1});
    auto previous = std::filesystem::current_path();
    // The working folder is changed so that the relative "--help" finds the file. It is restored
    // before the checks so a failing check cannot leave the test in the temporary folder.
    std::filesystem::current_path(dir.Path());
    auto withFile = HandleInfoOption({"--help"}, out);
    std::filesystem::current_path(previous);
    EXPECT_EQ(withFile, std::nullopt);
    EXPECT_EQ(out.str(), "");
}

TEST(RunBatch, ASettingsFileThatCannotBeWrittenFails) {
    TempDir dir;
    testing::WriteFileBytes(dir.File("x.jpg"), {0xFF});  // too short for any picture
    // A plain file where the settings folder should be.
    testing::WriteFileBytes(dir.File("plain"), {1});
    // The settings path lies under a plain file, so its folder can never be created.
    const std::string ini = dir.File("plain/p.ini");
    std::ostringstream err;
    // An unrecognised input alone writes nothing and is no error; the
    // settings file that cannot be written is.
    int status = RunBatch({dir.File("missing"), dir.File("x.jpg")}, err, ini);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), ini + " に書き込めません.\n");
    // x.jpg is unrecognised, so no output is written even though the run fails.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x_linked.jpg")));
}

}  // namespace
}  // namespace palimora
