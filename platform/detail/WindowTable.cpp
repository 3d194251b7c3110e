/*
 * Keeps the registry of windows: each handle is a numeric key into a map of Window entries that
 * hold the procedure, user data and the owning thread's record. Removing a window also fails the
 * messages still sent to it and drops those posted to it, so no queue refers to a handle that no
 * longer exists.
 */
#include "platform/detail/WindowTable.h"

#include "platform/detail/LayerLock.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace platform::detail {
namespace {

struct Table {
    std::unordered_map<uintptr_t, Window> windows;
    // 64 bits never wrap in practice, so a destroyed window's id is never handed out again.
    uintptr_t nextId = 0x10000;
};

Table& table()
{
    // Leaked on purpose: windows of threads that end during process exit are removed late.
    static auto* const t = new Table;
    return *t;
}

uintptr_t idOf(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

} // namespace

HWND addWindow(WNDPROC proc, LPVOID userData, std::shared_ptr<ThreadRecord> owner)
{
    Table& t = table();
    uintptr_t id = t.nextId;
    // Ids step by 4 from 0x10000, giving 0x10000, 0x10004, 0x10008, and so on.
    t.nextId += 4;
    Window window;
    window.proc = proc;
    window.userData = userData;
    window.owner = std::move(owner);
    t.windows.emplace(id, std::move(window));
    return reinterpret_cast<HWND>(id);
}

Window* findWindow(HWND hwnd)
{
    Table& t = table();
    auto it = t.windows.find(idOf(hwnd));
    // The pointer stays valid until this entry is erased, because rehashing an unordered_map does
    // not move its elements.
    return it == t.windows.end() ? nullptr : &it->second;
}

void removeWindow(HWND hwnd)
{
    Table& t = table();
    auto it = t.windows.find(idOf(hwnd));
    if (it == t.windows.end())
        return;
    // Moved out before erasing, so the owner's record stays alive while its queues are scanned.
    std::shared_ptr<ThreadRecord> owner = std::move(it->second.owner);
    t.windows.erase(it);

    auto& sent = owner->sent;
    for (auto i = sent.begin(); i != sent.end();) {
        if ((*i)->hwnd == hwnd) {
            (*i)->state = SentMessage::State::Failed;
            (*i)->result = 0;
            wakeAfterUnlock(*(*i)->sender);
            i = sent.erase(i);
        } else {
            ++i;
        }
    }
    auto& posted = owner->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                 posted.end());
}

void destroyWindowsOf(ThreadRecord& owner)
{
    // Handles are collected first because removeWindow erases from the map being iterated.
    std::vector<HWND> doomed;
    for (auto& [id, window] : table().windows)
        if (window.owner.get() == &owner)
            doomed.push_back(reinterpret_cast<HWND>(id));
    for (HWND hwnd : doomed)
        removeWindow(hwnd);
}

} // namespace platform::detail
