/*
 * The constructor copies the plug-in's CTreeCtrl into a QTreeWidget through AddItems, which makes
 * one stacked page per item. Two maps link views to pages: m_pageOf from view item to page and
 * m_itemOf from item text to view item. Selecting an item both shows its page and tells the
 * plug-in's tree through UserSelect. Page, Show and SaveScreenshots find items by their text
 * through m_itemOf.
 */
#include "host/SettingsWindow.h"

#include <algorithm>
#include <stdexcept>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(CTreeCtrl& tree, const std::string& game, std::function<void()> apply, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_apply(std::move(apply))
{
    setWindowTitle(QStringLiteral("Settings of %1").arg(QString::fromLocal8Bit(game.c_str())));
    m_treeView = new QTreeWidget(this);
    m_treeView->setHeaderHidden(true);
    m_treeView->setColumnCount(1);
    m_pages = new QStackedWidget(this);
    AddItems(TVI_ROOT, nullptr);
    m_treeView->expandAll();
    int widest = 0;
    for (QTreeWidgetItemIterator it(m_treeView); *it != nullptr; ++it)
        widest = std::max(widest, m_treeView->fontMetrics().horizontalAdvance((*it)->text(0)));
    // The widest item text plus 70 pixels.
    m_treeView->setFixedWidth(widest + 70);   // room for the indentation of two levels

    m_message = new QLabel(this);
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_applyButton = new QPushButton(QStringLiteral("&Apply"), this);
    // With autoDefault off, no button becomes the default when it gets focus.
    for (QPushButton* button : {m_ok, m_cancel, m_applyButton})
        button->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(m_treeView);
    top->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_message, 1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_applyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(m_treeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item == nullptr)
            return;
        // The HTREEITEM stored by AddItems as a quintptr is handed back so the plug-in learns of
        // the selection before its page shows.
        m_tree.UserSelect(reinterpret_cast<HTREEITEM>(item->data(0, Qt::UserRole).value<quintptr>()));
        m_pages->setCurrentWidget(m_pageOf[item]);
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_apply();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_applyButton, &QPushButton::clicked, this, [this] {
        // Clearing first leaves only the notices from this Apply on the line.
        m_message->clear();
        m_apply();
    });
    // Selecting the first item fires currentItemChanged, which shows the first page and selects it
    // in the plug-in's tree.
    if (m_treeView->topLevelItemCount() > 0)
        m_treeView->setCurrentItem(m_treeView->topLevelItem(0));
}

void SettingsWindow::AddItems(HTREEITEM parent, QTreeWidgetItem* parentView)
{
    for (HTREEITEM item = m_tree.GetChildItem(parent); item != nullptr; item = m_tree.GetNextSiblingItem(item)) {
        const CString text = m_tree.GetItemText(item);
        auto* view = parentView != nullptr ? new QTreeWidgetItem(parentView) : new QTreeWidgetItem(m_treeView);
        const QString name = QString::fromLocal8Bit(text.GetString(), text.GetLength());
        view->setText(0, name);
        view->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
        QWidget* page = nullptr;
        // A null item data means the plug-in made no dialog for this item, so a label takes its
        // place.
        if (auto* dialog = reinterpret_cast<CDialog*>(m_tree.GetItemData(item)))
            page = new PageWidget(*dialog, m_pages);
        else
            page = new QLabel(QStringLiteral("This page could not be made."), m_pages);
        m_pages->addWidget(page);
        m_pageOf[view] = page;
        // emplace keeps the first item with a given text; a later item with the same text is not
        // found by Page or Show.
        m_itemOf.emplace(name, view);
        // Recursing after each item is added gives depth-first order, which PageNames follows.
        AddItems(item, view);
    }
}

PageWidget* SettingsWindow::Page(const QString& text) const
{
    const auto found = m_itemOf.find(text);
    // The cast yields null for the placeholder label.
    return found == m_itemOf.end() ? nullptr : dynamic_cast<PageWidget*>(m_pageOf.at(found->second));
}

bool SettingsWindow::Show(const QString& text)
{
    const auto found = m_itemOf.find(text);
    if (found == m_itemOf.end())
        return false;
    m_treeView->setCurrentItem(found->second);
    return true;
}

std::vector<QString> SettingsWindow::PageNames() const
{
    std::vector<QString> names;
    for (QTreeWidgetItemIterator it(m_treeView); *it != nullptr; ++it)
        names.push_back((*it)->text(0));
    return names;
}

std::vector<std::string> SettingsWindow::SaveScreenshots(const std::string& folder)
{
    std::vector<std::string> files;
    // Sized once, from the stacked widget's size hint, which covers every page, so all pictures
    // share one size.
    adjustSize();
    for (const QString& name : PageNames()) {
        Show(name);
        // "Network Options" becomes "network-options", written as network-options.png.
        QString file = name.toLower();
        for (QChar& c : file)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('-');
        const std::string path = folder + "/" + file.toStdString() + ".png";
        // grab renders the whole dialog, including the tree and buttons, not just the page.
        if (!grab().save(QString::fromStdString(path), "PNG"))
            throw std::runtime_error("cannot write the picture " + path);
        files.push_back(path);
    }
    return files;
}
