// How the mail check sorts incoming messages: the sender and subject filters of a profile and
// the kind of a message by its subject.
//
// Kinds: r report, p private message (also when nothing else fits), t order translation listing,
// b broadcast message, h hypercast, i invitation.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"

class MailClassifier {
public:
    // True when some piece of `list`, cut at every ",", occurs in `text` (case-sensitive). An
    // empty piece occurs in every text, so an empty list, or one with ",," in it, accepts all.
    static bool Matches(const CString& text, const CString& list);
    // The sender list as the check uses and stores it: every blank and ";" becomes ",".
    static CString NormalizeSenders(CString list);
    // The subject list: every ";" becomes "," (blanks stay, they may be part of a subject).
    static CString NormalizeSubjects(CString list);
    // The kind letter of a subject: the first of the patterns " report ", " private message ",
    // " order translation listing ", " broadcast message ", " hypercast ", " welcome to new "
    // found in the lower-cased subject, or 'p'.
    static char Classify(const CString& subject);
};
