/*
 * Keeps the tree as a map from handle value to Item, plus m_top for the top-level handles in
 * order. Each Item records its parent and its ordered child handles, so sibling order lives in the
 * parent's children vector, or in m_top for top-level items. Handles come from a counter that only
 * goes up. Every lookup goes through Find, so an erased or foreign handle gives null, 0 or FALSE.
 */
#include "platform/CTreeCtrl.h"

#include <algorithm>

namespace {

// Handles are counter values cast to pointer type; the tree only compares them and uses them as
// map keys, and never dereferences them.
HTREEITEM HandleOf(uintptr_t value) { return reinterpret_cast<HTREEITEM>(value); }
uintptr_t ValueOf(HTREEITEM item) { return reinterpret_cast<uintptr_t>(item); }

} // namespace

CTreeCtrl::CTreeCtrl(CWnd* parent) : m_parent(parent) {}

CTreeCtrl::~CTreeCtrl() = default;

// Null for any handle that is not a key. The null handle (value 0) never is one, because the
// counter starts at 1.
CTreeCtrl::Item* CTreeCtrl::Find(HTREEITEM item)
{
    const auto found = m_items.find(ValueOf(item));
    return found == m_items.end() ? nullptr : &found->second;
}

const CTreeCtrl::Item* CTreeCtrl::Find(HTREEITEM item) const
{
    const auto found = m_items.find(ValueOf(item));
    return found == m_items.end() ? nullptr : &found->second;
}

// TVI_ROOT and null both mean the top level (m_top). A null result means `parent` is unknown, and
// callers treat that as invalid input.
std::vector<HTREEITEM>* CTreeCtrl::ChildrenOf(HTREEITEM parent)
{
    if (parent == TVI_ROOT || parent == nullptr)
        return &m_top;
    Item* item = Find(parent);
    return item != nullptr ? &item->children : nullptr;
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after)
{
    std::vector<HTREEITEM>* siblings = ChildrenOf(parent);
    if (siblings == nullptr)
        return nullptr;
    // The default end position serves TVI_LAST. For another `after`, the new item goes just behind
    // it: siblings [5, 7] with after 5 give [5, new, 7].
    auto at = siblings->end();
    if (after == TVI_FIRST) {
        at = siblings->begin();
    } else if (after != TVI_LAST) {
        const auto found = std::find(siblings->begin(), siblings->end(), after);
        if (found == siblings->end())
            return nullptr;
        at = found + 1;
    }
    // Post-increment, so the first item gets handle 1 and the next gets 2. Values are not handed
    // out again, not even after DeleteAllItems.
    const HTREEITEM handle = HandleOf(m_nextHandle++);
    Item item;
    item.text = text;
    // Top-level items store null rather than TVI_ROOT, so GetParentItem gives null at the top and
    // ChildrenOf(null) still resolves to m_top.
    item.parent = parent == TVI_ROOT ? nullptr : parent;
    m_items.emplace(ValueOf(handle), std::move(item));
    siblings->insert(at, handle);
    return handle;
}

void CTreeCtrl::Erase(HTREEITEM handle)
{
    Item* item = Find(handle);
    if (item == nullptr)
        return;
    // Removes the whole subtree from m_items depth first. It does not touch the parent's children
    // vector; DeleteItem unlinks only the top item of the subtree.
    const std::vector<HTREEITEM> children = item->children;
    for (HTREEITEM child : children)
        Erase(child);
    // Whichever erased item was selected, the selection is cleared with it.
    if (m_selected == handle)
        m_selected = nullptr;
    m_items.erase(ValueOf(handle));
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM handle)
{
    // TVI_ROOT is not a key in m_items, so deleting it means deleting everything.
    if (handle == TVI_ROOT)
        return DeleteAllItems();
    Item* item = Find(handle);
    if (item == nullptr)
        return FALSE;
    // Unlinks the item from its sibling list (m_top when its parent is null) before the subtree is
    // erased.
    std::vector<HTREEITEM>* siblings = ChildrenOf(item->parent);
    siblings->erase(std::find(siblings->begin(), siblings->end(), handle));
    Erase(handle);
    return TRUE;
}

// m_nextHandle is kept, so handles from before the clear stay invalid.
BOOL CTreeCtrl::DeleteAllItems()
{
    m_items.clear();
    m_top.clear();
    m_selected = nullptr;
    return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM handle) const
{
    const Item* item = Find(handle);
    return item != nullptr ? item->text : CString();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM handle, const char* text)
{
    Item* item = Find(handle);
    if (item == nullptr)
        return FALSE;
    item->text = text;
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM handle) const
{
    const Item* item = Find(handle);
    return item != nullptr ? item->data : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM handle, DWORD_PTR data)
{
    Item* item = Find(handle);
    if (item == nullptr)
        return FALSE;
    item->data = data;
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const { return m_top.empty() ? nullptr : m_top.front(); }

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM handle) const
{
    const Item* item = Find(handle);
    return item != nullptr ? item->parent : nullptr;
}

// TVI_ROOT is handled before Find because it is never a key.
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM handle) const
{
    if (handle == TVI_ROOT)
        return GetRootItem();
    const Item* item = Find(handle);
    return item != nullptr && !item->children.empty() ? item->children.front() : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM handle) const
{
    const Item* item = Find(handle);
    if (item == nullptr)
        return nullptr;
    // Top-level items are searched in m_top, the rest in their parent's children. The last sibling
    // yields null.
    const std::vector<HTREEITEM>& siblings = item->parent == nullptr ? m_top : Find(item->parent)->children;
    const auto at = std::find(siblings.begin(), siblings.end(), handle);
    return at + 1 == siblings.end() ? nullptr : *(at + 1);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM handle) const
{
    const Item* item = Find(handle);
    return item != nullptr && !item->children.empty() ? TRUE : FALSE;
}

// Null is allowed and clears the selection. An unknown handle is refused and leaves the selection
// unchanged.
BOOL CTreeCtrl::SelectItem(HTREEITEM handle)
{
    if (handle != nullptr && Find(handle) == nullptr)
        return FALSE;
    m_selected = handle;
    return TRUE;
}

// Unlike SelectItem, this refuses null. The handler runs only after the selection succeeded, and
// it receives the new handle.
BOOL CTreeCtrl::UserSelect(HTREEITEM handle)
{
    if (handle == nullptr || !SelectItem(handle))
        return FALSE;
    if (m_onSelect)
        m_onSelect(handle);
    return TRUE;
}
