// The simulated detector, talked to straight through its pseudo-terminal.
#include "tests/support/sim_process.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The prompt the simulator prints after each answer; the helpers below use it to tell when an
// answer is complete and to strip it off when splitting an answer into lines.
const std::string kPrompt = "WGD> ";

// The far end of the line, as the tool opens it: raw, no echo.
class Console {
public:
    // Opens the link path read-write without making it the controlling terminal. On failure fd_
    // stays negative and isOpen() reports false, so tests check that before sending. Raw mode
    // turns off echo and line editing on this end, so CR, LF and NUL bytes reach the readers
    // exactly as the simulator wrote them.
    explicit Console(const std::string &path)
    {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    // Closes the descriptor only if it was actually opened.
    ~Console()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // The whole string must go out in one write. A short write fails through ASSERT_EQ, which in a
    // void helper returns from send only, so the calling test carries on with the failure
    // recorded.
    void send(const std::string &bytes)
    {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything up to and including the next `prompts` prompts; what came so far if they do not
    // come within the time.
    std::string untilPrompt(int prompts = 1, std::chrono::milliseconds limit = 5000ms)
    {
        // Text accumulates across reads, so one call can gather several answers when more than one
        // prompt is wanted.
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Counts the prompts found anywhere in the text so far, searching again from one past each
        // hit; for "WGD> WGD> " it finds two.
        auto count = [&] {
            int n = 0;
            for (std::size_t at = got.find(kPrompt); at != std::string::npos; at = got.find(kPrompt, at + 1))
                ++n;
            return n;
        };
        // Both conditions are needed. The count alone would stop on a prompt followed by more
        // text, and the ending alone would stop at the first prompt. For example, with prompts=2
        // and got="WGD> " the count is 1, so reading goes on.
        while (!got.ends_with(kPrompt) || count() < prompts) {
            // readSome fails on timeout or hangup; the partial text is then returned, and the
            // caller's comparison shows what did arrive.
            if (!readSome(got, deadline))
                break;
        }
        return got;
    }

    // Whatever arrives within `span` (to show that nothing does).
    std::string during(std::chrono::milliseconds span)
    {
        // Reads until the deadline passes or the line hangs up; tests treat an empty result as
        // silence for the whole span.
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + span;
        while (readSome(got, deadline)) {
        }
        return got;
    }

    // True when the line hangs up within `limit`.
    bool hangsUp(std::chrono::milliseconds limit = 5000ms)
    {
        // The bytes are discarded; only whether some read reported the end of the line matters.
        std::string ignored;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome(ignored, deadline)) {
        }
        // hungUp_ stays set once any read returned zero or an error, so a hangup seen during an
        // earlier call also counts here.
        return hungUp_;
    }

private:
    // Performs one poll-and-read step bounded by the deadline. It returns false when no time is
    // left, when poll times out or fails, and when read returns zero or less, which also marks the
    // line as hung up. Otherwise it appends up to 4096 bytes and returns true.
    bool readSome(std::string &into, std::chrono::steady_clock::time_point deadline)
    {
        // The remaining time is truncated to whole milliseconds; under 1 ms left counts as
        // expired, so poll is never called with a zero timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{fd_, POLLIN, 0};
        // A poll timeout (0) or error (-1) ends the caller's loop without setting hungUp_.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        // Takes whatever is available up to the buffer size; one answer may come over several
        // reads, which is why every caller loops.
        ssize_t n = read(fd_, buffer, sizeof buffer);
        // The far side closing shows up on a pseudo-terminal as a zero read or an error; both are
        // taken as a hangup.
        if (n <= 0) {
            hungUp_ = true;
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool hungUp_ = false;
};

// The tool's reading of an answer: LF dropped, lines end at CR, empty lines skipped, and the
// prompt at the end on its own.
struct Answer {
    // The non-empty lines in order, with the echoed command first when echo is on.
    std::vector<std::string> lines;
    // Set when the raw text ended with the prompt; that prompt is then not among the lines.
    bool prompt = false;
};

// Drops every LF, strips one trailing prompt, then splits on CR and skips empty pieces. For
// example, "ver\r\nFW 9.9 beta\r\nWGD> " becomes "ver\rFW 9.9 beta\r", giving the lines {"ver",
// "FW 9.9 beta"} with prompt set. A prompt that is not at the very end stays inside a line.
Answer Read(const std::string &raw)
{
    Answer answer;
    std::string text;
    for (char c : raw)
        if (c != '\n')
            text += c;
    // Only one trailing prompt is removed; with "WGD> WGD> " the first prompt becomes a line of
    // its own.
    if (text.ends_with(kPrompt)) {
        answer.prompt = true;
        text.resize(text.size() - kPrompt.size());
    }
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            if (!line.empty())
                answer.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last CR still counts as a line, so an answer without a closing CR is not
    // lost.
    if (!line.empty())
        answer.lines.push_back(line);
    return answer;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Searches the simulator's notes for a substring; tests use it to check what the simulator
// recorded, such as a provisioning or a wake-up.
bool AnyNoteContains(const SimProcess &sim, const std::string &part)
{
    for (const std::string &note : sim.notes())
        if (Contains(note, part))
            return true;
    return false;
}

// Each test gets a fresh temporary directory, removed along with the fixture; simulators put their
// port links under its "ports" subdirectory.
class SimTest : public testing::Test {
protected:
    // If the temporary directory could not be made, the test stops before any simulator starts.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string portsDir() const { return dir_.filePath("ports").toStdString(); }

    QTemporaryDir dir_;
};

// When the simulator did not become ready, prints its error text instead of a bare false.
#define ASSERT_READY(sim) ASSERT_TRUE((sim).ready()) << (sim).error()

TEST_F(SimTest, AnswersTheIdentificationCommandsWithTheirLinesAndThePrompt)
{
    // Port number 7 decides the link name checked next, ports/COM7; the options fix the identity
    // that showhwid and ver must report.
    SimProcess sim(portsDir(), 7,
                   {"--serial", "SN-77", "--hw", "H9", "--mac", "0011223344556677", "--version", "FW 9.9 beta"});
    ASSERT_READY(sim);
    EXPECT_EQ(sim.linkPath(), portsDir() + "/COM7");

    Console console(sim.linkPath());
    ASSERT_TRUE(console.isOpen());

    console.send("\r");
    EXPECT_EQ(console.untilPrompt(), kPrompt) << "a lone CR gets the bare prompt";

    console.send("showhwid\r");
    std::string raw = console.untilPrompt();
    // Checks the exact wire bytes first: the echo, then CRLF-ended lines, before the tool-style
    // reading below.
    EXPECT_TRUE(raw.starts_with("showhwid\r\nSN: SN-77 - HW-version: H9\r\nMAC: 0011223344556677\r\n")) << raw;
    Answer hwid = Read(raw);
    ASSERT_TRUE(hwid.prompt);
    ASSERT_EQ(hwid.lines.size(), 4u) << raw; // echo, SN, MAC, one more

    console.send("ver\r");
    Answer ver = Read(console.untilPrompt());
    ASSERT_TRUE(ver.prompt);
    ASSERT_EQ(ver.lines.size(), 5u); // echo, version, three more
    EXPECT_EQ(ver.lines[0], "ver");
    EXPECT_EQ(ver.lines[1], "FW 9.9 beta");

    console.send("svl 0\r");
    Answer svl = Read(console.untilPrompt());
    EXPECT_TRUE(svl.prompt);
    // The answer to svl 0 only has to be free of Error lines; its content is not checked.
    for (const std::string &line : svl.lines)
        EXPECT_FALSE(line.starts_with("Error")) << line;

    // Unknown commands, a NUL inside a command, two commands in one write.
    console.send("bogus\r");
    Answer bogus = Read(console.untilPrompt());
    ASSERT_EQ(bogus.lines.size(), 2u);
    EXPECT_TRUE(bogus.lines[1].starts_with("Error")) << bogus.lines[1];

    // The explicit length of 6 keeps the embedded NUL, which a C string would cut off after "ver".
    console.send(std::string("ver\0x\r", 6));
    Answer withNul = Read(console.untilPrompt());
    // The NUL keeps the input from matching ver, so the answer is only the echo and an error.
    ASSERT_EQ(withNul.lines.size(), 2u);
    EXPECT_TRUE(withNul.lines[1].starts_with("Error"));

    console.send("\r\n\r");
    // Waiting for two prompts; the LF between the CRs produces nothing, so the output is exactly
    // two prompts.
    EXPECT_EQ(console.untilPrompt(2), kPrompt + kPrompt) << "LF is ignored, each CR gets its prompt";
}

TEST_F(SimTest, KeepsTheLineUpWhileThePortIsClosedAndOpenedAgain)
{
    SimProcess sim(portsDir(), 2);
    ASSERT_READY(sim);
    // Each round's Console is closed at the end of the loop body, so the next round reopens the
    // same link, and all three rounds must still get a prompt.
    for (int round = 0; round < 3; ++round) {
        Console console(sim.linkPath());
        ASSERT_TRUE(console.isOpen()) << "round " << round << ": " << std::strerror(errno);
        console.send("\r");
        EXPECT_EQ(console.untilPrompt(), kPrompt) << "round " << round;
    }
    EXPECT_EQ(sim.stop(), 0);
    struct stat st {};
    EXPECT_NE(lstat((portsDir() + "/COM2").c_str(), &st), 0) << "the link is removed on SIGTERM";
}

TEST_F(SimTest, ReplacesAStaleLinkButNoOtherFile)
{
    const std::string dir = portsDir();
    // The ports directory is made here because the stale link must be in place before the
    // simulator starts.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // A dangling symlink standing where a link was left behind; the simulator must replace it and
    // answer on COM4.
    ASSERT_EQ(symlink("/dev/pts/does-not-exist", (dir + "/COM4").c_str()), 0);
    {
        // Each block's braces end that simulator's life before the next case starts.
        SimProcess sim(dir, 4);
        ASSERT_READY(sim);
        Console console(dir + "/COM4");
        ASSERT_TRUE(console.isOpen());
        console.send("\r");
        EXPECT_EQ(console.untilPrompt(), kPrompt);
    }
    {
        // A regular file at COM5 must make start-up fail rather than be overwritten, and stop then
        // reports a non-zero status.
        int fd = open((dir + "/COM5").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        SimProcess sim(dir, 5);
        EXPECT_FALSE(sim.ready());
        EXPECT_NE(sim.stop(), 0);
        struct stat st {};
        ASSERT_EQ(lstat((dir + "/COM5").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a plain file in the way is left alone";
    }
}

// What the tool decides from the line before the two lines that close the rpr answer.
std::string SchemeOf(const std::string &line)
{
    // The checks run in order on substrings of the pattern line. The tagged form "VT01-SN" does
    // not contain "VT-01", so the first two checks do not overlap. Any other line, including the
    // closing ones, gives "none".
    if (Contains(line, "rpr 037a VT-01"))
        return "ypif";
    if (Contains(line, "rpr 037a VT01-SN"))
        return "tagged";
    if (Contains(line, "rpr 037a 5e8a17f3"))
        return "key-only";
    return "none";
}

// One row per scheme: the form it accepts, the other family's form it must refuse, and the fields
// it records from the accepted form.
struct SchemeCase {
    std::string scheme;
    std::string ownForm;   // its provisioning command
    std::string otherForm; // the other scheme family's command: refused
    std::string stored;    // what the simulator keeps from ownForm
};

// Makes gtest name a parameter by its scheme in failure output instead of dumping its bytes.
void PrintTo(const SchemeCase &c, std::ostream *os) { *os << c.scheme; }

class SchemeTest : public SimTest, public testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeTest, ShowsItsPatternAndTakesOnlyItsCommandForm)
{
    const SchemeCase &c = GetParam();
    SimProcess sim(portsDir(), 3, {"--scheme", c.scheme});
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    ASSERT_TRUE(console.isOpen());

    console.send("rpr\r");
    Answer query = Read(console.untilPrompt());
    ASSERT_TRUE(query.prompt);
    ASSERT_EQ(query.lines.size(), 3u); // echo, pattern line, one more
    EXPECT_EQ(SchemeOf(query.lines[1]), c.scheme) << query.lines[1];
    // The line after the pattern must not look like any pattern.
    EXPECT_EQ(SchemeOf(query.lines[2]), "none") << query.lines[2];

    // The reset comes before provisioning, and its answer must be Done.
    console.send("rfd\r");
    Answer reset = Read(console.untilPrompt());
    ASSERT_EQ(reset.lines.size(), 2u);
    EXPECT_TRUE(reset.lines[1].starts_with("Done."));

    // The "none" scheme is still sent ownForm, but it must answer without Done. and record
    // nothing.
    const bool provisions = c.scheme != "none";
    console.send(c.ownForm + "\r");
    Answer own = Read(console.untilPrompt());
    ASSERT_TRUE(own.prompt);
    ASSERT_EQ(own.lines.size(), 2u);
    EXPECT_EQ(own.lines[1].starts_with("Done."), provisions) << own.lines[1];
    if (provisions)
        EXPECT_TRUE(AnyNoteContains(sim, "provisioned detector=1 serial=WGD23110042 mac=0013A20041B7C9E5 " + c.stored));
    else
        EXPECT_FALSE(AnyNoteContains(sim, "provisioned"));

    // Besides the other family's form, three malformed variants: a three-digit network id, a first
    // key of 15 digits, and a key containing a non-hex 'g'. Each must get exactly the echo and an
    // Error line.
    const std::vector<std::string> refused = {c.otherForm, "rpr 37a VT-01 5e8a17f3b2d6094e 7a1c3f58d2b6e490",
                                              "rpr 037a VT-01 5e8a17f3b2d6094 7a1c3f58d2b6e490",
                                              "rpr 037a 5e8a17f3b2d6094g 7a1c3f58d2b6e490"};
    for (const std::string &command : refused) {
        console.send(command + "\r");
        Answer answer = Read(console.untilPrompt());
        ASSERT_TRUE(answer.prompt) << command;
        ASSERT_EQ(answer.lines.size(), 2u) << command;
        EXPECT_TRUE(answer.lines[1].starts_with("Error")) << command << " -> " << answer.lines[1];
    }
}

// The key halves differ in case; the stored values show them joined exactly as sent.
const std::string kTaggedForm = "rpr 037a VT-01 5E8A17F3B2D6094E 7a1c3f58d2b6e490";
const std::string kKeyOnlyForm = "rpr ffff 0123456789abcdef fedcba9876543210";

INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeTest,
    testing::Values(
        SchemeCase{"ypif", kTaggedForm, kKeyOnlyForm, "netid=037a tag=VT-01 key=5E8A17F3B2D6094E7a1c3f58d2b6e490"},
        SchemeCase{"tagged", kTaggedForm, kKeyOnlyForm, "netid=037a tag=VT-01 key=5E8A17F3B2D6094E7a1c3f58d2b6e490"},
        SchemeCase{"key-only", kKeyOnlyForm, kTaggedForm, "netid=ffff tag=- key=0123456789abcdeffedcba9876543210"},
        SchemeCase{"none", kTaggedForm, kKeyOnlyForm, ""}),
    [](const testing::TestParamInfo<SchemeCase> &info) {
        std::string name = info.param.scheme;
        // gtest parameter names allow only letters, digits and underscores, so the hyphen in
        // key-only is removed.
        std::erase(name, '-');
        return name;
    });

// How the answer to "showhwid" looks on the wire with each framing option; read the tool's way,
// it must hold the same lines, apart from what the option adds in front.
struct FramingCase {
    const char *name;
    std::vector<std::string> options;
    // Negative when the option removes a line, as EchoOff does with the echo.
    int extraLines;                         // lines added before the answer
    // A check on the raw bytes for what the tool-style reading would hide, such as where LF or NUL
    // bytes fall.
    bool (*wire)(const std::string &raw);   // what must hold for the raw bytes
};

void PrintTo(const FramingCase &c, std::ostream *os) { *os << c.name; }

class FramingTest : public SimTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ShowsTheSameLinesAfterTheToolsReading)
{
    const FramingCase &c = GetParam();
    // Two simulators share the directory on ports 1 and 2: one with defaults as the reference, and
    // one with the option under test.
    SimProcess plain(portsDir(), 1);
    SimProcess framed(portsDir(), 2, c.options);
    ASSERT_READY(plain);
    ASSERT_READY(framed);
    Console plainConsole(plain.linkPath());
    Console framedConsole(framed.linkPath());

    plainConsole.send("showhwid\r");
    framedConsole.send("showhwid\r");
    Answer expected = Read(plainConsole.untilPrompt());
    std::string raw = framedConsole.untilPrompt();
    Answer got = Read(raw);

    EXPECT_TRUE(c.wire(raw)) << testing::PrintToString(raw);
    ASSERT_TRUE(got.prompt);
    ASSERT_EQ(got.lines.size(), expected.lines.size() + c.extraLines) << testing::PrintToString(raw);
    for (std::size_t i = 1; i < expected.lines.size(); ++i)
        EXPECT_EQ(got.lines[i + c.extraLines], expected.lines[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Options, FramingTest,
    testing::Values(
        FramingCase{"CrOnly", {"--eol", "cr"}, 0,
                    [](const std::string &raw) { return !Contains(raw, "\n") && Contains(raw, "HW-version: C3\rMAC: "); }},
        FramingCase{"LfInside", {"--eol", "lf-inside"}, 0,
                    [](const std::string &raw) {
                        // An LF sits inside the MAC value, so the value is never contiguous on the
                        // wire, while the trailing prompt still follows a CRLF; dropping LF on
                        // reading rejoins the value.
                        return Contains(raw, "\nMAC: ") && !Contains(raw, "MAC: 0013A20041B7C9E5") &&
                               Contains(raw, "\r\nWGD> ");
                    }},
        FramingCase{"ByteAtATime", {"--byte-at-a-time"}, 0,
                    [](const std::string &raw) { return raw.starts_with("showhwid\r\nSN: "); }},
        FramingCase{"Garbage", {"--garbage", "3"}, 3,
                    [](const std::string &raw) {
                        // echo, then three lines each holding a NUL, then the answer
                        std::size_t at = raw.find("\r\n") + 2;
                        // Walks the three CRLF-ended lines after the echo. Each must hold a NUL
                        // and no CR, so the reading keeps each as one extra line, and the answer's
                        // SN line must follow at once.
                        for (int i = 0; i < 3; ++i) {
                            std::size_t end = raw.find("\r\n", at);
                            if (end == std::string::npos)
                                return false;
                            std::string line = raw.substr(at, end - at);
                            if (line.find('\0') == std::string::npos || line.find('\r') != std::string::npos)
                                return false;
                            at = end + 2;
                        }
                        return raw.compare(at, 4, "SN: ") == 0;
                    }},
        FramingCase{"EchoOff", {"--echo", "off"}, -1,
                    [](const std::string &raw) { return raw.starts_with("SN: "); }}),
    [](const testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

TEST_F(SimTest, LongLineComesWithoutLineEndBeforeTheAnswer)
{
    // The option adds 1500 bytes ahead of ver's answer.
    SimProcess sim(portsDir(), 1, {"--long-line", "1500"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    console.send("ver\r");
    std::string raw = console.untilPrompt();
    ASSERT_TRUE(raw.starts_with("ver\r\n"));
    // Skips the 5 bytes of "ver\r\n".
    std::string rest = raw.substr(5);
    ASSERT_GT(rest.size(), 1500u);
    // None of the first 1500 bytes may be CR, LF or NUL; the length of 3 keeps the NUL in the
    // search set.
    EXPECT_EQ(rest.substr(0, 1500).find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    // joined to the version line on the tool's side
    EXPECT_TRUE(rest.substr(1500).starts_with("WGD firmware V2.14.3 (Nov  8 2023)\r\n")) << rest.substr(1500);
}

TEST_F(SimTest, NoDoneAnswersResetAndProvisioningWithThePromptAlone)
{
    SimProcess sim(portsDir(), 1, {"--no-done", "--scheme", "key-only"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    // command is a fresh std::string built from each initializer item, so appending "\r" works for
    // both the literal and the C string.
    for (const std::string command : {"rfd", kKeyOnlyForm.c_str()}) {
        console.send(command + "\r");
        const std::string echoed = command + "\r\n";
        // Exact equality rules out any line, including Done., between the echo and the prompt.
        EXPECT_EQ(console.untilPrompt(), echoed + kPrompt);
    }
    // Nor is anything recorded as provisioned.
    EXPECT_FALSE(AnyNoteContains(sim, "provisioned"));
}

struct HangupCase {
    const char *name;
    std::string trigger;                  // --hangup-after
    std::vector<std::string> answeredFirst; // commands still answered before
    std::string last;                     // the command it hangs up on
};

void PrintTo(const HangupCase &c, std::ostream *os) { *os << c.name; }

class HangupTest : public SimTest, public testing::WithParamInterface<HangupCase> {};

TEST_P(HangupTest, ClosesTheLineRightAfterTheCommandAndExits)
{
    const HangupCase &c = GetParam();
    // The ypif scheme accepts the tagged form that the Rpr row ends with.
    SimProcess sim(portsDir(), 9, {"--scheme", "ypif", "--hangup-after", c.trigger});
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    // These commands must still be answered normally; the empty string sends a lone CR.
    for (const std::string &command : c.answeredFirst) {
        console.send(command + "\r");
        ASSERT_TRUE(Read(console.untilPrompt()).prompt) << command;
    }
    console.send(c.last + "\r");
    EXPECT_TRUE(console.hangsUp()) << "the line hangs up";
    ASSERT_TRUE(sim.waitForExit(5000));
    EXPECT_EQ(sim.stop(), 0);
    struct stat st {};
    EXPECT_NE(lstat(sim.linkPath().c_str(), &st), 0) << "the link is gone";
    // The simulator's record of received bytes must equal what was sent, each command followed by
    // CR; for the Showhwid row that is "\rsvl 0\rshowhwid\r".
    EXPECT_EQ(sim.received(), [&] {
        std::string all;
        for (const std::string &command : c.answeredFirst)
            all += command + "\r";
        return all + c.last + "\r";
    }());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HangupTest,
    testing::Values(HangupCase{"Showhwid", "showhwid", {"", "svl 0"}, "showhwid"},
                    HangupCase{"Rfd", "rfd", {"", "showhwid"}, "rfd"},
                    // the bare query is no provisioning command
                    HangupCase{"Rpr", "rpr", {"rpr", "rfd"}, kTaggedForm}),
    [](const testing::TestParamInfo<HangupCase> &info) { return std::string(info.param.name); });

TEST_F(SimTest, SleepsUntilTheRecoveryBytesWhenAsked)
{
    SimProcess sleeper(portsDir(), 1, {"--wake-on-recovery"});
    SimProcess silent(portsDir(), 2, {"--silent"});
    ASSERT_READY(sleeper);
    ASSERT_READY(silent);
    Console toSleeper(sleeper.linkPath());
    Console toSilent(silent.linkPath());

    // Both get the same bytes. The sleeper must stay silent for 400 ms, the silent one for 100 ms.
    for (Console *console : {&toSleeper, &toSilent})
        console->send("\r\rshowhwid\r");
    EXPECT_EQ(toSleeper.during(400ms), "");
    EXPECT_EQ(toSilent.during(100ms), "");

    // The two-byte recovery sequence; the explicit length keeps the NUL.
    const std::string recovery("r\0", 2);
    for (Console *console : {&toSleeper, &toSilent})
        console->send(recovery + "\r");
    // The first output after waking is a bare prompt for the CR, with no echo of the recovery
    // bytes or of the earlier commands.
    EXPECT_EQ(toSleeper.untilPrompt(), kPrompt) << "awake after 0x72 0x00";
    EXPECT_EQ(toSilent.during(400ms), "") << "--silent never answers";
    EXPECT_TRUE(AnyNoteContains(sleeper, "woke on the recovery bytes"));
}

TEST_F(SimTest, MuteAfterStopsAnsweringButKeepsTheLine)
{
    SimProcess sim(portsDir(), 1, {"--mute-after", "ver"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    console.send("showhwid\r");
    EXPECT_TRUE(Read(console.untilPrompt()).prompt);
    // Once ver arrives, nothing comes back, neither its answer nor the prompt for the extra CR.
    console.send("ver\r\r");
    EXPECT_EQ(console.during(400ms), "");
    // The line stays open: no hangup within 100 ms.
    EXPECT_FALSE(console.hangsUp(100ms));
}

TEST_F(SimTest, TranscriptStampsEachReadOnArrivalAlsoWhileAnswersAreDelayed)
{
    // Answers start 1.5 s late, and with echo off the first output is just the prompt for the lone
    // CR.
    SimProcess sim(portsDir(), 1, {"--delay", "1.5", "--echo", "off"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());

    auto sent = std::chrono::steady_clock::now();
    console.send("\r");
    // Sending "showhwid" in two parts 0.3 s apart lets the simulator read three chunks, which the
    // transcript must keep separate.
    std::this_thread::sleep_for(300ms);
    console.send("show");
    std::this_thread::sleep_for(300ms);
    console.send("hwid\r");

    std::string first = console.untilPrompt();
    auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(first, kPrompt);
    EXPECT_GE(answered - sent, 1500ms) << "the answer starts late";
    // The next prompt closes the showhwid answer; without echo it starts with the SN line.
    EXPECT_TRUE(console.untilPrompt().starts_with("SN: "));

    std::vector<TranscriptChunk> chunks = sim.transcript();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].bytes, "\r");
    EXPECT_EQ(chunks[1].bytes, "show");
    EXPECT_EQ(chunks[2].bytes, "hwid\r");
    // Sent 0.3 s apart; a late first read may shorten a gap a little.
    EXPECT_GE(chunks[1].time - chunks[0].time, 0.2);
    EXPECT_GE(chunks[2].time - chunks[1].time, 0.2);
    // Read at arrival, not after the pending answer went out.
    EXPECT_LT(chunks[1].time - chunks[0].time, 1.4);
    // The two chunks are joined into one command in the notes.
    EXPECT_TRUE(AnyNoteContains(sim, "command \"showhwid\""));
}

TEST_F(SimTest, ServesTheNextDetectorAfterEachProvisioning)
{
    // Two detectors. The second must report the first's serial and MAC plus one: SN-0099 becomes
    // SN-0100, and hex ...00ff becomes ...0100.
    SimProcess sim(portsDir(), 1,
                   {"--count", "2", "--scheme", "key-only", "--serial", "SN-0099", "--mac", "00137a00000000ff"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());

    auto identity = [&] {
        console.send("showhwid\r");
        Answer answer = Read(console.untilPrompt());
        // Returns "?" unless the answer is the echo, the SN line, the MAC line and one more.
        return answer.lines.size() == 4 ? answer.lines[1] + " / " + answer.lines[2] : std::string("?");
    };
    EXPECT_EQ(identity(), "SN: SN-0099 - HW-version: C3 / MAC: 00137a00000000ff");
    console.send(kKeyOnlyForm + "\r");
    EXPECT_TRUE(Read(console.untilPrompt()).lines.back().starts_with("Done."));

    // After provisioning the detector is gone: a CR gets no answer for 300 ms.
    console.send("\r");
    EXPECT_EQ(console.during(300ms), "") << "unplugged for a moment";
    std::this_thread::sleep_for(1500ms); // plugged in again about 1 s after the answer
    EXPECT_EQ(identity(), "SN: SN-0100 - HW-version: C3 / MAC: 00137a0000000100");
    console.send(kKeyOnlyForm + "\r");
    EXPECT_TRUE(Read(console.untilPrompt()).lines.back().starts_with("Done."));

    // More than 1 s after the second answer, nothing comes back, because --count is 2.
    std::this_thread::sleep_for(1300ms);
    console.send("\r");
    EXPECT_EQ(console.during(300ms), "") << "no third detector";
    EXPECT_TRUE(AnyNoteContains(sim, "provisioned detector=2 serial=SN-0100 mac=00137a0000000100 netid=ffff"));
}

TEST_F(SimTest, FailingDetectorAnswersWithThePromptAloneAndMakesWayForTheNext)
{
    SimProcess sim(portsDir(), 1,
                   {"--count", "3", "--fail-detector", "2", "--scheme", "key-only", "--serial", "SN-0099", "--mac",
                    "00137a00000000ff", "--echo", "off"});
    ASSERT_READY(sim);
    Console console(sim.linkPath());

    auto serial = [&] {
        console.send("showhwid\r");
        Answer answer = Read(console.untilPrompt());
        // Echo is off, so the SN line is lines[0] and a full answer has three lines.
        return answer.lines.size() == 3 ? answer.lines[0] : std::string("?");
    };
    auto provision = [&] {
        console.send(kKeyOnlyForm + "\r");
        return console.untilPrompt();
    };
    // Reports whether the line was silent for 300 ms, then waits 1.5 s for the next detector to
    // appear.
    auto replugged = [&] {
        console.send("\r");
        bool gone = console.during(300ms).empty();
        std::this_thread::sleep_for(1500ms);
        return gone;
    };

    EXPECT_EQ(serial(), "SN: SN-0099 - HW-version: C3");
    EXPECT_TRUE(Read(provision()).lines.back().starts_with("Done."));
    EXPECT_TRUE(replugged()) << "the first is unplugged after its provisioning";

    EXPECT_EQ(serial(), "SN: SN-0100 - HW-version: C3");
    // An exact bare prompt means no echo, because echo is off, and no Done.
    EXPECT_EQ(provision(), kPrompt) << "the second takes the command without a word";
    EXPECT_TRUE(replugged()) << "and is unplugged all the same";

    EXPECT_EQ(serial(), "SN: SN-0101 - HW-version: C3");
    EXPECT_TRUE(Read(provision()).lines.back().starts_with("Done."));

    EXPECT_TRUE(AnyNoteContains(sim, "provisioned detector=1 serial=SN-0099"));
    // The failing detector is noted with its own identity but not as provisioned. The third still
    // gets SN-0101 and MAC ...0101, so the failure uses up a number.
    EXPECT_TRUE(AnyNoteContains(sim, "failed detector=2 serial=SN-0100 mac=00137a0000000100"));
    EXPECT_FALSE(AnyNoteContains(sim, "provisioned detector=2"));
    EXPECT_TRUE(AnyNoteContains(sim, "provisioned detector=3 serial=SN-0101 mac=00137a0000000101 netid=ffff"));
}

// What a console reader makes of a stream: readings by number, other lines, prompts (a prompt
// glued to the front of a line counts as one of its own).
struct StreamReading {
    std::vector<long> numbers;
    std::vector<std::string> others;
    int prompts = 0;
};

// Unlike Read, it counts prompts found at the start of lines and sorts lines into numbered
// readings and others. LF is dropped, and each CR ends a line.
StreamReading ReadStream(const std::string &raw)
{
    StreamReading got;
    std::string line;
    auto finish = [&] {
        // Peels off and counts every prompt at the start of a line; "WGD> #0000001 CH4 ..." counts
        // one prompt and leaves the reading.
        while (line.starts_with(kPrompt)) {
            ++got.prompts;
            line.erase(0, kPrompt.size());
        }
        // A reading is '#' followed by seven digits and more text; those digits give its number,
        // so "#0000012 CH4 ..." yields 12. Lines of eight characters or fewer go to others.
        if (line.size() > 8 && line[0] == '#')
            got.numbers.push_back(std::stol(line.substr(1, 7)));
        else if (!line.empty())
            got.others.push_back(line);
        line.clear();
    };
    for (char c : raw) {
        if (c == '\r')
            finish();
        else if (c != '\n')
            line += c;
    }
    // The fragment after the last CR, usually the final prompt, is handled too; that is how the
    // last prompt gets counted.
    finish();
    return got;
}

struct StreamCase {
    const char *name;
    long baud; // 0: full speed
    double seconds;
    long lines; // 0: no limit but the time
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class StreamTest : public SimTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, LogsNumberedReadingsAfterTheFirstPromptAndAnswersInBetween)
{
    const StreamCase &c = GetParam();
    // A baud of 0 is passed as "0"; std::to_string turns the seconds into six decimals, such as
    // "1.000000".
    std::vector<std::string> options = {"--stream", std::to_string(c.baud), "--stream-seconds", std::to_string(c.seconds)};
    if (c.lines > 0)
        options.insert(options.end(), {"--stream-lines", std::to_string(c.lines)});
    SimProcess sim(portsDir(), 1, options);
    ASSERT_READY(sim);
    Console console(sim.linkPath());
    // The stream must not start before the first CR.
    EXPECT_EQ(console.during(300ms), "") << "nothing before the first prompt";

    auto sent = std::chrono::steady_clock::now();
    console.send("\r");
    std::string raw = console.during(300ms);
    // The first reading follows the prompt for that CR directly.
    ASSERT_TRUE(raw.starts_with(kPrompt + "#0000001 CH4 ")) << testing::PrintToString(raw.substr(0, 80));
    // One reading's length including its CRLF, measured on the first line after the prompt; a
    // 40-character line gives 42.
    const std::size_t lineBytes = raw.find("\r\n", kPrompt.size()) + 2 - kPrompt.size();
    if (c.baud > 0) {
        // Never ahead of the wire: at most the readings that fit in the time, plus the one under way.
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // Ten bits per byte, as on an 8N1 line. At 9600 baud that is 960 bytes/s, so 0.3 s with
        // 42-byte lines fits 288/42 ≈ 6.86 readings, allowing at most 7.86.
        double fit = elapsed * static_cast<double>(c.baud) / 10.0 / static_cast<double>(lineBytes);
        EXPECT_LE(static_cast<double>(ReadStream(raw).numbers.size()), fit + 1.0);
    }
    console.send("ver\r");
    // Two more prompts are awaited, one after ver's answer and one after the stream ends; up to 10
    // s covers the 1 s and 0.5 s streams and the counted one, which ends after 40 lines.
    raw += console.untilPrompt(2, 10000ms);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

    StreamReading got = ReadStream(raw);
    EXPECT_EQ(got.prompts, 3) << "the first, the one after ver, the one after the stream";
    ASSERT_FALSE(got.numbers.empty());
    for (std::size_t i = 0; i < got.numbers.size(); ++i)
        ASSERT_EQ(got.numbers[i], static_cast<long>(i + 1)) << "every reading once, in order";
    // ver's echo, its four answer lines (as in the identification test) and the end-of-stream line
    // make six.
    ASSERT_EQ(got.others.size(), 6u) << testing::PrintToString(got.others);
    EXPECT_EQ(got.others[0], "ver");
    EXPECT_EQ(got.others[1], "WGD firmware V2.14.3 (Nov  8 2023)") << "answer lines come whole";
    EXPECT_EQ(got.others[5], "End of stream: " + std::to_string(got.numbers.size()) + " lines");
    // With a line limit, the count is exact and the stream ends well before its 60 s.
    if (c.lines > 0) {
        EXPECT_EQ(got.numbers.size(), static_cast<std::size_t>(c.lines));
        EXPECT_LT(took, c.seconds) << "ends with its last line, not its time";
    } else {
        // 10 ms of slack for timer rounding.
        EXPECT_GE(took, c.seconds - 0.01) << "the stream lasts its time";
    }
    if (c.baud > 0 && c.lines == 0) {
        // Exactly the readings that start within the time at that rate.
        double fit = c.seconds * static_cast<double>(c.baud) / 10.0 / static_cast<double>(lineBytes);
        // Every reading that starts before the time runs out is sent, hence the ceiling: at 9600
        // baud with 42-byte lines, 1 s gives 960/42 ≈ 22.86, so 23 readings.
        EXPECT_EQ(got.numbers.size(), static_cast<std::size_t>(std::ceil(fit)));
    }

    console.send("\r");
    // After the stream ends, a CR gets a bare prompt again.
    EXPECT_EQ(console.untilPrompt(), kPrompt) << "a plain console again";
    EXPECT_TRUE(AnyNoteContains(sim, "stream ends after " + std::to_string(got.numbers.size()) + " lines"));
}

// Paced at 9600 baud for 1 s, unpaced for 0.5 s, and at 19200 baud ended by a 40-line limit.
INSTANTIATE_TEST_SUITE_P(Rates, StreamTest,
                         testing::Values(StreamCase{"Paced9600", 9600, 1.0, 0}, StreamCase{"FullSpeed", 0, 0.5, 0},
                                         StreamCase{"PacedCounted", 19200, 60.0, 40}),
                         [](const testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

} // namespace
