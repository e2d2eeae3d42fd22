/*
 * Reads and clears the prompt flag, so each prompt counts once.
 */
#include "app/app_state.h"
#include "link/console.h"

int gotprompt()
{
    if (!app.promptSeen)
        return 0;
    app.promptSeen = 0;
    return 1;
}
