#pragma once

#include <string>

namespace vantreel::render_tool {

// A file written beside its target and renamed over it once complete, so that the target is
// either left as it was or replaced whole: a failed or cut-short write never leaves half a file
// in its place. The new file keeps an existing target's permissions; a symbolic link is followed
// and the file it ends at replaced. A video is written with seeks back (its index), so unlike
// platform::OutputFile this takes regular files only, not devices or FIFOs.
class ReplacingFile {
  public:
    // Throws std::runtime_error naming `target` when its folder does not exist or it is not a
    // regular file.
    explicit ReplacingFile(std::string target);
    // Removes the file written beside the target, unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Where to write: a hidden name in the target's folder, so the rename stays on one file system.
    const std::string& path() const { return path_; }
    // Puts the written file in the target's place. Throws std::runtime_error.
    void commit();

  private:
    std::string name_;    // as the user gave it, for messages
    std::string target_;  // the file replaced: `name_` with its links followed
    std::string path_;
    bool committed_ = false;
};

}  // namespace vantreel::render_tool
