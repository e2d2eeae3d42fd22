// wgd-sim: a wireless gas detector's serial console on a pseudo-terminal, for tests and for
// running the tool without hardware. See UsageText() for the options.
#include "detector.h"
#include "options.h"
#include "output.h"
#include "pty_port.h"
#include "stream.h"
#include "transcript.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace wgdsim;

namespace {

// The handler writes one byte to the write end, and the poll loop watches the read end.
int signalPipe[2] = {-1, -1};

// Only write is called inside the handler, and errno is restored so the interrupted code sees its
// own value.
extern "C" void OnSignal(int)
{
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

bool InstallSignals(std::string &error)
{
    if (pipe(signalPipe) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (int fd : signalPipe) {
        // Non-blocking ends make a full pipe fail the handler's write instead of blocking inside
        // the signal; close-on-exec keeps them out of child programs.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    // sa_flags stays zero, so an interrupted poll returns EINTR and Run simply loops.
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reader that went away must not kill us before we remove the link.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

const char *SchemeName(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Ypif:
        return "ypif";
    case Scheme::Tagged:
        return "tagged";
    case Scheme::KeyOnly:
        return "key-only";
    case Scheme::None:
        break;
    }
    return "none";
}

// Flushed after each line so a reader on a pipe sees it at once.
void Say(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Simulator {
public:
    // detector_ and framer_ keep the Options reference, so options must outlive the Simulator, as
    // main's local does.
    explicit Simulator(const Options &options)
        : options_(options), detector_(options), framer_(options), queue_(options.byteAtATime ? 0.002 : 0.0),
          stream_(options.streamBaud, options.streamSeconds, options.streamLines), start_(std::chrono::steady_clock::now())
    {
    }

    int Run();

private:
    // Seconds since construction; every scheduled time here (queue, stream, replug) is on this
    // clock.
    double Now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    // Returns false when the detector hung up.
    bool Receive(const char *bytes, std::size_t count);
    void FeedStream(double now);
    void NoteDetector(const char *what);

    const Options &options_;
    Detector detector_;
    Framer framer_;
    OutputQueue queue_;
    PtyPort port_;
    Transcript transcript_;
    Stream stream_;
    std::chrono::steady_clock::time_point start_;
    // Negative means no replug is pending.
    double replugAt_ = -1.0;
};

void Simulator::NoteDetector(const char *what)
{
    std::string text = std::string(what) + " detector=" + std::to_string(detector_.index()) +
                       " serial=" + detector_.serial() + " mac=" + detector_.mac();
    transcript_.Note(Now(), text);
    Say(text);
}

bool Simulator::Receive(const char *bytes, std::size_t count)
{
    const double now = Now();
    transcript_.Received(now, bytes, count);
    // The awake state is compared before and after Feed, so the wake-up is noted once.
    const bool wasAwake = detector_.awake();
    std::vector<Reply> replies = detector_.Feed(bytes, count);
    if (!wasAwake && detector_.awake())
        transcript_.Note(now, "woke on the recovery bytes");

    for (const Reply &reply : replies) {
        std::string note = "command \"" + Printable(reply.command) + "\"";
        // A hang-up returns at once, before any later reply in this batch is framed.
        if (reply.hangUp) {
            transcript_.Note(now, note + " -> hang up");
            return false;
        }
        if (!reply.answered)
            note += " (not answered)";
        transcript_.Note(now, note);
        if (reply.answered) {
            Framed framed = framer_.Frame(reply);
            // The echo goes out at once, the answer options_.delay seconds later.
            queue_.Append(now, framed.echo);
            queue_.Append(now + options_.delay, framed.answer);
            // The stream starts at the tail of the first answer, so its lines follow the prompt.
            if (stream_.enabled() && !stream_.started()) {
                stream_.Start(queue_.tail());
                transcript_.Note(now, "stream starts after the first prompt");
            }
        }
        if (!reply.provisioned.empty()) {
            transcript_.Note(now, "provisioned " + reply.provisioned);
            Say("provisioned " + reply.provisioned);
        }
        if (reply.failed)
            NoteDetector("failed");
        if (reply.unplugged) {
            // Gone once its last answer is out; the next one is plugged in a second later.
            replugAt_ = queue_.tail() + 1.0;
            transcript_.Note(now, "unplugged");
        }
    }
    return true;
}

void Simulator::FeedStream(double now)
{
    // Paced lines are queued when due; a full-speed stream keeps a few kilobytes waiting, no more.
    constexpr std::size_t kAhead = 4096;
    while (stream_.running()) {
        if (stream_.Over(now)) {
            // Paced, it comes when the next reading would have, or when the time is up.
            double at = stream_.paced() ? std::min(stream_.NextDue(), stream_.end()) : now;
            queue_.Append(at, framer_.Line(stream_.EndLine(), true) + kPrompt);
            transcript_.Note(now, "stream ends after " + std::to_string(stream_.lines()) + " lines");
            return;
        }
        // Paced, it stops when the next line is not yet due; full speed, when kAhead bytes already
        // wait.
        if (stream_.paced() ? stream_.NextDue() > now : queue_.pending() >= kAhead)
            return;
        std::string line = framer_.Line(stream_.NextLine(), true);
        queue_.Append(stream_.NextDue(), line);
        stream_.Sent(line.size());
    }
}

int Simulator::Run()
{
    std::string error;
    // Any setup failure ends the run before a link is made; an empty transcript path means no
    // transcript.
    if (!InstallSignals(error) || (!options_.transcript.empty() && !transcript_.Open(options_.transcript, error)) ||
        !port_.Open(error)) {
        std::fprintf(stderr, "wgd-sim: %s\n", error.c_str());
        return 1;
    }
    // A ports folder /tmp/ports with com 3 gives /tmp/ports/COM3.
    const std::string linkPath = options_.portsDir + "/COM" + std::to_string(options_.com);
    if (!port_.Link(options_.portsDir, linkPath, error)) {
        std::fprintf(stderr, "wgd-sim: %s\n", error.c_str());
        return 1;
    }
    transcript_.Note(Now(), std::string("ready ") + linkPath + " " + port_.slavePath() +
                                " scheme=" + SchemeName(options_.scheme));
    // The ready line is printed only once the link exists.
    Say("ready " + linkPath + " " + port_.slavePath());

    bool blocked = false;
    char buffer[4096];
    for (;;) {
        double now = Now();
        // WriteDue reports a blocked terminal through blocked, which below adds POLLOUT and stops
        // the queue from setting the wake time.
        if (!queue_.WriteDue(port_.master(), now, blocked)) {
            std::fprintf(stderr, "wgd-sim: write: %s\n", std::strerror(errno));
            return 1;
        }
        // Replug waits until its time, at least a second after the unplugged unit's last answer.
        if (replugAt_ >= 0.0 && now >= replugAt_) {
            replugAt_ = -1.0;
            if (detector_.PlugNext()) {
                NoteDetector("plugged");
            } else {
                transcript_.Note(now, "all detectors served");
                Say("done");
            }
        }

        FeedStream(now);

        // Sleep until input, a signal, the next due byte, the next plug-in or the stream's next step.
        double wake = -1.0;
        // wake stays -1 when nothing is scheduled, and poll then waits without a timeout.
        if (!queue_.empty() && !blocked)
            wake = queue_.NextDue();
        if (replugAt_ >= 0.0 && (wake < 0.0 || replugAt_ < wake))
            wake = replugAt_;
        if (stream_.running()) {
            double step = stream_.paced() ? stream_.NextDue() : stream_.end();
            if (wake < 0.0 || step < wake)
                wake = step;
        }
        int timeout = -1;
        if (wake >= 0.0)
            timeout = static_cast<int>(std::ceil(std::max(0.0, wake - Now()) * 1000.0));

        // POLLOUT is asked for only while writes are blocked; a writable terminal would otherwise
        // wake poll on every turn.
        pollfd fds[2] = {{port_.master(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                         {signalPipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "wgd-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        // A signal is handled before input, so bytes still waiting are not read and the run ends
        // with 0.
        if (fds[1].revents & POLLIN) {
            transcript_.Note(Now(), "signal, exiting");
            return 0;
        }
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(port_.master(), buffer, sizeof buffer);
            // On a hang-up, the terminal is closed and the link removed before "hangup" is
            // announced.
            if (n > 0 && !Receive(buffer, static_cast<std::size_t>(n))) {
                port_.Close();
                port_.Unlink();
                Say("hangup");
                return 0;
            }
            // EAGAIN and EINTR are ignored, and the loop polls again.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "wgd-sim: read: %s\n", std::strerror(errno));
                return 1;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while we hold the slave open; do not spin on it if it does.
            std::fprintf(stderr, "wgd-sim: terminal hung up unexpectedly\n");
            return 1;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::string error;
    // ParseOptions returns 1 for help and a negative value for an error.
    int parsed = ParseOptions(argc, argv, options, error);
    if (parsed == 1) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (parsed < 0) {
        std::fprintf(stderr, "wgd-sim: %s\nTry wgd-sim --help.\n", error.c_str());
        // Option errors exit with 2, while failures inside Run exit with 1.
        return 2;
    }
    Simulator simulator(options);
    return simulator.Run();
}
