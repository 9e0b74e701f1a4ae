/*
 * Exercises instance locks, user folders and the folder opener on real files in a temporary
 * folder. The functions under test take their folders and opener from overrides that outlive a
 * call, so a test that sets one sets it back to nullopt, by a scope object, by TearDown or by
 * hand. Lock tests redirect the runtime folder first and then acquire, and a lock lasts as long as
 * its object. Opener tests run a small shell script that writes down what it was given.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "support/test_support.h"

namespace qdx {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Declare it after the TempDir, so it is destroyed first and the override is gone before the
// folder is. The destructor sets nullopt rather than an earlier value, so scopes must not be
// nested.
struct ScopedRuntimeFolder {
    explicit ScopedRuntimeFolder(const std::filesystem::path& p) { gf_setRuntimeFolderOverride(p); }
    ~ScopedRuntimeFolder() { gf_setRuntimeFolderOverride(std::nullopt); }
};

TEST(LockFileName, DropsTheNamespaceAndKeepsOnlySafeCharacters) {
    EXPECT_EQ(gf_lockFileName("Local\\$VLMR_P3D$"), "_VLMR_P3D_.lock");
    EXPECT_EQ(gf_lockFileName("Global\\a/b"), "a_b.lock");
    // Dots survive and the slash becomes "_", then one more "_" goes before the leading dot. The
    // result is a single file name and no longer a way up to the parent folder.
    EXPECT_EQ(gf_lockFileName("../x"), "_.._x.lock");
    EXPECT_EQ(gf_lockFileName(""), "_.lock");
}

TEST(SingleInstance, ASecondLockOfTheSameNameFailsUntilTheFirstGoes) {
    TempDir dir;
    ScopedRuntimeFolder runtime(dir.path());
    {
        auto first = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
        ASSERT_EQ(first.result(), SingleInstanceLock::Result::Acquired) << first.error();
        EXPECT_EQ(first.file(), dir.path() / "_VLMR_P3D_.lock");
        // Both locks live in one process here, so the lock must also conflict with itself there. A
        // POSIX record lock, which belongs to the process as a whole, would let this second call
        // succeed.
        auto second = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
        EXPECT_EQ(second.result(), SingleInstanceLock::Result::AlreadyRunning);
        auto other = SingleInstanceLock::acquire("Local\\other");
        EXPECT_EQ(other.result(), SingleInstanceLock::Result::Acquired);
    }
    // The block above has destroyed its locks, so the name is free again.
    auto again = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
    EXPECT_EQ(again.result(), SingleInstanceLock::Result::Acquired);
}

TEST(SingleInstance, AnotherProcessSeesTheLockAndItGoesWithTheProcess) {
    TempDir dir;
    ScopedRuntimeFolder runtime(dir.path());
    auto held = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
    ASSERT_EQ(held.result(), SingleInstanceLock::Result::Acquired);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports only through its exit code. Leaving by _exit skips destructors and the
        // gtest report, so the child cannot delete the parent's temporary folder.
        auto mine = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
        ::_exit(mine.result() == SingleInstanceLock::Result::AlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstance, AnUnusableRuntimeFolderIsAFailureNotAnotherInstance) {
    TempDir dir;
    // Nobody creates this folder, and acquire must not report that as AlreadyRunning: the caller
    // would blame a second instance for a broken set-up.
    ScopedRuntimeFolder runtime(dir / "missing");
    auto lock = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
    EXPECT_EQ(lock.result(), SingleInstanceLock::Result::Failed);
    EXPECT_FALSE(lock.error().empty());
}

TEST(SingleInstance, TheLockFileIsNotFollowedThroughASymlink) {
    TempDir dir;
    ScopedRuntimeFolder runtime(dir.path());
    writeFile(dir / "victim", "keep");
    // The link carries the very name that acquire derives from the lock name, so an open that
    // follows links would end up in the victim file.
    std::filesystem::create_symlink(dir / "victim", dir / "_VLMR_P3D_.lock");
    auto lock = SingleInstanceLock::acquire("Local\\$VLMR_P3D$");
    EXPECT_EQ(lock.result(), SingleInstanceLock::Result::Failed);
    EXPECT_EQ(readFile(dir / "victim"), "keep");
}

TEST(UserFolders, RoamingAppDataFollowsTheOverrideOrXdgConfigHome) {
    TempDir dir;
    gf_setRoamingAppDataOverride(dir.path());
    EXPECT_EQ(gf_roamingAppDataFolder(), dir.path());
    // An empty path is still an override and means there is no such folder. Only nullopt hands the
    // choice back to the environment.
    gf_setRoamingAppDataOverride(std::filesystem::path());
    EXPECT_EQ(gf_roamingAppDataFolder(), std::nullopt);
    gf_setRoamingAppDataOverride(std::nullopt);

    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
    // old pointer only tells whether the variable was set, which an empty copy could not.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    EXPECT_EQ(gf_roamingAppDataFolder(), dir / "cfg");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    const auto fallback = gf_roamingAppDataFolder();
    // Whether a fallback exists depends on the machine, so only its last part is checked.
    if (fallback) {
        EXPECT_EQ(fallback->filename(), ".config");
    }
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(UserFolders, RuntimeFolderFollowsTheOverride) {
    TempDir dir;
    ScopedRuntimeFolder runtime(dir.path());
    EXPECT_EQ(gf_userRuntimeFolder(), dir.path());
}

// A stand-in for xdg-open that records its arguments and ends with the given code.
class FolderOpenerTest : public ::testing::Test {
protected:
    // The script writes the argument count and a line break, then the first argument without one.
    // A call with one argument therefore leaves exactly "1", a line break and the path.
    void useOpener(int exitCode) {
        const auto script = dir / "opener";
        writeFile(script, "#!/bin/sh\n"
                          "printf '%s\\n' \"$#\" > \"" + (dir / "args").string() + "\"\n"
                          "printf '%s' \"$1\" >> \"" + (dir / "args").string() + "\"\n"
                          "exit " + std::to_string(exitCode) + "\n");
        ::chmod(script.c_str(), 0755);
        gf_setFolderOpener(script);
    }
    void TearDown() override { gf_setFolderOpener(std::nullopt); }
    TempDir dir;
};

TEST_F(FolderOpenerTest, PassesTheFolderAsOneArgumentWithoutAShell) {
    useOpener(0);
    // Blanks, a semicolon, a command substitution and unpaired quotes would all be split or run if
    // a shell read this name.
    const auto folder = dir / "My Folder; touch pwned $(touch pwned2) 'x\"";
    std::filesystem::create_directories(folder);
    std::string error;
    EXPECT_TRUE(gf_shellOpenFolder(folder, &error)) << error;
    EXPECT_EQ(readFile(dir / "args"), "1\n" + folder.string());
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned2"));
}

TEST_F(FolderOpenerTest, ReportsAnOpenerThatFails) {
    useOpener(3);
    std::string error;
    EXPECT_FALSE(gf_shellOpenFolder(dir.path(), &error));
    EXPECT_NE(error.find("exited with code 3"), std::string::npos) << error;
}

TEST_F(FolderOpenerTest, ReportsAnOpenerThatCannotRun) {
    // This file does not exist, so the opener never starts and there is no exit code to report.
    gf_setFolderOpener(dir / "no-such-opener");
    std::string error;
    EXPECT_FALSE(gf_shellOpenFolder(dir.path(), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qdx
