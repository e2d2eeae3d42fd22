#include "link/retry_advice.h"

namespace {
// The window is the tool's own front end: without another one, the button is what the user has.
const char *current = "click Connect again";
}

RetryAdvice::RetryAdvice(const char *again) : previous_(current)
{
    current = again;
}

RetryAdvice::~RetryAdvice()
{
    current = previous_;
}

const char *RetryAdvice::Again()
{
    return current;
}
