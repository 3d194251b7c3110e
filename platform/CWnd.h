// A thin owner of one window handle (WindowMessages.h).
//
// CWnd only holds m_hWnd and forwards to the free functions; it adds no state of its own. The
// window it owns (created with CreateMessageWindow or attached) is destroyed by DestroyWindow or
// by the destructor, which must then run on the window's owner thread: on any other thread the
// destructor leaves the window alone, and it goes when its owner thread ends.
// A CWnd is used by the thread that owns its window; SendMessage/PostMessage may come from any thread.
#pragma once

#include "platform/WindowMessages.h"

class PLATFORM_API CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates a window for messages only, owned by the calling thread. FALSE when this CWnd holds
    // a window already or creation fails.
    BOOL CreateMessageWindow(WNDPROC proc, LPVOID userData);
    // Takes ownership of an existing window; FALSE when a window is held already or hwnd is null.
    BOOL Attach(HWND hwnd);
    // Gives the window up without destroying it.
    HWND Detach();
    // Destroys the window (see ::DestroyWindow) and clears m_hWnd on success.
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND m_hWnd;
};
