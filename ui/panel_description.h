// What a panel file describes: the panel and its controls, with kinds, texts, callbacks and geometry.
#pragma once

#include "ui/uil.h"

#include <span>

enum class ControlKind { CommandButton, Checkbox, Ring, Numeric, String, TextBox, TextMessage, Splitter };

struct ControlDescription {
    int id;
    ControlKind kind;
    const char *caption;  // button caption, label of a field, text of a text message
    CtrlCallbackPtr callback;
    int top, left, height, width;  // client-area pixels; height/width 0 for text messages
    int labelTop, labelLeft;       // where the label or checkbox caption stands; -1 when none
    int maxEntryLength;            // string fields; 0 means no limit
    int minValue, maxValue;        // numeric fields
    int value;                     // start value: checkbox state, numeric value, ring item value
    const char *ringItem;          // one start item of a ring
    bool dimmed;
    bool displayOnly;
    int textPixels = 0;      // text messages: a type size of their own in pixels, to be read from afar; 0 none
    bool wrapLines = false;  // text boxes: a line longer than the box continues on the next row
    bool (*admits)(char) = nullptr;  // string fields: the characters the field takes, typed or pasted; null: all
};

struct PanelDescription {
    const char *file;
    int resourceId;
    const char *title;
    int top, left, height, width;
    unsigned background;  // 0xRRGGBB
    int closeControl;     // the window's close box acts as a commit of this control
    int entryControl;     // where a scanner types: the focus returns here after a question, its text selected
    std::span<const ControlDescription> controls;
    std::span<const int> tabOrder;  // the controls Tab walks, in order
};

// The panel with that resource ID in that file, or null.
const PanelDescription *FindPanelDescription(const char *file, int resourceId);
