#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantreel::platform {

// Watches a set of files for saves, through inotify on the folders that hold them, so that a file
// replaced by a rename (an editor's atomic save) is seen as well as one truncated and written in
// place. Each save is reported once: the events of one save are gathered until the file has been
// closed after writing, or renamed into place, and has then stayed quiet for a moment. A file that
// is deleted, or whose folder does not exist yet, is reported when something appears in its place.
class FileWatcher {
  public:
    // Called on the watcher's own thread with the watched files that changed, as `watch` named
    // them, sorted, each once.
    using ChangeHandler = std::function<void(std::vector<std::string> files)>;

    // Raises an error when inotify is not available.
    explicit FileWatcher(ChangeHandler changed);
    // Stops the thread; no handler runs after it returns. Not callable from inside the handler.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Replaces the set of files watched. Callable from any thread, the handler included.
    void watch(const std::vector<std::string>& files);

    // The folders inotify watches now (for tests).
    std::size_t watchedFolderCount() const;

  private:
    struct Folder {
        int descriptor = -1;
        // Watched names in this folder, each with the path reported for it.
        std::map<std::string, std::string> files;
        // Files further down, under folders that do not exist yet.
        std::set<std::string> waiting;
    };

    void run();
    // The events read from inotify; guarded by mutex_.
    void noteEvents(const char* buffer, long length);
    void changedLocked(const std::string& reported, bool settled);

    ChangeHandler changed_;
    int inotify_ = -1;
    int stop_ = -1;  // an eventfd the destructor writes
    mutable std::mutex mutex_;
    std::map<std::string, Folder> folders_;  // by folder path; guarded by mutex_
    std::map<int, std::string> folderOf_;    // watch descriptor to folder; guarded by mutex_
    // Files with a save in progress, and when each may be reported (steady clock, ns); guarded by
    // mutex_.
    std::map<std::string, long long> pending_;
    std::thread thread_;
};

}  // namespace vantreel::platform
