/*
 * Builds one Qt widget per dialog control, places it from the control's template through Place,
 * and maps each model control to its widget. User actions flow from widget signal handlers into
 * the model's User... calls. Display flows back through Refresh, which runs after each handled
 * action and whenever the dialog reports a change through ControlChanged. Refresh blocks the
 * widget's signals while it writes, so showing the model never looks like a new user action.
 */
#include "host/PageWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Text is converted with the local 8-bit encoding; typed text goes back through toLocal8Bit.
QString FromText(const CString& text) { return QString::fromLocal8Bit(text.GetString(), text.GetLength()); }

// A label without its mnemonic marks ("&&" stands for "&").
QString Plain(const CString& text)
{
    // A placeholder protects escaped ampersands while the single ones are removed: "Save && &Quit"
    // becomes "Save & Quit".
    QString plain = FromText(text);
    plain.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    plain.remove(QLatin1Char('&'));
    plain.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return plain;
}

template <class TextAt>
bool SameItems(const CDialogControl& control, TextAt textAt, int count)
{
    // Compares the widget's items with the model's, first by count and then by text in order; any
    // difference makes the caller rebuild the whole list.
    if (count != control.GetCount())
        return false;
    for (int i = 0; i < count; ++i)
        if (textAt(i) != FromText(control.GetText(i)))
            return false;
    return true;
}

} // namespace

PageWidget::PageWidget(CDialog& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog)
{
    const QFontMetrics metrics(font());
    // The average width of the letters, as dialog units have always been measured.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The width of the 52 letters divided by 26 is twice the average width, so adding 1 and
    // halving rounds the average. A width of 364 pixels gives 364 / 26 = 14 and m_unitX = 7, and
    // Place then maps x = 100 to 100 * 7 / 4 = 175 pixels.
    m_unitX = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    // The vertical base is the full line height, which Place divides by 8: with a 16-pixel line, a
    // template y of 12 is 24 pixels.
    m_unitY = std::max(1, metrics.height());
    const DialogTemplate& page = dialog.Template();
    // The page's fixed size comes from the template's own width and height through the same
    // conversion.
    setFixedSize(Place(0, 0, page.cx, page.cy).size());
    // Created in template order: group boxes come before the controls they frame, so those are drawn above.
    for (int i = 0; i < dialog.GetControlCount(); ++i) {
        CDialogControl& control = dialog.GetControl(i);
        QWidget* widget = Make(control);
        const DialogItemTemplate& item = control.Template();
        // A drop-down list's template height is its dropped height; closed it is one line.
        const short height = control.Kind() == DialogControlKind::DropDownList ? short(12) : item.cy;
        // Controls get absolute geometry rather than a layout, so template coordinates are kept
        // exactly.
        widget->setGeometry(Place(item.x, item.y, item.cx, height));
        m_widgets[&control] = widget;
        // Each control is shown from the model as soon as its widget exists, so the page starts
        // out matching the model.
        Refresh(control);
    }
    // The observer is installed only after every widget is in m_widgets. A change reported earlier
    // would find no widget and be ignored by Refresh.
    dialog.SetObserver(this);
}

PageWidget::~PageWidget()
{
    // The observer is cleared only if it is still this page, so an observer set by a later page is
    // left alone.
    if (m_dialog.GetObserver() == this)
        m_dialog.SetObserver(nullptr);
}

QRect PageWidget::Place(short x, short y, short cx, short cy) const
{
    // Each value is truncated separately: a control at x = 3 with m_unitX 7 starts at 3 * 7 / 4 =
    // 5 pixels.
    return QRect(x * m_unitX / 4, y * m_unitY / 8, cx * m_unitX / 4, cy * m_unitY / 8);
}

QWidget* PageWidget::WidgetFor(int id) const
{
    // This is a linear search by control ID. If several controls share an ID, the first in the
    // map's pointer order wins.
    for (const auto& [control, widget] : m_widgets)
        if (control->GetDlgCtrlID() == id)
            return widget;
    return nullptr;
}

