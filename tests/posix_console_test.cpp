// The program's reports on a POSIX standard output. The C library's own
// buffering stands there: a pipe gets every line at exit, once the work is
// done, so a reader that has gone away costs the report and never the
// conversion.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

// Runs the program with standard output a pipe whose reading end is closed
// already; the wait status.
int runIntoAClosedPipe(const std::vector<std::string>& args)
{
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    const pid_t child = spawnProgram(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (child < 0) return -1;
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(PosixConsole, AReaderThatHasGoneCostsTheReportNotTheConversion)
{
    TempDir dir;
    // A copy of the example, in a folder of the test's own.
    const fs::path input = dir / "input";
    fs::create_directory(input);
    fs::copy_file(fs::path(GEMBROKE_EXAMPLES_DIR) / "v21" / "Gembroke.ini", input / "Gembroke.ini");
    fs::create_directory(dir / "expected");
    fs::create_directory(dir / "piped");
    const auto args = [&](const std::string& out) {
        return std::vector<std::string>{"-inVersion", "2.1",          "-outVersion", "2.2",
                                        "-inPath",    input.string(), "-outPath",    (dir / out).string()};
    };
    ASSERT_EQ(runProgram(args("expected")).exitCode, 0);

    const int status = runIntoAClosedPipe(args("piped"));
    // The report itself fails at exit: by SIGPIPE, or as an ignored error
    // when the signal is ignored.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    ASSERT_TRUE(fs::exists(dir / "piped" / "Gembroke.ini"));
    EXPECT_EQ(readFile(dir / "piped" / "Gembroke.ini"), readFile(dir / "expected" / "Gembroke.ini"));
}

}  // namespace
}  // namespace gembroke::test
