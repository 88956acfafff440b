#include "tools/render/video_output_file.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vantreel::render_tool {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& target, const std::error_code& error) {
    return "Failed to write video: " + target + ": " + error.message();
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : name_(std::move(target)), target_(name_) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target_, error))) {
        target_ = fs::weakly_canonical(target_, error).string();
    }
    const fs::file_status status = fs::status(target_, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw std::runtime_error(
            "Failed to write video: " + name_ +
            ": not a regular file (a video is written to a file it can seek in)");
    }
    const fs::path where = fs::path(target_).parent_path();
    if (!where.empty() && !fs::is_directory(where, error)) {
        throw std::runtime_error(failure(
            name_, error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    // A name no other run picks: two captures into one folder each write their own.
    std::random_device random;
    const std::string name =
        "." + fs::path(target_).filename().string() + "." + std::to_string(random()) + ".part";
    path_ = (where / name).string();
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

void ReplacingFile::commit() {
    std::error_code error;
    const fs::file_status existing = fs::status(target_, error);
    if (!error && fs::exists(existing)) {
        fs::permissions(path_, existing.permissions(), error);
    }
    error.clear();
    fs::rename(path_, target_, error);
    if (error) {
        throw std::runtime_error(failure(name_, error));
    }
    committed_ = true;
}

}  // namespace vantreel::render_tool
