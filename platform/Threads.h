// Threads of the layer: waitable handles, exit codes, and cooperative termination.
//
// A thread handle (CreateThread) is signalled once the thread has ended: its function returned
// or it was cancelled. When a thread ends, the layer destroys its windows (messages still sent to
// them return 0) and abandons the mutexes it still owns (Mutex.h). Threads not started by the layer
// (the main thread, std::thread) can use everything here as well; they just have no handle.
//
// Termination. Linux has no safe way to kill one thread of a process, so TerminateThread only
// marks the thread cancelled and wakes it. Its current or next blocking call in the layer (waits,
// Sleep, SendMessageA, GetMessageA, the CSyncObject family) throws ThreadCancelled
// (ThreadCancelled.h), which unwinds the thread; the layer's thread entry catches it, records the
// exit code given to TerminateThread and signals the handle. A thread that is busy outside the
// layer (computing, or blocked in a plain system call) ends at its next call into the layer, or
// polls IsThreadCancelRequested. While a cancelled thread is already unwinding, waits in its
// destructors cannot throw; they run normally (and handle no more sent messages), so cleanup that
// waits for helper threads completes.
//
// All functions may be called from any thread.
#pragma once

#include "platform/WinTypes.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID arg);

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u
#ifndef ERROR_UNHANDLED_EXCEPTION
#define ERROR_UNHANDLED_EXCEPTION 574L
#endif

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

// How long StopThread lets a thread unwind after cancelling it.
#define STOP_THREAD_GRACE_MS 100u

// Starts `start(arg)` on a new thread and returns its handle (close it with CloseHandle; the thread
// runs on regardless). With CREATE_SUSPENDED the thread waits for ResumeThread before it calls
// `start`. `stackSize` 0 gives the default stack; a smaller size than the default is raised to it.
// `sa` is ignored. *threadId (when not null) receives the thread's id. NULL on failure
// (ERROR_INVALID_PARAMETER for a null `start`, ERROR_NOT_ENOUGH_MEMORY when no thread can be made).
// An exception other than ThreadCancelled that escapes `start` is reported on stderr and ends only
// that thread, with exit code ERROR_UNHANDLED_EXCEPTION.
PLATFORM_API HANDLE CreateThread(void* sa, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID arg, DWORD flags,
                                 LPDWORD threadId);
// Decrements the suspend count, starting the thread when it reaches 0. Returns the previous count,
// or 0xFFFFFFFF (ERROR_INVALID_HANDLE) for a bad handle.
PLATFORM_API DWORD ResumeThread(HANDLE thread);
// Priorities are accepted and ignored (threads share the cores as the system schedules them).
// FALSE with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
// STILL_ACTIVE while the thread runs, then its exit code. FALSE for a bad handle or null `exitCode`.
PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// The calling thread's id: non-zero and distinct among the threads of the process.
PLATFORM_API DWORD GetCurrentThreadId();
// Waits `ms` milliseconds (0 yields), handling messages sent to the thread's windows meanwhile.
// Throws ThreadCancelled when the thread is cancelled.
PLATFORM_API void Sleep(DWORD ms);

// Marks the thread cancelled with `exitCode` (see above) and returns at once: it never waits for
// the thread. TRUE also when the thread has already ended (nothing changes then). Called by the
// thread on itself, it throws ThreadCancelled at once. FALSE with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// TRUE when the calling thread has been cancelled: for code that polls instead of waiting in the layer.
PLATFORM_API BOOL IsThreadCancelRequested();
// How many threads made with CreateThread are still in their start routine (or unwinding out of
// it). A module whose code such a thread may run must stay loaded until this is 0.
PLATFORM_API DWORD RunningThreadCount();
// The bounded stop: waits up to `waitMs` for the thread to end and returns WAIT_OBJECT_0 when it
// did. Otherwise cancels it with `exitCode`, allows it STOP_THREAD_GRACE_MS to unwind (a thread
// blocked in a layer wait has ended by then) and returns WAIT_TIMEOUT. WAIT_FAILED for a bad handle.
// It returns after at most about waitMs + STOP_THREAD_GRACE_MS whatever the thread does. The caller
// still owns the handle and closes it.
PLATFORM_API DWORD StopThread(HANDLE thread, DWORD waitMs, DWORD exitCode);
