#pragma once

#include <optional>

namespace vantreel {

// The player plays with no arguments; it answers `--help` and `--version` and refuses the rest.
// Returns the exit status once the arguments have been answered, nothing when the player should
// play.
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace vantreel
