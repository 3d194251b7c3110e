// A tree control held in memory: items with text and item data below a root, in sibling order,
// and one selected item. A front-end draws it and passes the person's choice to UserSelect; the
// program fills it (InsertItem) and reads it.
//
// HTREEITEM values are never reused, so a deleted item's handle is recognised as invalid: calls
// with it return null, 0 or FALSE. TVI_ROOT stands for the invisible root. Item data is only kept:
// the tree never frees what it points to. The parent window is the one the tree's owner gave;
// pages that belong beside the tree are made as its children.
// Threads: one thread, the one that runs the front-end.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/CString.h"
#include "platform/CWnd.h"
#include "platform/WindowMessages.h"

struct TreeItemTag;
typedef TreeItemTag* HTREEITEM;

#define TVI_ROOT (reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFF)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFE)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFD)))

class PLATFORM_API CTreeCtrl : public CWnd {
public:
    explicit CTreeCtrl(CWnd* parent = nullptr);
    ~CTreeCtrl() override;

    CWnd* GetParent() const { return m_parent; }

    // Inserts below `parent` (TVI_ROOT: at the top) after the sibling `after` (TVI_FIRST,
    // TVI_LAST or a child of `parent`). Null when `parent` or `after` is not valid.
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    // Removes the item and everything below it; the selection goes when it was among them.
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();

    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const char* text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);

    UINT GetCount() const { return static_cast<UINT>(m_items.size()); }
    HTREEITEM GetRootItem() const;                       // first item at the top
    HTREEITEM GetParentItem(HTREEITEM item) const;       // null at the top
    HTREEITEM GetChildItem(HTREEITEM item) const;        // TVI_ROOT: same as GetRootItem
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    BOOL ItemHasChildren(HTREEITEM item) const;

    HTREEITEM GetSelectedItem() const { return m_selected; }
    // Null clears the selection. FALSE for an invalid item.
    BOOL SelectItem(HTREEITEM item);
    // The person chose `item`: selects it and runs the selection handler, if any.
    BOOL UserSelect(HTREEITEM item);
    void SetSelectionHandler(std::function<void(HTREEITEM)> handler) { m_onSelect = std::move(handler); }

private:
    struct Item {
        CString text;
        DWORD_PTR data = 0;
        HTREEITEM parent = nullptr;   // null: at the top
        std::vector<HTREEITEM> children;
    };

    Item* Find(HTREEITEM item);
    const Item* Find(HTREEITEM item) const;
    std::vector<HTREEITEM>* ChildrenOf(HTREEITEM parent);
    void Erase(HTREEITEM item);

    CWnd* m_parent;
    std::map<uintptr_t, Item> m_items;   // by handle value
    std::vector<HTREEITEM> m_top;
    uintptr_t m_nextHandle = 1;
    HTREEITEM m_selected = nullptr;
    std::function<void(HTREEITEM)> m_onSelect;
};
