// Gives a fetched file its final name in the reports or letters folder.
//
// A file of that name that holds the very same bytes is the same message, fetched again because
// the record of its filing did not reach the disk before the host stopped (a crash, a kill): the
// new copy is removed and the message counts as filed. A different file of that name is never
// overwritten: CFile::Rename's exception (already exists, 183) passes to the caller, and the
// fetched file keeps its temporary name.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"

class FinalName {
public:
    static void Give(const CString& path, const CString& finalName);
    // True when both files can be read and hold the same bytes.
    static bool SameBytes(const CString& first, const CString& second);
};
