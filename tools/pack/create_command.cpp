/*
 * Registers the create subcommand, whose work settles the options, reads the whole folder into
 * entries in memory and then writes the package. The check of the result is a callback that
 * writePackage runs on the pending file before it commits, so findings are known while the old
 * output can still be kept. Options that contradict each other raise UsageError before any input
 * is read.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/pack/folder_entries.h"
#include "tools/pack/pack_command.h"
#include "tools/pack/package_check.h"
#include "tools/pack/package_writer.h"

namespace vantreel::pack {

namespace {

struct CreateOptions {
    std::string folder;
    std::string output;
    std::string format = "2";  // checked by packageVersion
    std::vector<std::string> gzipPatterns;
    bool strict = false;
};

std::uint32_t packageVersion(const std::string& format) {
    if (format == "1" || format == "2") {
        // Only a single digit gets here, so subtracting '0' gives the number: "2" becomes 2, while
        // "02" is refused.
        return static_cast<std::uint32_t>(format[0] - '0');
    }
    throw UsageError("--format must be 1 or 2: " + format);
}

void createPackage(const CreateOptions& options) {
    const std::uint32_t version = packageVersion(options.format);
    // Version 1 directory records have no flags field in which an entry could be marked as gzip.
    if (version == 1 && !options.gzipPatterns.empty()) {
        throw UsageError("--gzip needs --format 2: version 1 packages hold no gzip entries");
    }
    const std::vector<PackEntry> entries =
        entriesFromFolder(options.folder, options.output, options.gzipPatterns);
    // What the player would stop at is told now, not at the first run.
    const auto inspect = [&options](const std::string& written) {
        const std::vector<std::string> findings = checkPackage(written);
        for (const auto& finding : findings) {
            std::fprintf(stderr, "vantreel-pack: warning: %s\n", finding.c_str());
        }
        // Throwing here leaves writePackage before its commit. Without --strict the findings stay
        // warnings and the package is still committed.
        if (options.strict && !findings.empty()) {
            throw std::runtime_error("The package does not pass its check (--strict); left " +
                                     options.output + " unchanged");
        }
    };
    writePackage(options.output, version, entries, inspect);
}

}  // namespace

Subcommand defineCreateCommand(CLI::App& tool) {
    auto options = std::make_shared<CreateOptions>();
    CLI::App* parser =
        tool.add_subcommand("create", "Packs every regular file under DIR into a demo package.");
    parser->add_option("DIR", options->folder, "The folder to pack")->required();
    parser->add_option("-o,--output", options->output, "The package file to write")->required();
    parser->add_option("--format", options->format, "Package version, 1 or 2 (default 2)");
    // Each --gzip takes one value. A vector option would otherwise go on consuming words, and in
    // `--gzip '*.txt' demo` the folder would become a second pattern.
    parser
        ->add_option("--gzip", options->gzipPatterns,
                     "Store files whose path relative to DIR matches this glob as gzip streams "
                     "(* also matches /); may be repeated; format 2 only")
        ->allow_extra_args(false);
    parser->add_flag("--strict", options->strict,
                     "Fail, leaving the output as it was, when the package does not pass "
                     "`vantreel-pack check`");
    return {parser, [options] { createPackage(*options); }};
}

}  // namespace vantreel::pack
