/*
 * The More button's own caption holds the panel's state. "More" means collapsed, so a click
 * expands the panel and relabels the button "Less"; any other caption collapses the panel again.
 */
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <cstring>

// Switches the panel between its collapsed and expanded height.
int OnMore(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    char caption[16] = "";
    GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, caption);
    if (std::strcmp(caption, "More") == 0) {
        SetPanelAttribute(panel, ATTR_HEIGHT, PANEL_HEIGHT_EXPANDED);
        SetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, "Less");
    } else {
        SetPanelAttribute(panel, ATTR_HEIGHT, PANEL_HEIGHT_COLLAPSED);
        SetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, "More");
    }
    return 0;
}
