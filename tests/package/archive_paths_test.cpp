#include "package/archive_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantreel {
namespace {

struct NormalCase {
    std::string input;
    std::string normal;
};

const std::vector<NormalCase> kNormalCases = {
    {"shaders/main.metal", "shaders/main.metal"},
    {"/shaders//main.metal/", "shaders/main.metal"},
    {"shaders\\common\\noise.metal", "shaders/common/noise.metal"},
    {"./a/./b", "a/b"},
    {"a/b/../c", "a/c"},
    {"../../a", "a"},
    {"a/..", ""},
    {"", ""},
    {"/\\./\\\\.//", ""},
    {"Images/Sky.PNG", "Images/Sky.PNG"},
    {"a/.../.hidden", "a/.../.hidden"},
    {" a / b ", " a / b "},
    {"caf\xC3\xA9/\xFF", "caf\xC3\xA9/\xFF"},
    {"a/b/../../../c/..", ""},
};

TEST(NormalizeArchivePath, GivesTheOneNormalForm) {
    for (const auto& [input, normal] : kNormalCases) {
        EXPECT_EQ(normalizeArchivePath(input), normal) << "input: " << input;
    }
}

TEST(NormalizeArchivePath, IsIdempotent) {
    for (const auto& [input, normal] : kNormalCases) {
        EXPECT_EQ(normalizeArchivePath(normalizeArchivePath(input)), normal) << "input: " << input;
    }
}

TEST(JoinArchivePath, ResolvesAgainstTheBaseDirectory) {
    struct Case {
        std::string base;
        std::string reference;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"assets/list.txt", "img/sky.png", "assets/img/sky.png"},
        {"assets.txt", "img/sky.png", "img/sky.png"},
        {"a/b/c.txt", "../d.png", "a/d.png"},
        {"a/b.txt", "/x.png", "a/x.png"},
        {"a/b.txt", "..\\..\\x", "x"},
        {"a\\b.txt", "c.png", "a/c.png"},
        {"a/b.txt", "", "a/b.txt"},
        {"a/b.txt", "..", "a/b.txt"},
        {"a/b.txt", ".", "a/b.txt"},
        {"a/b.txt", "/", "a/b.txt"},
        {"a/b.txt", "../x", "x"},
        {"", "x/y", "x/y"},
        {"", "", ""},
        {"/top.txt", "./A/../B.png", "B.png"},
        {"Dir/File.txt", "Sub/IMG.png", "Dir/Sub/IMG.png"},
    };
    for (const auto& [base, reference, result] : cases) {
        EXPECT_EQ(joinArchivePath(base, reference), result)
            << "base: " << base << " reference: " << reference;
    }
}

}  // namespace
}  // namespace vantreel
