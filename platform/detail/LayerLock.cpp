#include "platform/detail/LayerLock.h"

namespace platform::detail {

std::mutex& layerMutex()
{
    // Leaked on purpose: detached threads may still end (and run their exit hooks) while the
    // process runs its static destructors.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

} // namespace platform::detail
