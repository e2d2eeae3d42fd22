// The records store's warnings in the window's message box: a row the store could not mark after the
// command went out stays `sending`, and the technician is the one who must hear of it.
#pragma once

#include "link/sequence_events.h"

#include <functional>
#include <string>

class RecordsWarnings : public SequenceObserver {
public:
    // `lastWarning` reads the store's warning of the run in hand (empty when there is none).
    explicit RecordsWarnings(std::function<std::string()> lastWarning);
    // Subscribed after the store, so the store has judged the event when this one looks.
    bool onSequenceEvent(const SequenceReport &report, Refusal &refusal) override;

private:
    std::function<std::string()> lastWarning_;
    std::string shown_;  // the warning already in the message box for this run
};
