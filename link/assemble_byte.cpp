#include "app/app_state.h"
#include "link/console.h"

#include <cstring>

RxResult AssembleByte(unsigned char byte)
{
    RxResult result = RxResult::None;

    app.rxBuffer[app.rxCount] = static_cast<char>(byte);
    if (byte == '\n')
        return result;  // dropped: the next byte takes its place

    if (byte == '\r') {
        app.rxBuffer[app.rxCount] = '\0';
        if (app.echoComm != 0 && app.rxCount > 0)
            result = RxResult::Line;
        app.rxCount = 0;
    } else {
        ++app.rxCount;
    }

    if (app.rxCount == 5 && std::memcmp(app.rxBuffer, CONSOLE_PROMPT, 5) == 0) {
        app.rxBuffer[5] = '\0';
        if (app.echoComm != 0)
            result = RxResult::Prompt;
        app.promptSeen = 1;
        app.rxCount = 0;
    } else if (app.rxCount == 5 && std::memcmp(app.rxBuffer, "Done.", 5) == 0) {
        app.doneSeen = 1;  // the line goes on collecting and is echoed whole at its CR
    }

    if (app.rxCount >= RX_BUFFER_SIZE)
        app.rxCount = 0;  // an overlong line is dropped without an echo
    return result;
}
