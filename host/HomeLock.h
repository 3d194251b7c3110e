// Makes sure only one zelp at a time loads the plug-in for a home.
//
// Two hosts on one home would hand the same waiting messages to two plug-ins (sending them
// twice) and write the same registry and settings files. The lock is an flock on HOME/lock,
// held for the lifetime of the object and released by the system when the process ends,
// however it ends.
//
// The constructor throws ZelpError when another process holds the lock or the file cannot be
// opened. Not thread-safe; one object per process.
#pragma once

#include <string>

#include "host/ZelpHome.h"

class HomeLock {
public:
    explicit HomeLock(const ZelpHome& home);
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

private:
    int m_fd = -1;
};
