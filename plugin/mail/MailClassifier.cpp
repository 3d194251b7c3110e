/*
 * Filter matching and subject classification by plain substring search. The normalizers turn ";"
 * (and, for senders, blanks) into commas, so Matches, which cuts only at commas, sees one piece
 * per entry.
 */
#include "plugin/mail/MailClassifier.h"

bool MailClassifier::Matches(const CString& text, const CString& list)
{
    int start = 0;
    for (;;) {
        const int comma = list.Find(',', start);
        // The piece after the last comma is tested too; after a trailing comma, as in "a,", that
        // piece is empty and matches every text.
        const CString piece = comma < 0 ? list.Mid(start) : list.Mid(start, comma - start);
        if (text.Find(piece) >= 0)
            return true;
        if (comma < 0)
            return false;
        start = comma + 1;
    }
}

CString MailClassifier::NormalizeSenders(CString list)
{
    list.Replace(' ', ',');
    list.Replace(';', ',');
    return list;
}

CString MailClassifier::NormalizeSubjects(CString list)
{
    list.Replace(';', ',');
    return list;
}

char MailClassifier::Classify(const CString& subject)
{
    static const struct {
        const char* pattern;
        char kind;
    } patterns[] = {
        {" report ", 'r'},           {" private message ", 'p'}, {" order translation listing ", 't'},
        {" broadcast message ", 'b'}, {" hypercast ", 'h'},       {" welcome to new ", 'i'},
    };
    CString lower = subject;
    lower.MakeLower();
    // Table order decides ties: a subject holding both " report " and " hypercast " is 'r'.
    for (const auto& entry : patterns)
        if (lower.Find(entry.pattern) >= 0)
            return entry.kind;
    return 'p';
}
