// The settings window of `zelp settings`: the plug-in's page tree on the left, the chosen page
// on the right (PageWidget), and OK, Cancel and Apply below; a message line above the buttons
// shows the pages' notices (a refused number).
//
// Apply runs `apply` (the caller makes the pages' edits live and stores them); OK runs it and
// closes the window as accepted; Cancel and closing the window run nothing and close it as
// rejected. The tree and its pages belong to the caller and must outlive the window; an item
// without a page shows a line saying so. Qt's GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "host/PageWidget.h"
#include "platform/CTreeCtrl.h"

class SettingsWindow : public QDialog {
public:
    SettingsWindow(CTreeCtrl& tree, const std::string& game, std::function<void()> apply, QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_treeView; }
    QLabel* MessageLine() const { return m_message; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* ApplyButton() const { return m_applyButton; }
    // The page of the tree item with this text, or null.
    PageWidget* Page(const QString& text) const;
    // Shows the page of the tree item with this text; false when there is none.
    bool Show(const QString& text);
    // The item texts in tree order (depth first).
    std::vector<QString> PageNames() const;

    // Renders the window with each page shown in turn to DIR/<name>.png, the name lower-cased
    // with every character other than a letter or digit replaced by "-". Returns the files
    // written; throws std::runtime_error when one cannot be written.
    std::vector<std::string> SaveScreenshots(const std::string& folder);

private:
    void AddItems(HTREEITEM parent, QTreeWidgetItem* parentView);

    CTreeCtrl& m_tree;
    std::function<void()> m_apply;
    QTreeWidget* m_treeView;
    QStackedWidget* m_pages;
    QLabel* m_message;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_applyButton;
    std::map<QTreeWidgetItem*, QWidget*> m_pageOf;
    std::map<QString, QTreeWidgetItem*> m_itemOf;
};
