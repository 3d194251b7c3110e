// The description a dialog page is built from: its size and font, and a table of controls with
// ids, kinds, labels, styles and places, in the order they are created (which is also the tab
// order, the order radio groups and spin buddies are found in, and the order a front-end draws
// them in).
//
// Places and sizes are dialog units, as the page's own size: a front-end turns them into pixels
// from its font (a horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height). Plain values, no behaviour; any thread.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/WinTypes.h"

enum class DialogControlKind {
    Static,        // text; several lines separated by "\n"
    GroupBox,      // a frame with a caption around the controls drawn inside it
    Icon,          // a picture named by its text (the front-end chooses one)
    Edit,          // one line of text; with ES_PASSWORD its text is shown hidden
    Button,        // a push button
    CheckBox,      // clicking toggles it
    RadioButton,   // clicking checks it and clears the others of its group
    DropDownList,  // a list that drops down; only its items can be chosen
    ListBox,       // a list of items; with LBS_MULTIPLESEL any number may be selected
    Spin,          // up and down arrows that step a number shown in its buddy edit
};

// Styles of the controls (one value space per kind, as the names say).
enum : DWORD {
    WS_GROUP = 0x00020000u,       // the first control of a radio group; the group runs to the next one
    WS_DISABLED = 0x08000000u,    // created disabled
    ES_PASSWORD = 0x0020u,        // edit: text shown hidden
    ES_NUMBER = 0x2000u,          // edit: meant for a number (a hint for the front-end; the data exchange checks)
    CBS_SORT = 0x0100u,           // drop-down list: items kept in order of their text, ignoring ASCII case
    LBS_SORT = 0x0002u,           // list box: likewise
    LBS_MULTIPLESEL = 0x0008u,    // list box: any number of items selected
    UDS_SETBUDDYINT = 0x0002u,    // spin: a new position is written into the buddy as decimal text
    UDS_AUTOBUDDY = 0x0010u,      // spin: the buddy is the control created just before it
};

struct DialogItemTemplate {
    int id;                 // -1 (IDC_STATIC) for controls nobody addresses
    DialogControlKind kind;
    const char* text;       // label, caption or icon name
    DWORD style;
    short x, y, cx, cy;     // dialog units
};

constexpr int IDC_STATIC = -1;

struct DialogTemplate {
    UINT id;                // the template's number
    const char* caption;    // empty for a page without a caption
    short cx, cy;           // dialog units
    const char* fontName;
    WORD fontPoints;
    std::vector<DialogItemTemplate> items;
};
