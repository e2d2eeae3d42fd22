// The tool's own panel and callbacks, driven without a window: what the user would click, the command
// line does, and every message the panel shows is printed as it appears.
#pragma once

#include "link/retry_advice.h"
#include "link/sequence_events.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RecordsObserver;

// The reports of the sequences, in order: the command line learns what happened from them.
class SequenceLog : public SequenceObserver {
public:
    bool onSequenceEvent(const SequenceReport &report, Refusal &) override;
    std::size_t size() const { return reports_.size(); }
    // The last report of that event since `mark`, or null.
    const SequenceReport *lastSince(std::size_t mark, SequenceEvent event) const;

private:
    std::vector<SequenceReport> reports_;
};

class ToolSession {
public:
    // `retryAdvice` completes "reconnect the device, wait for 15 seconds and ..." in the tool's messages: a
    // command line has no Connect button to click.
    explicit ToolSession(bool echoConsole, const char *retryAdvice = "run the command again");
    ~ToolSession();
    ToolSession(const ToolSession &) = delete;
    ToolSession &operator=(const ToolSession &) = delete;

    // Chooses the port in the port list; false (with a message) when it is not there.
    bool selectPort(std::optional<int> port);
    // Presses Connect; true when the detector was identified ("Device is connected.") and stays connected.
    bool connect();
    bool isConnected() const;
    void close();
    // Presses a button of the panel.
    void press(int control);
    // Sends CR twice on the closed port and tells whether a detector answers with its prompt.
    bool probe();
    // Presses Exit: settings saved, port and log closed. Returns the tool's exit status: 1 when the settings
    // could not be saved, else 0.
    int finish();
    // The answers to the questions the tool would ask in a dialog, printed with them, never shown:
    // "File exists" (replace the YPIF file) and "Device Tag in use" (give the tag again).
    void answerQuestions(bool replace, bool reuseTag);
    // Records every run in the store at `location` from now on.
    void keepRecords(const std::string &location);
    RecordsObserver *records() const { return records_.get(); }
    // Publishes the port's live state for the plant's page into the same store, from now until the end.
    void publishLive(const std::string &location, std::chrono::milliseconds heartbeat);

    std::size_t mark() const { return log_.size(); }
    const SequenceReport *reportSince(std::size_t mark, SequenceEvent event) const { return log_.lastSince(mark, event); }
    // The console's last lines (at most CONSOLE_LINE_LIMIT), and how many came before them in all.
    const std::deque<std::string> &consoleLines() const { return console_; }
    std::size_t consoleLinesDropped() const { return consoleDropped_; }
    static constexpr std::size_t CONSOLE_LINE_LIMIT = 2000;

    bool stopRequested() const { return stopRequested_; }

private:
    static void onLine(int panel, int control, const char *line, void *self);
    static int onQuestion(const char *title, const char *message, void *self);
    std::deque<std::string> console_;
    std::size_t consoleDropped_ = 0;
    bool echo_;
    bool stopRequested_ = false;
    bool interrupted_ = false;  // a Ctrl-C came: the next one aborts
    bool replace_ = false;
    bool reuseTag_ = false;
    RetryAdvice retry_;
    SequenceLog log_;
    SequenceSubscription logSubscription_{&log_};
    std::unique_ptr<RecordsObserver> records_;
    std::unique_ptr<SequenceSubscription> recordsSubscription_;
    std::unique_ptr<class BenchLive> live_;
    std::unique_ptr<SequenceSubscription> liveSubscription_;
};
