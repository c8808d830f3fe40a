/*
 * Tests WriteFileAtomically and UniqueTemporaryPath. In the first two tests, many threads, and
 * then several forked processes, write one target at the same time. Each test then checks that
 * every write succeeded, that the target holds exactly one writer's whole content, and that the
 * folder holds no leftover temporary. Content puts its writer's number before a colon, so a reader
 * can tell which writer won and rebuild the text it should hold. Other tests draw temporary names
 * from several threads and check that failing writes keep the old file.
 */
#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::files::UniqueTemporaryPath;
using platform::files::WriteFileAtomically;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Lists only the names of the folder's direct entries, in the iterator's order, so callers compare
// against one name or sort first.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

// A content that tells its writer and is long enough to be written in several pieces.
std::string Content(int writer) {
    // For example, writer 2 gives "2:" followed by 65536 'c' characters; the number before ':'
    // lets a reader rebuild the whole expected text.
    return std::to_string(writer) + ":" + std::string(64 * 1024, static_cast<char>('a' + writer));
}

// Writes Content(writer) `times` times with `threads` threads; returns the failures.
int WriteConcurrently(const std::string& path, int first_writer, int threads, int times) {
    // Atomic because every thread of the pool increments it.
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The thread index is captured by value so each thread keeps its own writer number; the
        // rest is by reference, which is why every thread is joined before returning.
        pool.emplace_back([&, t] {
            for (int i = 0; i < times; ++i) {
                try {
                    // A throwing write is counted instead of ending the thread, so the result
                    // tells how many of threads × times writes failed.
                    WriteFileAtomically(path, Content(first_writer + t));
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : pool) t.join();
    return failures;
}

TEST(WriteFileAtomically, ThreadsWritingOneFileAtOnceAllSucceedAndLeaveOneWholeContent) {
    TempDir dir;
    const std::string path = dir.File("Login.ini");
    // 8 threads × 100 writes = 800 writes, by writers 0 to 7.
    EXPECT_EQ(WriteConcurrently(path, 0, 8, 100), 0);
    const std::string text = ReadFile(path);
    // The prefix before ':' names the writer whose file ended up in place; rebuilding its content
    // shows the file is whole and not a mix of writers.
    const int writer = std::stoi(text.substr(0, text.find(':')));
    EXPECT_EQ(text, Content(writer));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Login.ini"});  // no temporary left
}

TEST(WriteFileAtomically, ProcessesWritingOneFileAtOnceAllSucceed) {
    TempDir dir;
    const std::string path = dir.File("Config.ini");
    std::vector<pid_t> children;
    for (int p = 0; p < 3; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // Child p writes as writers 4(p+1) to 4(p+1)+3, that is 4–7, 8–11 and 12–15, apart from
        // the parent's 0–3; it leaves through _exit with 0 only when all 200 of its writes
        // succeeded.
        if (pid == 0) _exit(WriteConcurrently(path, 4 * (p + 1), 4, 50) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    // The parent writes at the same time as its children.
    EXPECT_EQ(WriteConcurrently(path, 0, 4, 50), 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child process failed";
    }
    const std::string text = ReadFile(path);
    EXPECT_EQ(text, Content(std::stoi(text.substr(0, text.find(':')))));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Config.ini"});
}

TEST(WriteFileAtomically, EveryWriteHasATemporaryNameOfItsOwnBesideTheTarget) {
    TempDir dir;
    const fs::path target = dir.File("relreceber.pdf");
    std::set<fs::path> names;
    std::mutex names_mutex;
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                fs::path p = UniqueTemporaryPath(target);
                std::lock_guard lock(names_mutex);
                names.insert(p);
            }
        });
    }
    for (std::thread& t : pool) t.join();
    // 4 threads × 250 names = 1000; a set of that size means no name came back twice.
    EXPECT_EQ(names.size(), 1000u);
    for (const fs::path& p : names) {
        EXPECT_EQ(p.parent_path(), target.parent_path());
        // rfind with position 0 checks that the file name starts with the target's name followed
        // by ".tmp-".
        EXPECT_EQ(p.filename().string().rfind("relreceber.pdf.tmp-", 0), 0u) << p;
    }
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("t.rtm");
    // The target first holds "old", so each failure below can be checked against it.
    WriteFileAtomically(path, "old");

    // The writer fails after it wrote part of the temporary file.
    EXPECT_THROW(WriteFileAtomically(path,
                                     [](const fs::path& temp) {
                                         // This overload hands the temporary path to a callable;
                                         // here it writes part of the file and then throws.
                                         WriteFile(temp, "half");
                                         throw std::runtime_error("disk full");
                                     }),
                 std::runtime_error);
    // The folder of the target is missing.
    EXPECT_THROW(WriteFileAtomically(dir.File("no/such/folder/t.rtm"), "new"), std::runtime_error);
    // The rename fails: the target is a folder.
    fs::create_directory(dir.File("pasta"));
    // An entry inside keeps the folder non-empty.
    WriteFile(dir.File("pasta/x"), "");
    EXPECT_THROW(WriteFileAtomically(dir.File("pasta"), "new"), std::runtime_error);

    EXPECT_EQ(ReadFile(path), "old");
    std::vector<std::string> left = Entries(dir.Path());
    std::sort(left.begin(), left.end());
    // Sorted because directory order is unspecified; only the folder and the old file remain, so
    // no failed write left a temporary behind.
    EXPECT_EQ(left, (std::vector<std::string>{"pasta", "t.rtm"}));
}

}  // namespace
