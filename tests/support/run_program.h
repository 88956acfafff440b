#pragma once

#include <string>
#include <vector>

namespace vantreel::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (no shell), standard input empty, and collects both output
// streams whole.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vantreel::test
