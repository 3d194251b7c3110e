// The names of every report and letter file the plug-in files, in the player's reports and
// letters folders. The folder is used as stored; `game` is the profile's GameFileName. Numbers
// are printed with at least three digits (sequence numbers two).
//
// Sender names and extensions come from server text. They are made harmless before they become
// part of a name (SafePart, SafeExtension), so no name can leave its folder, hold control bytes
// or grow without bound.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

class ReportNames {
public:
    // "folder/game_NNN.rep", or "folder/game_NNNEXT" when `extension` (with its dot) is given and
    // is not ".tmp" in any case.
    static CString Report(const CString& folder, const CString& game, DWORD number, const CString& extension);
    // "folder/game_NNN.trn"; the web form adds "(SS)" before the dot.
    static CString MailListing(const CString& folder, const CString& game, DWORD turn);
    static CString WebListing(const CString& folder, const CString& game, DWORD turn, DWORD sequence);
    // "folder/game_SENDER_NNN.EXT" with EXT msg (kind p), wal (kind b) or hyp (kind h); the web
    // form adds "(SS)" before the dot. Other kinds give an empty text.
    static CString MailLetter(char kind, const CString& folder, const CString& game, const CString& sender, DWORD turn);
    static CString WebLetter(char kind, const CString& folder, const CString& game, const CString& sender, DWORD turn,
                             DWORD sequence);
    // "folder/game.inv".
    static CString Invitation(const CString& folder, const CString& game);
    // "folder/game_incompleteEXT" (".rep" when `extension` is empty or ".tmp"): a report that never
    // arrived whole, kept so that nothing the server sent is lost.
    static CString IncompleteReport(const CString& folder, const CString& game, const CString& extension);

    // The extension of a file path: its last part from the last "." on; empty when it has none.
    static CString ExtensionOf(const CString& path);

    // `text` cut to MaxPartLength bytes, with every path separator ("/", "\") and control byte
    // replaced by "_", and "_" put between dots so that no two stay in a row.
    static CString SafePart(const CString& text);
    // An extension taken from server text ("." and what follows): the dot and the letters, digits,
    // "_" and "-" right behind it, at most MaxExtensionLength of them; empty when none follow.
    static CString SafeExtension(const CString& text);

    static constexpr int MaxPartLength = 64;
    static constexpr int MaxExtensionLength = 16;
};
