// Windows for messages only, and the messages between threads.
//
// A window (HWND) belongs to the thread that created it. Every thread that owns windows has a
// queue of posted messages and a queue of sent messages:
// - SendMessageA from the owner thread calls the window procedure directly. From any other thread
//   it queues the message and blocks until the owner has handled it. The owner handles sent
//   messages in its pump (GetMessageA, PeekMessageA, MsgWaitForMultipleObjects) and in EVERY wait
//   of the layer (WaitForSingleObject, WaitForMultipleObjects, the CEvent/CMutex/CSingleLock/
//   CMultiLock locks, Sleep, and its own SendMessageA): a thread that waits for another thread,
//   while that thread sends to the waiter's window, therefore cannot deadlock. Posted messages stay
//   queued until the pump takes them.
// - A message whose window is gone, or whose owner thread has ended, is not handled: the sender
//   gets 0. When a thread ends, its windows are destroyed (their procedures get no WM_DESTROY:
//   the thread is gone) and messages still queued for them fail.
// - HWND values are ids looked up in a table and never reused, so a destroyed window's handle is
//   recognised as invalid (IsWindow FALSE) and never reaches a freed window.
//
// Every function here may be called from any thread. Window procedures run on the owner thread
// only, never with a lock of the layer held, so they may call anything of the layer. Because any
// wait of the owner handles sent messages, a procedure can run re-entrantly inside a wait of its
// own thread, also while that thread holds a CMutex (recursive, so the procedure passes it): code
// that waits while its data is half-updated must expect the procedure to see that state.
//
// Cancellation (TerminateThread, Threads.h): a cancelled thread's SendMessageA and GetMessageA throw
// ThreadCancelled. A cancelled sender whose message is still queued withdraws it; when the receiver
// has already started handling it, the sender first waits for the handler to end, because the
// handler may be using pointers into the sender's memory. A cancelled thread no longer handles
// messages sent to it (their senders get 0).
#pragma once

#include "platform/WinTypes.h"

typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef void* PVOID;

typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;             // monotonic milliseconds when the message was posted
};
typedef MSG* LPMSG;

// The payload of WM_COPYDATA: lParam points to it. It is valid only while the receiver handles
// the message, which is why WM_COPYDATA can be sent but not posted.
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

#define WM_NULL 0x0000u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_COPYDATA 0x004Au
#define WM_USER 0x0400u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u

// Wake masks of MsgWaitForMultipleObjects. Only posted messages exist in this layer, so only the
// masks that include posted messages make it return for input.
#define QS_POSTMESSAGE 0x0008u
#define QS_SENDMESSAGE 0x0040u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLEVENTS 0x04BFu
#define QS_ALLINPUT 0x04FFu

// How many posted messages one thread's queue holds; PostMessageA fails beyond that, so a thread
// that never pumps cannot make the process grow without bound.
#define POSTED_MESSAGE_LIMIT 10000u

// Creates a window for messages only, owned by the calling thread; `proc` handles its messages
// and `userData` is returned by GetWindowUserData. NULL (ERROR_INVALID_PARAMETER) when proc is null.
PLATFORM_API HWND CreateMessageWindow(WNDPROC proc, LPVOID userData);
// The userData given at creation; NULL (ERROR_INVALID_WINDOW_HANDLE) for an invalid window.
PLATFORM_API LPVOID GetWindowUserData(HWND hwnd);
// Destroys a window of the calling thread: its procedure gets WM_DESTROY, then the window leaves
// the table, messages still sent to it return 0 to their senders and messages posted to it are
// dropped. FALSE with ERROR_INVALID_WINDOW_HANDLE for an invalid window, and with
// ERROR_ACCESS_DENIED when the window belongs to another thread.
PLATFORM_API BOOL DestroyWindow(HWND hwnd);
// TRUE while the window exists.
PLATFORM_API BOOL IsWindow(HWND hwnd);

// Sends a message and returns the procedure's result (see above). Returns 0 with
// ERROR_INVALID_WINDOW_HANDLE when the window is invalid or goes away before handling the message.
// Throws ThreadCancelled when the calling thread is cancelled.
PLATFORM_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageA with a time limit on the START of handling: when the receiver has not started
// handling the message within `timeoutMs`, the message is withdrawn (it will never be delivered)
// and the call returns 0 with ERROR_TIMEOUT. Once handling has started, the call waits for its end
// whatever the limit, because the receiver may be using pointers passed in wParam/lParam.
// On success returns non-zero and stores the procedure's result in *result (when not null).
// `flags` is SMTO_NORMAL (the sender handles messages sent to its own windows while it waits);
// other flags are accepted and behave the same.
PLATFORM_API LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeoutMs, DWORD_PTR* result);
// Queues a message for the window's owner and returns. FALSE with ERROR_INVALID_WINDOW_HANDLE for
// an invalid window, ERROR_INVALID_PARAMETER for WM_COPYDATA (its payload would not outlive the
// call) and ERROR_NOT_ENOUGH_MEMORY when the owner's queue is full (POSTED_MESSAGE_LIMIT).
PLATFORM_API BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the next posted message of the calling thread that matches the filter (window `hwnd`
// or any when NULL; messages min..max, or all when both are 0), handling sent messages while it
// waits. Returns FALSE when the message is WM_QUIT (which matches every filter), TRUE otherwise,
// and -1 (ERROR_INVALID_WINDOW_HANDLE) when `hwnd` is not a window of this thread or msg is null.
// Throws ThreadCancelled when the calling thread is cancelled.
PLATFORM_API BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// As GetMessageA without waiting: handles pending sent messages, then looks at the posted queue.
// TRUE when a message was found (removed only with PM_REMOVE), FALSE otherwise.
PLATFORM_API BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Calls the procedure of msg->hwnd when that window belongs to the calling thread; returns its
// result, or 0 when there is no such window.
PLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
// Keyboard translation does not exist here; returns FALSE.
PLATFORM_API BOOL TranslateMessage(const MSG* msg);
// Makes the calling thread's GetMessageA return FALSE with WM_QUIT (wParam = exitCode) once the
// messages posted before it are taken.
PLATFORM_API void PostQuitMessage(int exitCode);

// WaitForMultipleObjects (Wait.h) that also returns WAIT_OBJECT_0 + count when a posted message
// (or WM_QUIT) waits in the calling thread's queue and `wakeMask` includes posted messages
// (QS_POSTMESSAGE, QS_ALLPOSTMESSAGE, QS_ALLEVENTS, QS_ALLINPUT). Sent messages are handled inside.
// `count` may be 0 (wait for messages or the time-out only).
PLATFORM_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                             DWORD timeoutMs, DWORD wakeMask);
