/*
 * Forwards window operations to the free window functions on m_hWnd, which stays null whenever no
 * window is held.
 */
#include "platform/CWnd.h"

CWnd::CWnd() : m_hWnd(nullptr) {}

CWnd::~CWnd()
{
    // The IsWindow check keeps the destructor from destroying a handle that no longer names a
    // window.
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CWnd::CreateMessageWindow(WNDPROC proc, LPVOID userData)
{
    if (m_hWnd != nullptr)
        return FALSE;
    m_hWnd = ::CreateMessageWindow(proc, userData);
    return m_hWnd != nullptr ? TRUE : FALSE;
}

BOOL CWnd::Attach(HWND hwnd)
{
    if (m_hWnd != nullptr || hwnd == nullptr)
        return FALSE;
    m_hWnd = hwnd;
    return TRUE;
}

// Leaves this CWnd empty, so its destructor will not destroy the returned window.
HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::DestroyWindow()
{
    // When ::DestroyWindow fails, m_hWnd stays set and the window is still owned.
    if (m_hWnd == nullptr || !::DestroyWindow(m_hWnd))
        return FALSE;
    m_hWnd = nullptr;
    return TRUE;
}

HWND CWnd::GetSafeHwnd() const { return m_hWnd; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
