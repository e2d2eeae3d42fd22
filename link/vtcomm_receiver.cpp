#include "app/app_state.h"
#include "link/console.h"
#include "link/rs232.h"
#include "ui/callbacks.h"
#include "ui/controls.h"

void vtcomm_receiver(int portNumber, int eventMask, void *callbackData)
{
    (void)callbackData;
    if (!(eventMask & LWRS_RXFLAG))
        return;
    // Echoing a line processes events, which may call us again: the outer call reads what arrives meanwhile.
    if (app.rxBusy)
        return;
    app.rxBusy = 1;

    // At most one input queue's worth per call: a detector that floods its console would otherwise keep the
    // user-interface thread here for ever, with waits, timers and Ctrl-C unheard. The serial services call
    // again at the next event pass while bytes wait.
    for (int read = 0; read < RX_BYTES_PER_CALL && GetInQLen(portNumber) > 0; ++read) {
        RxResult result = AssembleByte(static_cast<unsigned char>(ComRdByte(portNumber) & 0xFF));
        if (result == RxResult::Line)
            AppendTextBox(TB_COMMTEXT, app.rxBuffer);
        else if (result == RxResult::Prompt)
            AppendTextBox(TB_COMMTEXT, CONSOLE_PROMPT);
    }

    app.rxBusy = 0;
}
