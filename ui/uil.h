// User-interface services: panel, event loop, controls, text boxes, rings and popups.
// The rest of the tool calls only these; the Qt implementation stays behind them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int EVENT_COMMIT = 1;
constexpr int EVENT_KEYPRESS = 2;  // eventData1: the key (VKEY_...); a non-zero return swallows it
constexpr int EVENT_LEFT_CLICK = 3;

// Keys a field's callback hears as EVENT_KEYPRESS.
constexpr int VKEY_RETURN = 0x0D00;
constexpr int VKEY_UP = 0x2600;
constexpr int VKEY_DOWN = 0x2800;

constexpr int ATTR_DIMMED = 500;
constexpr int ATTR_HEIGHT = 540;
constexpr int ATTR_TITLE = 573;
constexpr int ATTR_LABEL_TEXT = 641;
constexpr int ATTR_JOIN_KEY_FLAG = 764;
constexpr int ATTR_FIRST_VISIBLE_LINE = 790;
constexpr int ATTR_VISIBLE_LINES = 821;
constexpr int ATTR_MAX_ENTRY_LENGTH = 800;  // read-only here: what a string field admits
// Dims a control while a command sequence runs, apart from ATTR_DIMMED: what the program sets meanwhile
// shows once the lock is lifted. ATTR_DIMMED reads the control as the user sees it.
constexpr int ATTR_SEQUENCE_LOCK = 2001;

// Negative statuses of the user-interface services.
constexpr int UIE_INVALID_PANEL = -4;
constexpr int UIE_INVALID_CONTROL = -5;
constexpr int UIE_INVALID_ATTRIBUTE = -6;
constexpr int UIE_INDEX_OUT_OF_RANGE = -12;
constexpr int UIE_ITEM_NOT_FOUND = -14;
constexpr int UIE_NO_PANEL_FILE = -18;
constexpr int UIE_NOT_A_TEXT_CONTROL = -26;

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

int LoadPanel(int parentPanel, const char *panelFile, int panelResourceId);
int DisplayPanel(int panel);
int DiscardPanel(int panel);
int RunUserInterface();
int QuitUserInterface(int returnCode);
int ProcessDrawEvents();
int ProcessSystemEvents();
int SetWaitCursor(int on);
int SetBreakOnLibraryErrors(int state);

int GetCtrlVal(int panel, int control, int *value);
int GetCtrlVal(int panel, int control, std::uint16_t *value);
int GetCtrlValText(int panel, int control, char *text, std::size_t size);
template <std::size_t N>
int GetCtrlVal(int panel, int control, char (&text)[N])
{
    return GetCtrlValText(panel, control, text, N);
}
int SetCtrlVal(int panel, int control, int value);
// Gives the control the keyboard focus; GetActiveCtrl returns the control that has it, or a negative status.
int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);
int SetCtrlVal(int panel, int control, const char *text);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char *text);
int GetCtrlAttribute(int panel, int control, int attribute, int *value);
int GetCtrlAttributeText(int panel, int control, int attribute, char *text, std::size_t size);
template <std::size_t N>
int GetCtrlAttribute(int panel, int control, int attribute, char (&text)[N])
{
    return GetCtrlAttributeText(panel, control, attribute, text, N);
}
int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char *text);
int GetPanelAttribute(int panel, int attribute, int *value);

// Text boxes: lines are counted from 0 since the box was last emptied.
int InsertTextBoxLine(int panel, int control, int index, const char *text);
int GetNumTextBoxLines(int panel, int control, int *count);
int GetTextBoxLineLength(int panel, int control, int index, int *length);
int GetTextBoxLineText(int panel, int control, int index, char *text, std::size_t size);
template <std::size_t N>
int GetTextBoxLine(int panel, int control, int index, char (&text)[N])
{
    return GetTextBoxLineText(panel, control, index, text, N);
}
int ResetTextBox(int panel, int control, const char *text);

// Rings.
int ClearListCtrl(int panel, int control);
int InsertListItem(int panel, int control, int index, const char *label, int value);
int GetNumListItems(int panel, int control, int *count);
int GetValueFromIndex(int panel, int control, int index, int *value);
int GetLabelFromIndexText(int panel, int control, int index, char *label, std::size_t size);

// Popups.
constexpr int VAL_OK_BUTTON = 0;
int ConfirmPopup(const char *title, const char *message);
// A message with an OK button over the shown window; with no window shown, a line on standard error.
int MessagePopup(const char *title, const char *message);
int FileSelectPopupText(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                        const char *title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char *pathName, std::size_t size);
template <std::size_t N>
int FileSelectPopup(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                    const char *title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char (&pathName)[N])
{
    return FileSelectPopupText(defaultDirectory, defaultFileSpec, fileTypeList, title, buttonLabel, restrictDirectory,
                               restrictExtension, allowCancel, allowMakeDirectory, pathName, N);
}
int DirSelectPopupText(const char *defaultDirectory, const char *title, int allowCancel, int allowMakeDirectory,
                       char *pathName, std::size_t size);
template <std::size_t N>
int DirSelectPopup(const char *defaultDirectory, const char *title, int allowCancel, int allowMakeDirectory,
                   char (&pathName)[N])
{
    return DirSelectPopupText(defaultDirectory, title, allowCancel, allowMakeDirectory, pathName, N);
}
const char *GetUILErrorString(int status);
