// Draws one dialog page of the layer's model (CDialog) with Qt's native widgets, and passes a
// person's typing, clicking and choosing to the model as its User... calls. It observes the
// dialog, so whatever the page's handlers change (enabling, refilled fields, list contents)
// shows at once.
//
// Places come from the template's dialog units and the widget's font (a horizontal unit is a
// quarter of the average width of the letters, a vertical one an eighth of the line height). A spin
// is drawn as two small arrow buttons beside its buddy, as the window system draws it. "&" in a
// label marks a mnemonic on buttons and boxes; plain labels show the text without it.
//
// The page widget observes the dialog from construction to destruction; the dialog must outlive
// it. Qt's GUI thread only (the thread that runs the dialogs).
#pragma once

#include <map>

#include <QWidget>

#include "platform/CDialog.h"

class PageWidget : public QWidget, private DialogObserver {
public:
    PageWidget(CDialog& dialog, QWidget* parent = nullptr);
    ~PageWidget() override;

    CDialog& Dialog() const { return m_dialog; }
    // The widget that shows control `id` (for a spin: the frame of its two arrows); null when none.
    QWidget* WidgetFor(int id) const;
    // Widgets for a template place, in pixels.
    QRect Place(short x, short y, short cx, short cy) const;

private:
    void ControlChanged(CDialog& dialog, CDialogControl& control, DialogChange change) override;
    QWidget* Make(CDialogControl& control);
    void Refresh(CDialogControl& control);

    CDialog& m_dialog;
    std::map<const CDialogControl*, QWidget*> m_widgets;
    int m_unitX;
    int m_unitY;
};
