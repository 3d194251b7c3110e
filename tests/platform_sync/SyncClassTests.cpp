// The synchronisation classes: CEvent, CMutex, CSingleLock, CMultiLock.
#include "TestSupport.h"

#include "platform/CEvent.h"
#include "platform/CMultiLock.h"
#include "platform/CMutex.h"
#include "platform/CSingleLock.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace synctest;

namespace {

// TRUE when another thread can take the mutex right now (it gives it back at once).
bool freeForOthers(CMutex& mutex)
{
    bool free = false;
    std::thread other([&] {
        CSingleLock lock(&mutex);
        free = lock.Lock(0);
    });
    other.join();
    return free;
}

TEST(SyncClasses, CEventLocksLikeItsEvent)
{
    CEvent autoEvent(TRUE);
    EXPECT_TRUE(autoEvent.Lock(0));
    EXPECT_FALSE(autoEvent.Lock(0));
    EXPECT_TRUE(autoEvent.Unlock());

    CEvent manual(FALSE, TRUE);
    EXPECT_FALSE(manual.Lock(0));
    manual.SetEvent();
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(0));
    EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(manual), 0), WAIT_TIMEOUT);

    EXPECT_THROW(CEvent(FALSE, FALSE, "name"), std::invalid_argument);
    EXPECT_THROW(CMutex(FALSE, "name"), std::invalid_argument);
}

TEST(SyncClasses, CSingleLockReleasesWhenAnExceptionUnwindsItsScope)
{
    CMutex mutex;
    try {
        CSingleLock lock(&mutex, TRUE);
        ASSERT_TRUE(lock.IsLocked());
        EXPECT_FALSE(freeForOthers(mutex));
        throw std::runtime_error("failure inside the locked scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(freeForOthers(mutex));
}

// Locking twice through one CSingleLock must not take the recursive mutex twice, or its one
// Unlock would leave the mutex owned.
TEST(SyncClasses, CSingleLockLockedTwiceReleasesWithOneUnlock)
{
    CMutex mutex;
    CSingleLock lock(&mutex);
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(freeForOthers(mutex));
}

// A mutex abandoned by its owner is acquired by the next Lock. Reporting that Lock as failed
// would leave the mutex owned by a thread that never releases it, blocking everyone for good.
TEST(SyncClasses, LockOfAnAbandonedMutexSucceedsAndUnlockReleasesIt)
{
    CMutex mutex;
    std::thread owner([&] { mutex.Lock(); });
    owner.join();
    {
        CSingleLock lock(&mutex);
        EXPECT_TRUE(lock.Lock(0));
        EXPECT_FALSE(freeForOthers(mutex));
    }
    EXPECT_TRUE(freeForOthers(mutex));

    std::thread owner2([&] { mutex.Lock(); });
    owner2.join();
    CEvent event;
    CSyncObject* objects[] = {&event, &mutex};
    {
        CMultiLock lock(objects, 2);
        EXPECT_EQ(lock.Lock(0, FALSE), WAIT_ABANDONED_0 + 1);
        EXPECT_TRUE(lock.IsLocked(1));
    }
    EXPECT_TRUE(freeForOthers(mutex));
}

TEST(SyncClasses, CMultiLockWaitAnyTakesTheLowestSignalledObjectOnly)
{
    CEvent e0, e1(TRUE), e2(TRUE);
    CSyncObject* objects[] = {&e0, &e1, &e2};
    CMultiLock lock(objects, 3);
    EXPECT_EQ(lock.Lock(0, FALSE), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(lock.IsLocked(0));
    EXPECT_TRUE(lock.IsLocked(1));
    EXPECT_FALSE(lock.IsLocked(2));
    EXPECT_FALSE(lock.IsLocked(3));
    EXPECT_TRUE(e2.Lock(0)); // untouched by the wait above
    EXPECT_EQ(lock.Lock(0, FALSE), WAIT_TIMEOUT);
}

TEST(SyncClasses, CMultiLockWaitAllTakesEverythingAndGivesItBack)
{
    CMutex m0, m1;
    CEvent e(TRUE);
    CSyncObject* objects[] = {&m0, &e, &m1};
    {
        CMultiLock lock(objects, 3, TRUE);
        EXPECT_TRUE(lock.IsLocked(0));
        EXPECT_TRUE(lock.IsLocked(1));
        EXPECT_TRUE(lock.IsLocked(2));
        EXPECT_FALSE(freeForOthers(m0));
        EXPECT_FALSE(freeForOthers(m1));
        // Locking again while holding must not deepen the mutexes' recursion.
        e.SetEvent();
        EXPECT_EQ(lock.Lock(0, TRUE), WAIT_OBJECT_0);
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked(0));
        EXPECT_TRUE(freeForOthers(m0));
        EXPECT_TRUE(freeForOthers(m1));
        e.SetEvent();
        EXPECT_EQ(lock.Lock(0, TRUE), WAIT_OBJECT_0);
    } // the destructor releases
    EXPECT_TRUE(freeForOthers(m0));
    EXPECT_TRUE(freeForOthers(m1));
}

TEST(SyncClasses, CMultiLockWithAWakeMaskReturnsForAPostedMessage)
{
    CEvent event;
    CSyncObject* objects[] = {&event};
    CMultiLock lock(objects, 1);
    HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr);
    ASSERT_NE(window, nullptr);
    std::thread poster([&] { PostMessageA(window, WM_USER, 0, 0); });
    EXPECT_EQ(lock.Lock(kGenerousMs, FALSE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    EXPECT_FALSE(lock.IsLocked(0));
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(SyncClasses, BadObjectCountsFailInsteadOfWaiting)
{
    CEvent event(TRUE);
    CSyncObject* objects[] = {&event};
    CMultiLock none(objects, 0);
    EXPECT_EQ(none.Lock(0, FALSE), WAIT_FAILED);
    CSingleLock nothing(nullptr);
    EXPECT_FALSE(nothing.Lock(0));
}

} // namespace
