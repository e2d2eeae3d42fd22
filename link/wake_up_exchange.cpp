#include "app/app_state.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"

// Asks the console for a fresh prompt twice; the caller's next gotprompt() tells whether it answered.
void WakeUpExchange()
{
    gotprompt();  // a prompt that came earlier says nothing about now
    ComWrt(app.comPort, "\r", 1);
    DelayWithEventProcessing(0.5);
    ComWrt(app.comPort, "\r", 1);
    DelayWithEventProcessing(0.5);
}
