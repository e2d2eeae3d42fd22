// A run on a machine whose secure random source fails: it must stop before anything is sent,
// never fall back to a weaker key. The kernel refuses getrandom in a child copy of this program.
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "ui/controls.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Installs a filter that answers getrandom with ENOSYS and allows every other call. A seccomp
// filter cannot be removed, which is why this runs only in a child process.
bool RefuseGetrandom()
{
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),  // seccomp_data.nr
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class RunWithoutRandomSource : public PanelSession {
public:
    void TestBody() override
    {
        ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "ypif"}));
        SetNumber(N_NETWORK_ID, 0x037a);
        SetText(S_DEVICE_TAG, "VT-07");
        std::string key = Text(S_JOIN_KEY);
        std::size_t sent = SentMark();
        std::size_t mark = Mark();
        // The filter is installed only after the bench is up and the marks are taken, so the click
        // is the first step without the source.
        ASSERT_TRUE(RefuseGetrandom());

        Click(B_DO_PROVISIONING);

        EXPECT_EQ(Out(mark), (std::vector<std::string>{"Error: no secure random source for the join key!"}));
        // The key field and app.joinKey both keep the key shown before the press.
        EXPECT_EQ(Text(S_JOIN_KEY), key);
        EXPECT_STREQ(app.joinKey, key.c_str());
        EXPECT_EQ(Caption(B_CONNECT), "Close");
        QTest::qWait(300);
        EXPECT_EQ(Received(sent), "");
    }
};

// This runs at static start-up. The child test is registered only when the parent has set
// VT_PROV_CHILD_NO_RANDOM, so ordinary runs never see it.
const bool childRegistered = [] {
    if (!std::getenv("VT_PROV_CHILD_NO_RANDOM"))
        return false;
    testing::RegisterTest("RandomSourceChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new RunWithoutRandomSource; });
    return true;
}();

TEST(RandomSource, RunWithoutASecureSourceSendsNothingAndSaysWhy)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VT_PROV_CHILD_NO_RANDOM", "1");
    // offscreen lets the child's Qt run without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child reruns this same executable with a filter that selects only the registered test.
    child.start("/proc/self/exe", {"--gtest_filter=RandomSourceChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Without this check, a child that registered nothing would still exit 0 with no test run.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
