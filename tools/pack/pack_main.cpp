#include <cstdio>
#include <iostream>
#include <vector>

#include "tools/pack/pack_command.h"

namespace {

using vantreel::pack::DefineSubcommand;

constexpr DefineSubcommand kSubcommands[] = {
    vantreel::pack::defineCreateCommand, vantreel::pack::defineListCommand,
    vantreel::pack::defineCatCommand,    vantreel::pack::defineManifestCommand,
    vantreel::pack::defineImagesCommand,   vantreel::pack::defineShaderCommand,
};

constexpr int kFailure = 1;
constexpr int kUsage = 2;

int usageError(const CLI::App& parser, const std::string& message) {
    std::cerr << "vantreel-pack: " << message << "\n\n" << parser.help();
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App tool{"Makes and inspects Vantreel demo packages.", "vantreel-pack"};
    tool.require_subcommand(1);
    std::vector<vantreel::pack::Subcommand> subcommands;
    for (const DefineSubcommand define : kSubcommands) {
        subcommands.push_back(define(tool));
    }

    try {
        tool.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return tool.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return tool.exit(help);
    } catch (const CLI::ParseError& error) {
        // The help of the subcommand that was being parsed is the useful one.
        const CLI::App* parser = &tool;
        for (const auto& subcommand : subcommands) {
            if (subcommand.parser->parsed()) {
                parser = subcommand.parser;
            }
        }
        return usageError(*parser, error.what());
    }

    for (const auto& subcommand : subcommands) {
        if (!subcommand.parser->parsed()) {
            continue;
        }
        try {
            subcommand.run();
            return 0;
        } catch (const vantreel::pack::UsageError& error) {
            return usageError(*subcommand.parser, error.what());
        } catch (const std::exception& error) {
            std::cerr << "vantreel-pack: " << error.what() << '\n';
            return kFailure;
        }
    }
    return usageError(tool, "no subcommand given");
}
