/*
 * Builds file names by printf-style formatting of folder, game and numbers, and cleans
 * server-supplied parts before they join a name. The two letter builders share LetterExtension,
 * which gives null for a kind that has no letter file and so leaves the name empty.
 */
#include "plugin/profile/ReportNames.h"

namespace {

const char* LetterExtension(char kind)
{
    switch (kind) {
    case 'p': return "msg";
    case 'b': return "wal";
    case 'h': return "hyp";
    default: return nullptr;
    }
}

// %lu expects an unsigned long, so each DWORD is widened here before formatting.
unsigned long Wide(DWORD value)
{
    return static_cast<unsigned long>(value);
}

} // namespace

CString ReportNames::Report(const CString& folder, const CString& game, DWORD number, const CString& extension)
{
    CString name;
    // ".tmp" in any case falls back to ".rep": number 7 with ".TMP" gives "folder/game_007.rep",
    // and with ".xml" gives "folder/game_007.xml".
    if (!extension.IsEmpty() && extension.CompareNoCase(".tmp") != 0)
        name.Format("%s/%s_%03lu%s", folder.GetString(), game.GetString(), Wide(number), extension.GetString());
    else
        name.Format("%s/%s_%03lu.rep", folder.GetString(), game.GetString(), Wide(number));
    return name;
}

CString ReportNames::MailListing(const CString& folder, const CString& game, DWORD turn)
{
    CString name;
    name.Format("%s/%s_%03lu.trn", folder.GetString(), game.GetString(), Wide(turn));
    return name;
}

CString ReportNames::WebListing(const CString& folder, const CString& game, DWORD turn, DWORD sequence)
{
    CString name;
    // Turn 5, sequence 3 gives "folder/game_005(03).trn"; numbers wider than their width print in
    // full, so turn 1234 appears as "1234".
    name.Format("%s/%s_%03lu(%02lu).trn", folder.GetString(), game.GetString(), Wide(turn), Wide(sequence));
    return name;
}

CString ReportNames::MailLetter(char kind, const CString& folder, const CString& game, const CString& sender,
                                DWORD turn)
{
    CString name;
    // An empty name tells the caller that this kind has no letter file.
    if (const char* extension = LetterExtension(kind))
        name.Format("%s/%s_%s_%03lu.%s", folder.GetString(), game.GetString(), SafePart(sender).GetString(),
                    Wide(turn), extension);
    return name;
}

CString ReportNames::WebLetter(char kind, const CString& folder, const CString& game, const CString& sender,
                               DWORD turn, DWORD sequence)
{
    CString name;
    if (const char* extension = LetterExtension(kind))
        name.Format("%s/%s_%s_%03lu(%02lu).%s", folder.GetString(), game.GetString(),
                    SafePart(sender).GetString(), Wide(turn), Wide(sequence), extension);
    return name;
}

CString ReportNames::Invitation(const CString& folder, const CString& game)
{
    CString name;
    name.Format("%s/%s.inv", folder.GetString(), game.GetString());
    return name;
}

CString ReportNames::IncompleteReport(const CString& folder, const CString& game, const CString& extension)
{
    const bool plain = extension.IsEmpty() || extension.CompareNoCase(".tmp") == 0;
    CString name;
    name.Format("%s/%s_incomplete%s", folder.GetString(), game.GetString(), plain ? ".rep" : extension.GetString());
    return name;
}

CString ReportNames::ExtensionOf(const CString& path)
{
    const int dot = path.ReverseFind('.');
    // A dot before the last slash belongs to a folder: "dir.v2/report" gives an empty text, while
    // "dir/report.rep" gives ".rep".
    if (dot < 0 || path.Find('/', dot) >= 0)
        return CString();
    return path.Mid(dot);
}

CString ReportNames::SafePart(const CString& text)
{
    // The text is cut first; the replacements below keep its length, so the result never exceeds
    // MaxPartLength bytes.
    CString safe = text.Left(MaxPartLength);
    for (int i = 0; i < safe.GetLength(); ++i) {
        const BYTE c = BYTE(safe[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            safe.SetAt(i, '_');
    }
    // Each pass turns the first dot of a pair into "_", and the passes repeat until no pair is
    // left: "..." becomes "_.." and then "__.".
    while (safe.Replace("..", "_.") > 0) {
    }
    return safe;
}

CString ReportNames::SafeExtension(const CString& text)
{
    if (text.IsEmpty() || text[0] != '.')
        return CString();
    int end = 1;
    // The loop stops at the first character outside letters, digits, "_" and "-", or after
    // MaxExtensionLength of them. So ".rep?x" gives ".rep", and a dot followed by nothing plain
    // gives an empty text.
    while (end < text.GetLength() && end <= MaxExtensionLength) {
        const char c = text[end];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (!plain)
            break;
        ++end;
    }
    return end > 1 ? text.Left(end) : CString();
}
