#include <memory>
#include <string>
#include <vector>

#include "tools/pack/folder_entries.h"
#include "tools/pack/pack_command.h"

namespace vantreel::pack {

namespace {

struct CreateOptions {
    std::string folder;
    std::string output;
    std::uint32_t format = 2;
    std::vector<std::string> gzipPatterns;
};

void createPackage(const CreateOptions& options) {
    if (options.format == 1 && !options.gzipPatterns.empty()) {
        throw UsageError("--gzip needs --format 2: version 1 packages hold no gzip entries");
    }
    writePackage(options.output, options.format,
                 entriesFromFolder(options.folder, options.output, options.gzipPatterns));
}

}  // namespace

Subcommand defineCreateCommand(CLI::App& tool) {
    auto options = std::make_shared<CreateOptions>();
    CLI::App* parser =
        tool.add_subcommand("create", "Packs every regular file under DIR into a demo package.");
    parser->add_option("DIR", options->folder, "The folder to pack")->required();
    parser->add_option("-o,--output", options->output, "The package file to write")->required();
    parser->add_option("--format", options->format, "Package version, 1 or 2 (default 2)")
        ->check(CLI::IsMember({1u, 2u}));
    parser
        ->add_option("--gzip", options->gzipPatterns,
                     "Store files whose path relative to DIR matches this glob as gzip streams "
                     "(* also matches /); may be repeated; format 2 only")
        ->allow_extra_args(false);
    return {parser, [options] { createPackage(*options); }};
}

}  // namespace vantreel::pack
