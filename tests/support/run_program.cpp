/*
 * Starts a program with its three standard streams redirected, waits for it to end and reads back
 * what it wrote. The output files live in a scratch directory that goes when the function returns
 * or throws, so they are read into the result before that.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace vantreel::test {

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // Output goes to files rather than pipes so that a chatty program cannot block on a full pipe.
    const TempDir scratch;
    const std::string outPath = (scratch.path() / "out").string();
    const std::string errPath = (scratch.path() / "err").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    // Holds borrowed pointers into `program` and `arguments`, which outlive the call; the null at
    // the end marks where the list stops.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // Does not search PATH, so `program` must be a path. The error comes back as the return value,
    // not in `errno`.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("could not start " + program);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal that interrupts the wait is no failure; the child is still there to wait for.
        if (errno != EINTR) {
            throw std::runtime_error("could not wait for " + program);
        }
    }

    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace vantreel::test
