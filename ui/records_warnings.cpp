/*
 * Puts the records store's current warning into the message box after the events that can raise
 * one, each distinct warning once per run; Approving and Reset forget what was shown.
 */
#include "ui/records_warnings.h"

#include "ui/callbacks.h"
#include "ui/controls.h"

#include <utility>

RecordsWarnings::RecordsWarnings(std::function<std::string()> lastWarning) : lastWarning_(std::move(lastWarning))
{
}

bool RecordsWarnings::onSequenceEvent(const SequenceReport &report, Refusal &)
{
    switch (report.event) {
    case SequenceEvent::Approving:
        shown_.clear();
        return true;
    case SequenceEvent::Reset:
        shown_.clear();
        break;
    case SequenceEvent::Provisioned:
    case SequenceEvent::Unconfirmed:
    case SequenceEvent::Failed:
        break;
    case SequenceEvent::Identified:
    case SequenceEvent::Resetting:
    case SequenceEvent::Sending:
    case SequenceEvent::Connecting:
    case SequenceEvent::Closed:
        return true;
    }
    std::string warning = lastWarning_();
    // The same warning reported again by a later event of the run is not appended twice; an empty
    // one never is.
    if (!warning.empty() && warning != shown_) {
        shown_ = warning;
        AppendTextBox(TB_OUTTEXT, warning.c_str());
    }
    return true;
}
