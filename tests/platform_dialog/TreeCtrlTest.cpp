/*
 * Tests the tree control's item handling. Children go at the end, first, or after a given sibling,
 * and each item carries a data word and a parent. Deleting an item takes its whole subtree and
 * makes those handles invalid. Only a user selection reaches the selection handler. Outline
 * flattens the tree into indented text, so one comparison checks the whole shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CTreeCtrl.h"

namespace {

// The texts of the tree, depth first, each indented by its depth.
std::vector<std::string> Outline(const CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT, int depth = 0)
{
    // Walks the children of parent with GetChildItem and GetNextSiblingItem and pushes each item's
    // line before recursing into it, so an item's subtree comes before its next sibling. Each
    // level adds one space, so a grandchild of a root item gets two.
    std::vector<std::string> lines;
    for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr; item = tree.GetNextSiblingItem(item)) {
        lines.push_back(std::string(depth, ' ') + tree.GetItemText(item).Str());
        for (const std::string& line : Outline(tree, item, depth + 1))
            lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(TreeCtrlTest, ItemsKeepTheirPlaceDataAndParents)
{
    CWnd parent;
    CTreeCtrl tree(&parent);
    EXPECT_EQ(tree.GetParent(), &parent);
    const HTREEITEM top = tree.InsertItem("Transport");
    const HTREEITEM web = tree.InsertItem("WEB", top);
    tree.InsertItem("SMTP/POP3", top);
    // TVI_FIRST puts Connection ahead of WEB, even though WEB was inserted earlier.
    const HTREEITEM first = tree.InsertItem("Connection", top, TVI_FIRST);
    tree.InsertItem("Proxy", web);
    // A sibling handle as the third argument inserts after that sibling, so "after WEB" lands
    // between WEB (with its Proxy child) and SMTP/POP3.
    tree.InsertItem("after WEB", top, web);
    EXPECT_EQ(Outline(tree), (std::vector<std::string>{"Transport", " Connection", " WEB", "  Proxy", " after WEB",
                                                       " SMTP/POP3"}));
    int data = 0;
    EXPECT_TRUE(tree.SetItemData(web, reinterpret_cast<DWORD_PTR>(&data)));
    EXPECT_EQ(tree.GetItemData(web), reinterpret_cast<DWORD_PTR>(&data));
    // An item whose data was never set reads as zero.
    EXPECT_EQ(tree.GetItemData(first), 0u);
    EXPECT_EQ(tree.GetParentItem(web), top);
    EXPECT_EQ(tree.GetParentItem(top), nullptr);
    EXPECT_TRUE(tree.ItemHasChildren(web));
    // The count covers every level: Transport, its four children and Proxy make six.
    EXPECT_EQ(tree.GetCount(), 6u);
    // The insert-after handle must be a child of the given parent, and Proxy is WEB's child, so
    // nothing is inserted and the result is null.
    EXPECT_EQ(tree.InsertItem("bad", top, tree.GetChildItem(web)), nullptr);   // not a child of top
}

TEST(TreeCtrlTest, DeletedItemsAreInvalidAndTakeTheSelectionAlong)
{
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem("top");
    const HTREEITEM child = tree.InsertItem("child", top);
    const HTREEITEM grandchild = tree.InsertItem("grandchild", child);
    std::vector<HTREEITEM> chosen;
    tree.SetSelectionHandler([&](HTREEITEM item) { chosen.push_back(item); });
    EXPECT_TRUE(tree.UserSelect(grandchild));
    EXPECT_TRUE(tree.SelectItem(top));   // the program's choice runs no handler
    EXPECT_EQ(chosen, std::vector<HTREEITEM>{grandchild});
    // Selecting the grandchild again sets up the check that deleting its ancestor clears the
    // selection.
    EXPECT_TRUE(tree.SelectItem(grandchild));

    // Deleting child also removes grandchild, leaving only top, so the count drops from three to
    // one and the selection inside the subtree is cleared.
    EXPECT_TRUE(tree.DeleteItem(child));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(tree.GetCount(), 1u);
    // Every use of a deleted handle fails, whether setting its text, selecting it or inserting
    // under it.
    EXPECT_FALSE(tree.SetItemText(grandchild, "gone"));
    EXPECT_FALSE(tree.SelectItem(child));
    EXPECT_EQ(tree.InsertItem("x", child), nullptr);
    // Handles are never reused: a new item does not revive the old one.
    const HTREEITEM fresh = tree.InsertItem("fresh", top);
    EXPECT_NE(fresh, child);
    EXPECT_NE(fresh, grandchild);
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetRootItem(), nullptr);
}
