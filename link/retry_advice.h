// What the user is told to do to try a detector again: the window speaks of its Connect button, a command
// line or a station of itself. The front end that runs the sequences chooses the words for as long as it lives.
#pragma once

class RetryAdvice {
public:
    // `again` completes "reconnect the device, wait for 15 seconds and ...", without a full stop.
    explicit RetryAdvice(const char *again);
    ~RetryAdvice();
    RetryAdvice(const RetryAdvice &) = delete;
    RetryAdvice &operator=(const RetryAdvice &) = delete;

    // The words of the innermost advice alive, else the window's "click Connect again".
    static const char *Again();

private:
    const char *previous_;
};
