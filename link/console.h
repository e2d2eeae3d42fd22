// The console connection: open/close, the receive callback, the prompt flag and the wake-up.
#pragma once

// Reads at most RX_BYTES_PER_CALL bytes per call (the size of the port's input queue); the rest waits for the
// next call, which the serial services make at the next event pass.
void vtcomm_receiver(int portNumber, int eventMask, void *callbackData);
inline constexpr int RX_BYTES_PER_CALL = 1024;
int gotprompt();
// gotprompt(), or the prompt of a detector that answers a few seconds late, waited for in short steps.
int gotlateprompt();
void WakeUpExchange();

// Ends a command sequence's connection as the Close button would, unless the user closed it meanwhile.
void CloseConnectionAfterSequence(int panel);

// One byte through the line assembler (no I/O): what the receive callback must do with it.
// Line: echo rxBuffer as a line; Prompt: echo the prompt as a line. None also when echoComm is 0.
enum class RxResult { None, Line, Prompt };
RxResult AssembleByte(unsigned char byte);

// The device's prompt, five bytes with no line end.
inline constexpr const char CONSOLE_PROMPT[] = "WGD> ";
