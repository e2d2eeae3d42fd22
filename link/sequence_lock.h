// One command sequence at a time. While identification, a provisioning run or a factory reset waits for
// the detector, the controls that would start another are locked (dimmed, and their callbacks return at
// once), the wait cursor shows and the panel says "Working...". Close and Exit are never locked.
#pragma once

class SequenceLock {
public:
    explicit SequenceLock(int panel);
    ~SequenceLock();
    SequenceLock(const SequenceLock &) = delete;
    SequenceLock &operator=(const SequenceLock &) = delete;

    // True while a sequence runs: a callback that would start another returns at once.
    static bool Held();
    // Connect, once Close pressed during a sequence has turned it back into Connect, stays locked to its end.
    static void LockConnect(int panel);

private:
    int panel_;
};
