#include "renderer/shader_source.h"

#include <stdexcept>

#include "package/archive_paths.h"
#include "package/demo_archive.h"
#include "platform/text/unicode_text.h"

namespace vantreel {

namespace {

constexpr std::u32string_view kIncludePrefix = U"#include \"";
// Bounds on what a package can make the assembly do. Include lines may repeat a file without
// limit, so a few hundred bytes that include a file twice, thirty levels deep, assemble to
// gigabytes; and each level of nesting is a level of recursion on the main thread's stack.
// Real shader sources stay orders of magnitude below both.
constexpr std::size_t kMaxIncludeDepth = 256;
constexpr std::size_t kMaxAssembledBytes = std::size_t{1} << 20;

// The name between the quotes of an include line, or nothing for any other line. A trimmed line
// that is just `#include "` holds no name and goes to the compiler as it stands.
std::optional<std::u32string_view> includeName(std::u32string_view line) {
    const std::u32string_view trimmed = text::trim(line, text::isWhitespace);
    if (trimmed.size() <= kIncludePrefix.size() || !trimmed.starts_with(kIncludePrefix) ||
        !trimmed.ends_with(U'"')) {
        return std::nullopt;
    }
    return trimmed.substr(kIncludePrefix.size(), trimmed.size() - kIncludePrefix.size() - 1);
}

std::uint32_t fileIndex(SourceLineMap& map, const std::string& path) {
    for (std::size_t i = 0; i < map.files.size(); ++i) {
        if (map.files[i] == path) {
            return static_cast<std::uint32_t>(i);
        }
    }
    map.files.push_back(path);
    return static_cast<std::uint32_t>(map.files.size() - 1);
}

// Where a compiler message at assembled line `number` points; 0 stands for a message about the
// whole text (`name: error: ...`), which is about where the text begins, where the compiler looks
// for `#version` (an empty text: its root file's line 1). The compiler puts errors at the end of
// the text (an unclosed brace or #if) on the line after the last.
std::optional<std::string> messageLocation(const SourceLineMap& lineMap, std::uint64_t number) {
    const std::uint64_t lines = lineMap.lines.size();
    if (number == 0) {
        number = 1;
    } else if (number == lines + 1 && lines > 0) {
        number = lines;
    }
    if (lines == 0 && number == 1 && !lineMap.files.empty()) {
        return lineMap.files.front() + ":1";
    }
    return lineMap.locate(number);
}

}  // namespace

std::optional<std::u32string> toNSString(std::string_view text) {
    return text::decodeUtf8(text);
}

std::string loadMetalSourceWithIncludes(const DemoArchive& archive, std::string_view path,
                                        std::vector<std::string>& includeStack,
                                        SourceLineMap* lineMap) {
    const std::string p = normalizeArchivePath(path);
    for (const auto& open : includeStack) {
        if (open == p) {
            throw std::runtime_error("Recursive Metal include detected");
        }
    }
    if (includeStack.size() >= kMaxIncludeDepth) {
        throw std::runtime_error("Metal include nesting too deep: " + p);
    }
    const std::string bytes = archive.readText(p);
    const std::optional<std::u32string> source = toNSString(bytes);
    if (!source) {
        throw std::runtime_error("Failed to decode Metal shader source: " + p);
    }
    includeStack.push_back(p);

    const std::uint32_t file = lineMap != nullptr ? fileIndex(*lineMap, p) : 0;
    std::string assembled;
    std::uint32_t lineNumber = 0;
    for (const std::u32string_view line : text::enumerateLines(*source)) {
        ++lineNumber;
        if (const auto name = includeName(line)) {
            const std::string resolved = joinArchivePath(p, text::encodeUtf8(*name));
            assembled += loadMetalSourceWithIncludes(archive, resolved, includeStack, lineMap);
            if (assembled.size() > kMaxAssembledBytes) {
                throw std::runtime_error("Metal shader source too large after includes: " + p);
            }
        } else {
            assembled += text::encodeUtf8(line);
        }
        assembled += '\n';
        if (lineMap != nullptr) {
            // An include's own line stands for the empty line it leaves after the included text.
            lineMap->lines.push_back({file, lineNumber});
        }
    }

    includeStack.pop_back();
    return assembled;
}

std::optional<std::string> SourceLineMap::locate(std::uint64_t assembledLine) const {
    if (assembledLine == 0 || assembledLine > lines.size()) {
        return std::nullopt;
    }
    const Origin& origin = lines[static_cast<std::size_t>(assembledLine - 1)];
    return files[origin.file] + ":" + std::to_string(origin.line);
}

std::string mapCompilerMessages(std::string_view messages, std::string_view inputName,
                                const SourceLineMap& lineMap) {
    std::string out;
    std::size_t start = 0;
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        end = end == std::string_view::npos ? messages.size() : end + 1;
        std::string_view line = messages.substr(start, end - start);
        start = end;
        if (line.starts_with(inputName) && line.size() > inputName.size() &&
            line[inputName.size()] == ':') {
            std::size_t digits = inputName.size() + 1;
            std::uint64_t number = 0;
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' &&
                   number < (1ull << 40)) {
                number = number * 10 + static_cast<std::uint64_t>(line[digits] - '0');
                ++digits;
            }
            const bool numbered = digits > inputName.size() + 1;
            const std::string_view rest = line.substr(numbered ? digits : digits - 1);
            // `name:N: ...` or, about the whole text, `name: ...`.
            const bool wellFormed = numbered ? rest.starts_with(':') : rest.starts_with(": ");
            const auto located = messageLocation(lineMap, numbered ? number : 0);
            if (wellFormed && (!numbered || number > 0) && located) {
                out += *located;
                out += rest;
                continue;
            }
        }
        out += line;
    }
    return out;
}

}  // namespace vantreel
