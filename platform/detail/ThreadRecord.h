// Internal to the layer: what the layer keeps for each thread that uses it.
//
// A record is made for a thread the first time it calls into the layer (or by CreateThread for
// the layer's own threads) and lives as long as anything refers to it. When its thread ends, the
// exit hook destroys the thread's windows, fails the messages still sent to it and abandons the
// mutexes it owns. All fields are guarded by the layer lock.
#pragma once

#include "platform/WinTypes.h"
#include "platform/WindowMessages.h"
#include "platform/detail/WakeToken.h"

#include <deque>
#include <memory>
#include <vector>

struct KernelObject;

namespace platform::detail {

struct ThreadRecord;

// One SendMessageA across threads, shared by sender and receiver so that neither can leave the
// other with a dangling pointer.
struct SentMessage {
    enum class State { Queued, Handling, Done, Failed };

    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    State state = State::Queued;
    std::shared_ptr<ThreadRecord> sender;
};

struct ThreadRecord : std::enable_shared_from_this<ThreadRecord> {
    explicit ThreadRecord(DWORD threadId) : id(threadId) {}

    const DWORD id;
    // The thread's only wake-up: a waited object changed, a message arrived for it, a message it
    // sent was handled, it was resumed or cancelled. It re-checks everything when woken. Others
    // notify it only after releasing the layer lock (wakeAfterUnlock, LayerLock.h).
    WakeToken wake;

    bool cancelRequested = false;
    DWORD cancelExitCode = 0;
    bool ended = false;

    std::deque<std::shared_ptr<SentMessage>> sent;   // messages sent to this thread's windows
    std::deque<MSG> posted;                          // messages posted to them
    bool quitPosted = false;
    int quitCode = 0;

    std::vector<KernelObject*> ownedMutexes;         // each holds a reference while owned
};

// Makes a record with a new thread id for a thread not started yet.
std::shared_ptr<ThreadRecord> makeThreadRecord();
// The calling thread's record, made on first use. Call WITHOUT the layer lock held.
ThreadRecord& currentThread();
std::shared_ptr<ThreadRecord> currentThreadShared();
// Layer threads: binds the record made by CreateThread to the running thread.
void adoptCurrentThread(std::shared_ptr<ThreadRecord> record);
// Runs the exit hook of the calling thread now (the layer's thread entry, before it signals the
// thread handle); later calls and the thread_local clean-up do nothing more. Takes the lock.
void endCurrentThread();

} // namespace platform::detail
