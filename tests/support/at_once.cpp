/*
 * Forks worker processes that all wait on one pipe, then releases them together by closing it. The
 * return value adds forks that failed to children that did not exit normally with status 0.
 */
#include "tests/support/at_once.h"

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int RunAtOnce(int processes, const std::function<bool(int index)> &work)
{
    int gate[2];
    // If the pipe cannot be made, nothing is forked and every process counts as failed.
    if (pipe(gate) != 0)
        return processes;
    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child closes its own copy of the write end; if it stayed open, the read could
            // never see end-of-file.
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);  // returns when the gate closes: all start together
            _exit(work(index) ? 0 : 1);
        }
        if (pid > 0)
            children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    int failed = processes - static_cast<int>(children.size());
    for (pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}
