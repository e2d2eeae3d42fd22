// Qt side of the user-interface services, for tests, the screenshot script and the command line:
// the widget behind a panel or control, and an observer of text-box lines.
#pragma once

class QWidget;

QWidget *PanelWidget(int panel);
QWidget *ControlWidget(int panel, int control);

// Called with every line inserted into a text box (after it is inserted); null to stop.
using TextBoxObserver = void (*)(int panel, int control, const char *line, void *context);
void SetTextBoxObserver(TextBoxObserver observer, void *context);

// Answers ConfirmPopup without showing it (the command line); null shows the dialog again.
using ConfirmAnswerer = int (*)(const char *title, const char *message, void *context);
void SetConfirmAnswerer(ConfirmAnswerer answerer, void *context);
