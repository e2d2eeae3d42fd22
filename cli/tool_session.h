// The tool's own panel and callbacks, driven without a window: what the user would click, the command
// line does, and every message the panel shows is printed as it appears.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class ToolSession {
public:
    explicit ToolSession(bool echoConsole);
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
    // Presses Exit: settings saved, port and log closed.
    void finish();
    // The answer to a question the tool would ask in a dialog ("File exists"): printed with it, never shown.
    void answerQuestions(bool yes);

    std::size_t mark() const { return messages_.size(); }
    bool sawSince(std::size_t mark, const char *prefix) const;
    const std::vector<std::string> &consoleLines() const { return console_; }

    bool stopRequested() const { return stopRequested_; }

private:
    static void onLine(int panel, int control, const char *line, void *self);
    static int onQuestion(const char *title, const char *message, void *self);
    std::vector<std::string> messages_;
    std::vector<std::string> console_;
    bool echo_;
    bool stopRequested_ = false;
    bool answer_ = false;
};
