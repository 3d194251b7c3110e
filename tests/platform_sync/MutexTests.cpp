// Mutexes: recursion, ownership errors, abandonment by an ending owner.
#include "TestSupport.h"

#include "platform/Event.h"
#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace synctest;

namespace {

DWORD tryFromOtherThread(HANDLE mutex)
{
    DWORD result = WAIT_FAILED;
    std::thread other([&] {
        result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0)
            ReleaseMutex(mutex);
    });
    other.join();
    return result;
}

TEST(Mutexes, RecursiveOwnershipNeedsAsManyReleases)
{
    Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    for (int level = 3; level > 0; --level) {
        EXPECT_EQ(tryFromOtherThread(mutex), WAIT_TIMEOUT) << "level " << level;
        ASSERT_TRUE(ReleaseMutex(mutex));
    }
    EXPECT_EQ(tryFromOtherThread(mutex), WAIT_OBJECT_0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Mutexes, ReleaseByANonOwnerFailsAndChangesNothing)
{
    Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
    DWORD error = 0;
    BOOL released = TRUE;
    std::thread other([&] {
        released = ReleaseMutex(mutex);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(tryFromOtherThread(mutex), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// An owner that ends without releasing abandons the mutex: the next wait, already blocked or made
// later, gets WAIT_ABANDONED_0 + its index and owns the mutex; after that it is an ordinary mutex.
TEST(Mutexes, OwnerEndingAbandonsTheMutexToTheNextWait)
{
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE list[] = {event, mutex};

    // The owner is a thread of the layer; the waiter is already blocked when it ends.
    Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle owner = startThread([&] {
        if (WaitForSingleObject(mutex, kGenerousMs) != WAIT_OBJECT_0)
            return 1u;
        WaitForSingleObject(release, kGenerousMs);
        return 0u; // ends holding the mutex
    });
    std::atomic<DWORD> blockedResult{WAIT_FAILED};
    std::thread blocked([&] {
        while (WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) // until the owner has it
            ReleaseMutex(mutex);
        blockedResult = WaitForMultipleObjects(2, list, FALSE, kGenerousMs);
        ReleaseMutex(mutex);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(SetEvent(release));
    blocked.join();
    EXPECT_EQ(blockedResult, WAIT_ABANDONED_0 + 1);
    EXPECT_EQ(WaitForSingleObject(owner, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(owner, &code));
    EXPECT_EQ(code, 0u);

    // The owner is a plain std::thread, and the next wait comes after it has ended.
    std::thread plain([&] { WaitForSingleObject(mutex, 0); });
    plain.join();
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

} // namespace
