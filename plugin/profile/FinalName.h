// Gives a fetched file its final name in the reports or letters folder, losing nothing.
//
// A file of that name that holds the very same bytes is the same message, fetched again because
// the record of its filing did not reach the disk before the host stopped (a crash, a kill): the
// new copy is removed and the message counts as filed. A different file of that name (a second
// invitation, a letter whose sender sent two in one turn) is never overwritten: the new one is
// named with "-2", "-3", ... before its extension ("Galaxy.inv", then "Galaxy-2.inv"), up to
// MaxSuffix; beyond that CFile::Rename's exception (already exists, 183) passes to the caller and
// the file keeps its temporary name.
//
// Thread-safe (no state); two threads filing into one folder at once each get a name of their own,
// as a rename never replaces an existing file.
#pragma once

#include "platform/CString.h"

class FinalName {
public:
    // The name the file got, or `finalName` when an identical file had it already.
    static CString Give(const CString& path, const CString& finalName);
    // `finalName` with "-N" before its extension.
    static CString Numbered(const CString& finalName, int number);
    // True when both files can be read and hold the same bytes.
    static bool SameBytes(const CString& first, const CString& second);

    static constexpr int MaxSuffix = 99;
};
