// The seconds clock and the wait that keeps dispatching events.
#pragma once

// Seconds since an arbitrary start, monotonic.
double Timer();

// Returns no earlier than `seconds` after the call, dispatching events the whole time
// without spinning the processor.
int DelayWithEventProcessing(double seconds);
