/*
 * Makes real saves in temporary folders and checks which of them the watcher reports, and how
 * often. The watcher calls the handler of a Reports object, which stores each call's list of files
 * under a mutex while the test thread waits for a given number of lists. Most tests then sleep for
 * kSettled before they compare, so that a late second report is caught as well. The last test uses
 * no reports and compares the process's threads and descriptors before and after.
 */
#include "platform/fs/file_watcher.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vantreel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than any settling wait of the watcher: a second report would have come by then.
constexpr auto kSettled = 600ms;

// Collects the watcher's reports.
class Reports {
  public:
    // The handler keeps a pointer to this object, so the object must outlive the watcher. The
    // tests declare it first, which makes the watcher the first to be destroyed.
    platform::FileWatcher::ChangeHandler handler() {
        return [this](std::vector<std::string> files) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(files));
            arrived_.notify_all();
        };
    }
    // Waits for `count` reports (a few seconds at most: a loaded machine is slow, not wrong).
    bool waitFor(std::size_t count) {
        // The condition is checked under the lock before sleeping, so reports that came before
        // this call count too. Extra reports also satisfy it; the tests check the exact number
        // afterwards.
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 10s, [&] { return reports_.size() >= count; });
    }
    // Returns a copy made under the lock, so a report arriving meanwhile cannot change what is
    // being compared.
    std::vector<std::vector<std::string>> taken() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    // One element per handler call, which keeps two reports apart from one report naming two
    // files.
    std::vector<std::vector<std::string>> reports_;
};

// Keeps the same inode and needs an existing file, since O_CREAT is not given.
void writeInPlace(const std::string& path, const std::string& text) {
    // Truncate, then write in two pieces, as an editor that saves in place does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // "void main() {}\n" has 15 bytes and goes out as 7 and then 8.
    const std::size_t half = text.size() / 2;
    ASSERT_EQ(::write(fd, text.data(), half), static_cast<ssize_t>(half));
    // The pause separates the two writes, so the watcher can see a half-written file and must
    // still report one save.
    std::this_thread::sleep_for(2ms);
    ASSERT_EQ(::write(fd, text.data() + half, text.size() - half),
              static_cast<ssize_t>(text.size() - half));
    ::close(fd);
}

void writeByRename(const std::string& path, const std::string& text) {
    // The temporary file lies in the same folder, so the rename replaces the target in one step.
    // The watched name then belongs to a new inode.
    const std::string temporary = path + ".tmp~";
    FILE* file = std::fopen(temporary.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

void writeWithBackup(const std::string& path, const std::string& text) {
    // The old file goes to a backup first, then a new file is written under the name.
    ASSERT_EQ(std::rename(path.c_str(), (path + "~").c_str()), 0);
    // For these 20 ms no file has the watched name; the gap must not count as a save of its own.
    std::this_thread::sleep_for(20ms);
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    // Removing the backup is one more change in the watched folder and must not lead to a second
    // report.
    fs::remove(path + "~");
}

struct SaveCase {
    const char* name;
    std::function<void(const std::string&, const std::string&)> save;
};

TEST(FileWatcherTest, EverySaveOfAWatchedFileIsReportedOnce) {
    const SaveCase cases[] = {
        {"rename over", writeByRename},
        {"in place", writeInPlace},
        {"backup then new file", writeWithBackup},
    };
    for (const SaveCase& save : cases) {
        SCOPED_TRACE(save.name);
        TempDir folder;
        const std::string watched = folder.write("shaders/scene.glsl", "old\n");
        const std::string neighbour = folder.write("shaders/notes.txt", "old\n");
        Reports reports;
        platform::FileWatcher watcher(reports.handler());
        watcher.watch({watched});

        // The unwatched neighbour in the same folder is saved first. If it were reported, alone or
        // together with the watched file, the exact comparison below would fail.
        save.save(neighbour, "not watched\n");
        save.save(watched, "void main() {}\n");
        ASSERT_TRUE(reports.waitFor(1));
        std::this_thread::sleep_for(kSettled);
        EXPECT_EQ(reports.taken(), (std::vector<std::vector<std::string>>{{watched}}));
    }
}

TEST(FileWatcherTest, AFileWhoseFolderAppearsLaterIsReported) {
    TempDir folder;
    // Neither the file nor its folder exists when the watch begins.
    const std::string include = (folder.path() / "lib" / "noise.glsl").string();
    Reports reports;
    platform::FileWatcher watcher(reports.handler());
    watcher.watch({include});

    folder.write("lib/noise.glsl", "float noise();\n");
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.taken().front(), std::vector<std::string>{include});

    // Watched again, as the live tool does after every load: now the folder itself is watched.
    std::this_thread::sleep_for(kSettled);
    watcher.watch({include});
    // Counted afresh because the creation above may have given more than one report; only the
    // first was checked.
    const std::size_t before = reports.taken().size();
    writeByRename(include, "float noise() { return 0.0; }\n");
    ASSERT_TRUE(reports.waitFor(before + 1));
    std::this_thread::sleep_for(kSettled);
    EXPECT_EQ(reports.taken().size(), before + 1);
    EXPECT_EQ(reports.taken().back(), std::vector<std::string>{include});
}

TEST(FileWatcherTest, FilesDroppedFromTheSetAreNoLongerReported) {
    TempDir folder;
    const std::string first = folder.write("a/one.glsl", "1\n");
    const std::string second = folder.write("b/two.glsl", "2\n");
    Reports reports;
    platform::FileWatcher watcher(reports.handler());
    watcher.watch({first, second});
    EXPECT_EQ(watcher.watchedFolderCount(), 2u);
    // A second call replaces the set of files instead of adding to it, so folder "a" is let go.
    watcher.watch({second});
    EXPECT_EQ(watcher.watchedFolderCount(), 1u);

    // The dropped file changes first, so a wrong report of it would be there by the time the lists
    // are compared.
    writeByRename(first, "changed\n");
    writeByRename(second, "changed\n");
    ASSERT_TRUE(reports.waitFor(1));
    std::this_thread::sleep_for(kSettled);
    EXPECT_EQ(reports.taken(), (std::vector<std::vector<std::string>>{{second}}));
}

// The count includes "." and ".." and, for the descriptor folder, the one opendir itself holds.
// These are the same at each call and cancel out when two counts are compared. A folder that
// cannot be opened gives 0.
std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    DIR* directory = opendir(folder);
    while (directory != nullptr && readdir(directory) != nullptr) {
        ++count;
    }
    if (directory != nullptr) {
        closedir(directory);
    }
    return count;
}

TEST(FileWatcherTest, AWatcherLeavesNoThreadOrDescriptorBehind) {
    TempDir folder;
    const std::string watched = folder.write("scene.glsl", "1\n");
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");
    // Each round destroys its watcher, and the counts are taken right after the loop with no grace
    // time. A thread or descriptor left by each round would show as 20 too many.
    for (int i = 0; i < 20; ++i) {
        platform::FileWatcher watcher([](std::vector<std::string>) {});
        watcher.watch({watched});
    }
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

}  // namespace
}  // namespace vantreel::test
