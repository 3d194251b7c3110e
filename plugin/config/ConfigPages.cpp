/*
 * Creates the configuration pages and hangs each one on a new item of the host's tree, handing the
 * page to the item data; DestroyPages deletes them again. Insert walks a fixed table in order and
 * remembers the items that later entries need as parents.
 */
#include "plugin/config/ConfigPages.h"

#include <functional>
#include <memory>
#include <new>

#include "plugin/config/CConnectionPage.h"
#include "plugin/config/CDirectPage.h"
#include "plugin/config/CMailPage.h"
#include "plugin/config/CProxyPage.h"
#include "plugin/config/CTransportPage.h"
#include "plugin/config/CWebPage.h"

namespace {

template <class Page>
std::unique_ptr<CDialog> Make(CTransportManager& manager)
{
    return std::make_unique<Page>(manager);
}

} // namespace

void ConfigPages::Insert(CTreeCtrl& tree, CTransportManager& manager)
{
    enum Parent { Root, Transport, Web };
    const struct {
        const char* text;
        Parent parent;
        std::unique_ptr<CDialog> (*make)(CTransportManager&);
    } pages[] = {
        {"Transport", Root, &Make<CTransportPage>},
        {"Connection", Transport, &Make<CConnectionPage>},
        {"WEB", Transport, &Make<CWebPage>},
        {"Proxy", Web, &Make<CProxyPage>},
        {"SMTP/POP3", Transport, &Make<CMailPage>},
        {"Direct", Transport, &Make<CDirectPage>},
    };
    // Slots follow the Parent enum, and the Transport and Web slots are filled only when their
    // items are inserted. Each parent's entry must therefore come before its children in the
    // table.
    HTREEITEM parents[3] = {TVI_ROOT, nullptr, nullptr};
    for (const auto& entry : pages) {
        std::unique_ptr<CDialog> page;
        // Only std::bad_alloc is caught; a page that fails to allocate or to create its window
        // still gets a tree item, with null data.
        try {
            page = entry.make(manager);
            if (!page->Create(tree.GetParent()))
                page.reset();
        } catch (const std::bad_alloc&) {
            page.reset();
        }
        const HTREEITEM item = tree.InsertItem(entry.text, parents[entry.parent], TVI_LAST);
        if (item == nullptr)
            continue;   // the page goes with `page`
        tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(page.release()));
        if (entry.parent == Root)
            parents[Transport] = item;
        else if (entry.make == &Make<CWebPage>)
            parents[Web] = item;
    }
}

void ConfigPages::DestroyPages(CTreeCtrl& tree, HTREEITEM parent)
{
    for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr; item = tree.GetNextSiblingItem(item)) {
        DestroyPages(tree, item);
        // A null item data is harmless because deleting a null pointer does nothing. Clearing the
        // data means a repeated call deletes nothing a second time.
        delete reinterpret_cast<CDialog*>(tree.GetItemData(item));
        tree.SetItemData(item, 0);
    }
}
