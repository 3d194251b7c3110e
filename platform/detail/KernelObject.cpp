/*
 * Keeps the set of open handles and the reference counts behind them: a HANDLE is the object's own
 * pointer, and it is accepted only while it is in the set. closeHandle takes the object out, marks
 * it closed and drops the handle's reference, so the object lives on while other references
 * remain.
 */
#include "platform/detail/KernelObject.h"

#include "platform/detail/LayerLock.h"
#include "platform/detail/ThreadRecord.h"

#include <unordered_set>

namespace platform::detail {
namespace {

std::unordered_set<KernelObject*>& openHandles()
{
    // Leaked on purpose, like the layer lock: late thread exits still close handles.
    static auto* const handles = new std::unordered_set<KernelObject*>;
    return *handles;
}

} // namespace

HANDLE registerHandle(KernelObject* object)
{
    openHandles().insert(object);
    return object;
}

KernelObject* lookupHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto& handles = openHandles();
    auto it = handles.find(handle);
    if (it == handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return *it;
}

BOOL closeHandle(HANDLE handle)
{
    KernelObject* object = lookupHandle(handle);
    if (object == nullptr)
        return FALSE;
    // Erased first, while the object is surely alive, because release may delete it.
    openHandles().erase(object);
    object->open = false;
    release(object);
    return TRUE;
}

void addRef(KernelObject* object) { ++object->refs; }

void release(KernelObject* object)
{
    // Once the last reference is gone, the caller must not touch the object again.
    if (--object->refs == 0)
        delete object;
}

} // namespace platform::detail

KernelObject::~KernelObject() = default;

void KernelObject::wakeWaiters()
{
    for (platform::detail::ThreadRecord* waiter : waiters)
        platform::detail::wakeAfterUnlock(*waiter);
}
