/*
 * Defines the one global AppState; its constructor seeds the join key from the default.
 */
#include "app/app_state.h"

#include "app/defaults.h"
#include "app/fixed_text.h"

AppState::AppState()
{
    CopyText(joinKey, DEFAULT_JOIN_KEY);
}

AppState app;
