// Join keys: 32 lower-case hex digits from the OS's secure source, uniform, and no key at all
// when that source fails.
#include "provisioning/random_key.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Digit returns -1 for anything but 0-9 and a-f, so an upper-case digit fails the check below.
int Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// This is Pearson's statistic. A bin holding 6350 where 6250 are expected adds 100 * 100 / 6250 =
// 1.6.
double ChiSquare(const long *counts, int bins, double expected)
{
    double sum = 0;
    for (int i = 0; i < bins; ++i) {
        double off = static_cast<double>(counts[i]) - expected;
        sum += off * off / expected;
    }
    return sum;
}

TEST(GenRandomKey, ManyKeysHaveUniformIndependentDigitsAtEveryPosition)
{
    constexpr int keys = 100000;
    // The arrays are static, so the counters start at zero.
    static long overall[16];
    static long perPosition[32][16];
    static long pairs[256];
    std::set<std::string> seen;
    for (int k = 0; k < keys; ++k) {
        char key[RANDOM_KEY_SIZE];
        // The X fill shows any byte the call leaves unwritten.
        std::memset(key, 'X', sizeof key);
        ASSERT_EQ(GenRandomKey(key), 0);
        ASSERT_EQ(key[32], '\0');
        for (int i = 0; i < 32; ++i) {
            int d = Digit(key[i]);
            ASSERT_GE(d, 0) << "not a lower-case hex digit: " << key;
            ++overall[d];
            ++perPosition[i][d];
            if (i > 0)
                ++pairs[Digit(key[i - 1]) * 16 + d];
        }
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(keys));

    // Critical values for a false alarm once in a million runs (df 15; df 15 over 32 tests; df 255).
    EXPECT_LT(ChiSquare(overall, 16, keys * 32 / 16.0), 56.49);
    for (int i = 0; i < 32; ++i)
        EXPECT_LT(ChiSquare(perPosition[i], 16, keys / 16.0), 65.22) << "position " << i;
    EXPECT_LT(ChiSquare(pairs, 256, keys * 31 / 256.0), 377.08);
}

// In a child process the kernel refuses getrandom; the key must stay as it was.
TEST(GenRandomKey, FailingSourceGivesNoKeyAndATellingResult)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The filter reads the syscall number, returns ENOSYS for getrandom and allows every other
        // call.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),  // seccomp_data.nr
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter, which then holds
        // for this child and not for the parent.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        char key[RANDOM_KEY_SIZE] = "0123456789abcdef0123456789abcdef";
        int result = GenRandomKey(key);
        bool unchanged = std::strcmp(key, "0123456789abcdef0123456789abcdef") == 0;
        // _exit leaves without running the test framework's exit handlers in the forked copy.
        _exit(result < 0 && unchanged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: filter not installed, 1: a key was made without the source";
}

}  // namespace
