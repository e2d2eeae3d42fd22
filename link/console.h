// The console connection: open/close, the receive callback, the prompt flag and the wake-up.
#pragma once

void vtcomm_receiver(int portNumber, int eventMask, void *callbackData);
int gotprompt();
void WakeUpExchange();

// One byte through the line assembler (no I/O): what the receive callback must do with it.
enum class RxResult { None, Line, Prompt };
RxResult AssembleByte(unsigned char byte);