QWidget* PageWidget::Make(CDialogControl& control)
{
    CDialogControl* model = &control;
    // After every action the acting control is shown from the model again: the model, not Qt,
    // decides (a radio stays checked when clicked twice, a refused click changes nothing).
    const auto after = [this, model] { Refresh(*model); };
    switch (control.Kind()) {
    case DialogControlKind::Static:
        return new QLabel(this);
    case DialogControlKind::GroupBox:
        return new QGroupBox(this);
    case DialogControlKind::Icon: {
        auto* icon = new QLabel(this);
        // The icon is always the style's information icon, sized as 14 by 14 dialog units.
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(Place(0, 0, 14, 14).size()));
        return icon;
    }
    case DialogControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        if (control.Style() & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        // Each keystroke sends the whole text to the model and then shows the model's text again,
        // so rejected or rewritten input appears at once.
        connect(edit, &QLineEdit::textEdited, this, [model, after](const QString& text) {
            model->UserType(text.toLocal8Bit().constData());
            after();
        });
        // Leaving the field is reported separately, with no refresh afterwards.
        connect(edit, &QLineEdit::editingFinished, this, [model] { model->UserLeave(); });
        return edit;
    }
    case DialogControlKind::Button: {
        auto* button = new QPushButton(this);
        // autoDefault is turned off so the button does not become the default button when it gets
        // focus.
        button->setAutoDefault(false);
        // No Refresh follows a push button's click, so its effects show only if the model reports
        // them through ControlChanged.
        connect(button, &QPushButton::clicked, this, [model] { model->UserClick(); });
        return button;
    }
    case DialogControlKind::CheckBox: {
        auto* box = new QCheckBox(this);
        connect(box, &QCheckBox::clicked, this, [model, after] {
            model->UserClick();
            after();
        });
        return box;
    }
    case DialogControlKind::RadioButton: {
        auto* radio = new QRadioButton(this);
        radio->setAutoExclusive(false);   // the model keeps the groups
        connect(radio, &QRadioButton::clicked, this, [model, after] {
            model->UserClick();
            after();
        });
        return radio;
    }
    case DialogControlKind::DropDownList: {
        auto* combo = new QComboBox(this);
        // activated is emitted only for a user's choice, not for setCurrentIndex in Refresh, so
        // showing the model does not call back into it.
        connect(combo, &QComboBox::activated, this, [model, after](int index) {
            model->UserChoose(index);
            after();
        });
        return combo;
    }
    case DialogControlKind::ListBox: {
        auto* list = new QListWidget(this);
        const bool multiple = (control.Style() & LBS_MULTIPLESEL) != 0;
        list->setSelectionMode(multiple ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
        connect(list, &QListWidget::itemSelectionChanged, this, [list, model, multiple, after] {
            // Selected rows are read in order. A multi-selection list sends all of them and a
            // single-selection list sends the first. When none is selected, nothing is sent, and
            // the refresh restores the model's selection.
            std::vector<int> rows;
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->isSelected())
                    rows.push_back(row);
            if (multiple)
                model->UserSelectItems(rows);
            else if (!rows.empty())
                model->UserChoose(rows.front());
            after();
        });
        return list;
    }
    case DialogControlKind::Spin: {
        auto* frame = new QWidget(this);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Step +1 makes the upper arrow and -1 the lower. Each click passes its step to the model
        // without a refresh, so the buddy changes only through ControlChanged.
        for (int step : {1, -1}) {
            auto* arrow = new QToolButton(frame);
            arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            arrow->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
            arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(arrow, &QToolButton::clicked, this, [model, step] { model->UserStep(step); });
            layout->addWidget(arrow);
        }
        return frame;
    }
    }
    // A kind not handled above still gets an empty widget, so every control has an entry in
    // m_widgets.
    return new QWidget(this);
}

void PageWidget::ControlChanged(CDialog&, CDialogControl& control, DialogChange)
{
    Refresh(control);
}

void PageWidget::Refresh(CDialogControl& control)
{
    // count is checked first so that operator[] never inserts a null entry for a control that is
    // not on this page.
    QWidget* widget = m_widgets.count(&control) != 0 ? m_widgets[&control] : nullptr;
    if (widget == nullptr)
        return;
    const QSignalBlocker quiet(widget);
    // A control shows as enabled only if both it and the whole dialog are enabled.
    widget->setEnabled(control.IsWindowEnabled() && m_dialog.IsWindowEnabled());
    widget->setVisible(control.IsWindowVisible() != FALSE);
    const CString text = control.GetWindowText();
    switch (control.Kind()) {
    case DialogControlKind::Static:
        static_cast<QLabel*>(widget)->setText(Plain(text));
        break;
    case DialogControlKind::GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(Plain(text));
        break;
    case DialogControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        if (edit->text() != FromText(text))   // keeps the cursor where the person types
            edit->setText(FromText(text));
        break;
    }
    case DialogControlKind::Button:
        static_cast<QPushButton*>(widget)->setText(FromText(text));
        break;
    case DialogControlKind::CheckBox:
    case DialogControlKind::RadioButton: {
        auto* button = static_cast<QAbstractButton*>(widget);
        button->setText(FromText(text));
        button->setChecked(control.GetCheck() != 0);
        break;
    }
    case DialogControlKind::DropDownList: {
        auto* combo = static_cast<QComboBox*>(widget);
        if (!SameItems(control, [combo](int i) { return combo->itemText(i); }, combo->count())) {
            combo->clear();
            for (int i = 0; i < control.GetCount(); ++i)
                combo->addItem(FromText(control.GetText(i)));
        }
        // The model's current selection is applied every time, even when the items were unchanged.
        combo->setCurrentIndex(control.GetCurSel());
        break;
    }
    case DialogControlKind::ListBox: {
        auto* list = static_cast<QListWidget*>(widget);
        // Rebuilt only when the items differ: this may run inside the list's own selection signal.
        if (!SameItems(control, [list](int i) { return list->item(i)->text(); }, list->count())) {
            list->clear();
            for (int i = 0; i < control.GetCount(); ++i)
                list->addItem(FromText(control.GetText(i)));
        }
        // Selection is reapplied row by row. A GetSel result above 0 counts as selected, so 0 and
        // negative results both clear the row.
        for (int i = 0; i < control.GetCount(); ++i)
            list->item(i)->setSelected(control.GetSel(i) > 0);
        break;
    }
    case DialogControlKind::Icon:
    // Icons and spins show nothing beyond being enabled and visible.
    case DialogControlKind::Spin:
        break;
    }
}
