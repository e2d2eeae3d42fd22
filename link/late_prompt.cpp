#include "link/console.h"
#include "link/delay.h"

namespace {

// A slow detector's prompt may come after the usual wait: this much longer is given, in short steps, so a
// prompt detector loses nothing and a silent one still ends.
constexpr double LATE_PROMPT_WAIT = 3.0;
constexpr double LATE_PROMPT_STEP = 0.1;
constexpr double LATE_PROMPT_SETTLE = 0.6;  // longer than the gap between the wake-up's two CRs

}  // namespace

// A late detector is late for every answer, also for the second CR of the wake-up: that prompt is let come
// and dropped, or it would stand for the answer to the next command.
int gotlateprompt()
{
    if (gotprompt())
        return 1;
    for (double waited = 0; waited < LATE_PROMPT_WAIT; waited += LATE_PROMPT_STEP) {
        DelayWithEventProcessing(LATE_PROMPT_STEP);
        if (gotprompt()) {
            DelayWithEventProcessing(LATE_PROMPT_SETTLE);
            gotprompt();
            return 1;
        }
    }
    return 0;
}
