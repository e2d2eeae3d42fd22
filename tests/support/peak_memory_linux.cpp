// peak-memory OUT PROGRAM [ARGUMENT...]: runs the program as its child and writes the child's peak resident
// memory (KiB, from wait4) to OUT; exits as the child did (128 + the signal when a signal ended it).
// A test cannot take this figure from its own children: a child forked from the test starts with the test's
// own resident size as its peak. Forked from this small program, the figure is the program's own.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak-memory OUT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    // What the test sends to us (a stop, Ctrl-C) goes to the program.
    static pid_t child = 0;
    child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    struct sigaction pass {};
    pass.sa_handler = [](int signal) { kill(child, signal); };
    sigaction(SIGINT, &pass, nullptr);
    sigaction(SIGTERM, &pass, nullptr);

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 2;
    if (std::FILE *out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
