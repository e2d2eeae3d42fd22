#include "app/app_init.h"
#include "app/app_state.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication runtime(argc, argv);  // the run-time engine; aborts itself when no display can be had

    app.panelHandle = LoadPanel(0, "vt_rpr.uir", MPANEL);
    if (app.panelHandle < 0)
        return -1;
    if (AppInit() != 0)
        return -1;
    DisplayPanel(app.panelHandle);
    int status = RunUserInterface();
    DiscardPanel(app.panelHandle);
    return status;
}
