// Internal to the layer: the table of windows, keyed by HWND ids that are never reused.
// Everything here is called with the layer lock held.
#pragma once

#include "platform/WindowMessages.h"
#include "platform/detail/ThreadRecord.h"

#include <memory>

namespace platform::detail {

struct Window {
    WNDPROC proc = nullptr;
    LPVOID userData = nullptr;
    std::shared_ptr<ThreadRecord> owner;
    bool destroying = false;      // WM_DESTROY is being handled
};

HWND addWindow(WNDPROC proc, LPVOID userData, std::shared_ptr<ThreadRecord> owner);
// The window, or nullptr when `hwnd` is not (or no longer) a window.
Window* findWindow(HWND hwnd);
// Takes the window out of the table; messages sent to it that are still queued fail (their
// senders get 0) and messages posted to it are dropped.
void removeWindow(HWND hwnd);
// removeWindow for every window of a thread that has ended.
void destroyWindowsOf(ThreadRecord& owner);

} // namespace platform::detail
