// The configuration pages as the host's settings tree gets them (CreateConfigDialog).
//
// Insert makes the six pages, in this order and place: "Transport" at the top, below it
// "Connection", "WEB" (with "Proxy" below it), "SMTP/POP3" and "Direct", each last among its
// siblings. Each page is created as a child of the tree's parent window and initialised (so the
// order matters: "Transport" refreshes Game, Race and Password before "WEB" shows them), and its
// item's data is the page (a CDialog*). A page that cannot be made or created gets null item data.
//
// Disposal: the host owns the pages from then on and destroys each with delete through CDialog*
// (virtual destructor, so the plug-in's own code frees it), before it unloads the plug-in; the
// plug-in never deletes them. DestroyPages does exactly that for a tree.
//
// Host's window thread only; the configuration copy must have been prepared just before.
#pragma once

#include "platform/CTreeCtrl.h"

class CTransportManager;

class ConfigPages {
public:
    static void Insert(CTreeCtrl& tree, CTransportManager& manager);
    // Deletes the page of every item below `parent` (TVI_ROOT: the whole tree) and clears the data.
    static void DestroyPages(CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT);
};
