#include "plugin/mail/HeaderLine.h"

#include "plugin/mail/FieldScanner.h"

bool HeaderLine::Store(const CString& line, CMapStringToString& headers)
{
    FieldScanner scanner(line.View());
    CString word;
    if (!scanner.Word(MaxNameLength, word))
        return false;
    if (word[word.GetLength() - 1] != ':' || line.CompareNoCase(word) == 0)
        return false;
    // The word may follow white space (a folded line), so its end is counted from the line's start.
    int end = 0;
    while (end < line.GetLength() && line.View()[end] != word.View()[0])
        ++end;
    end += word.GetLength();
    word.MakeLower();
    headers[word] = line.Mid(end + 1);
    return true;
}
