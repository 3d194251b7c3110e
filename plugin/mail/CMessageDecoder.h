// Turns a retrieved mail message file into what is filed, working on one game's profile:
//
// - ParseMessage reads a letter: its headers into the profile's MessageFields (lower-case names
//   with their colon), its text converted to Windows-1251 under "Body" (IBM866 when the content
//   type names 866, left alone when it names 1251, KOI8-R otherwise), and "From", "To" and "Turn"
//   taken from the subject.
// - DecodeAttachment turns a report message into a report file in the Reports folder: a
//   uuencoded attachment is decoded into a file with the attachment's extension, a plain report
//   yields its body text in a ".tmp" file, and a message that is one section of a multi-part
//   report is added to SectionFiles for joining.
// - JoinSections joins the sections of each multi-part report once all have arrived (the highest
//   one holds the "end" line and none is missing), decodes the result, asks the host for the
//   report's number (QueryReportTurn) and files it under its report name.
//
// New files are made with GetTempFileNameA (prefix "mt") in the Reports folder. Extensions taken
// from server text are made harmless first (ReportNames::SafeExtension), and a section number
// above MaxSections is not taken for a section, so no message can make a file outside the folder
// or make the joining reserve memory without bound.
//
// Failures: ParseMessage and DecodeAttachment return 0 and leave files as they are; a
// CFileException they meet passes to the caller. JoinSections handles its own: a file it cannot
// read or write ends the pass, and that path leaves SectionFiles (the file stays on disk).
//
// Threads: runs on the profile's check thread. SectionFiles is shared with the worker thread and
// is touched only under the profile's SectionLock, which is held for the list alone: the joining
// works on a copy of the list, and the host is asked with no lock held. MessageFields belongs to
// the check thread.
#pragma once

#include <map>
#include <vector>

#include "platform/CString.h"
#include "platform/WinTypes.h"

class BufferedWriter;
class CGameProfile;
class HostNotifier;

class CMessageDecoder {
public:
    CMessageDecoder(CGameProfile& profile, HostNotifier& host);

    // 1 when the message was read and has a subject, else 0.
    BOOL ParseMessage(const CString& path);
    // 1 when a non-empty result file was made; `path` then names it. 0 otherwise, with `path`
    // unchanged. WasSection() tells afterwards whether the message was registered as a section.
    BOOL DecodeAttachment(CString& path);
    bool WasSection() const { return m_wasSection; }
    // True when the last DecodeAttachment made a file from a uuencoded attachment that ended
    // before its "end" line: a report cut off in transit.
    bool WasIncomplete() const { return m_incomplete; }
    // 1 when a joining pass ran; 0 when SectionLock is not free within 1000 ms or no section waits.
    BOOL JoinSections();

    static constexpr int MaxSections = 1000;
    static constexpr DWORD SectionLockLimitMs = 1000;

private:
    // One set of sections: the path of section N at index N - 1 (empty where a section is
    // missing), and every file that named the set (a section that came twice, too).
    struct SectionSet {
        std::vector<CString> parts;
        std::vector<CString> files;
    };
    using SectionSets = std::map<CString, SectionSet>;

    // The joining pass, step by step; a step that fails on a file names that file.
    bool TakeWaitingSections(std::vector<CString>& paths);
    static SectionSets GroupSections(const std::vector<CString>& paths);
    // The set name and number of a section file's first "section N" line; false when it has none
    // that names a set, or its number is above MaxSections.
    static bool ReadSectionLine(const CString& path, CString& name, int& number);
    // Every section is there and the highest holds the "end" line.
    static bool IsCompleteSet(const std::vector<CString>& set);
    // The joined file of a complete set; empty when no temporary file could be made.
    CString WriteJoinedReport(const CString& name, const std::vector<CString>& set);
    static void CopySectionData(const CString& path, BufferedWriter& writer);
    // The joined set's files leave SectionFiles (every listing of them) and the disk.
    void DropSections(const std::vector<CString>& files);
    // Decodes the joined file, asks the host for its number and gives it its report name.
    void FileJoinedReport(const CString& joined);
    void ForgetSection(const CString& path);

    CGameProfile& m_profile;
    HostNotifier& m_host;
    bool m_wasSection = false;
    bool m_incomplete = false;
};
