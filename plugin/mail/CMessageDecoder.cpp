#include "plugin/mail/CMessageDecoder.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CFileException.h"
#include "platform/CSingleLock.h"
#include "platform/CFile.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "plugin/HostNotifier.h"
#include "plugin/codepage/LetterIdTable.h"
#include "plugin/mail/BufferedWriter.h"
#include "plugin/mail/CancelPoint.h"
#include "plugin/mail/FieldScanner.h"
#include "plugin/mail/HeaderLine.h"
#include "plugin/mail/LineReader.h"
#include "plugin/mail/Uudecoder.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/FinalName.h"
#include "plugin/profile/ReportNames.h"
#include "plugin/profile/TemporaryFile.h"

namespace {

constexpr int LinesBetweenCancelChecks = 4096;

// Reads header lines up to the first empty one, storing them when `headers` is given.
void ReadHeader(LineReader& reader, CMapStringToString* headers)
{
    std::string_view line;
    while (reader.Next(line) && !line.empty()) {
        if (headers != nullptr)
            HeaderLine::Store(CString(line), *headers);
    }
}

bool IsWord(std::string_view word, const char* expected)
{
    const std::string_view other(expected);
    if (word.size() != other.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        const char a = Ascii::Lower(word[i]);
        if (a != other[i])
            return false;
    }
    return true;
}

bool IsWord(const CString& word, const char* expected)
{
    return IsWord(word.View(), expected);
}

// A line of the form "WORD N ..." with N of 1 or more (as "%20s %d" reads it): its word.
bool MarkerLine(std::string_view line, CString& word, int& number)
{
    FieldScanner scanner(line);
    return scanner.Word(20, word) && scanner.Number(number) && number >= 1;
}

bool IsMarker(std::string_view line, const char* first, const char* second)
{
    CString word;
    int number = 0;
    return MarkerLine(line, word, number) && (IsWord(word, first) || IsWord(word, second));
}

// The line that ends a letter's text: "begin", a mode other than 0 and a file name (three fields
// exactly, as "%20s %d %80s %20s" counts them).
bool IsAttachmentStart(std::string_view line)
{
    FieldScanner scanner(line);
    CString word, name, more;
    int mode = 0;
    if (!scanner.Word(20, word) || !scanner.Number(mode) || !scanner.Word(80, name))
        return false;
    return !scanner.Word(20, more) && IsWord(word, "begin") && mode != 0;
}

// The text behind `marker` in `text` up to the next blank, or to the end.
bool WordBehind(const CString& text, const char* marker, CString& word)
{
    const int at = text.Find(marker);
    if (at < 0)
        return false;
    const int start = at + int(std::string_view(marker).size());
    const int blank = text.Find(' ', start);
    word = blank < 0 ? text.Mid(start) : text.Mid(start, blank - start);
    return true;
}

void ConvertToWindows1251(CString& text, const CString& contentType)
{
    CString type = contentType;
    type.MakeLower();
    if (type.Find("866") >= 0) {
        if (!text.IsEmpty()) {
            char* bytes = text.GetBuffer(text.GetLength());
            const int length = text.GetLength();
            OemToCharBuffA(bytes, bytes, DWORD(length));
            text.ReleaseBuffer(length);
        }
    } else if (type.Find("1251") < 0) {
        const int length = text.GetLength();
        char* bytes = text.GetBuffer(length);
        for (int i = 0; i < length; ++i)
            bytes[i] = char(LetterIdTable::Koi8ToWindows1251(BYTE(bytes[i])));
        text.ReleaseBuffer(length);
    }
}

// A new, empty file in `folder` named by GetTempFileNameA with the prefix "mt"; empty on failure.
CString MakeTempFile(const CString& folder)
{
    char path[MAX_PATH] = {};
    if (GetTempFileNameA(folder, "mt", 0, path) == 0)
        return CString();
    return CString(path);
}

bool FileExists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// A file of the joining that could not be read or written: the pass ends there, and the path
// leaves SectionFiles (the file itself stays).
struct SectionFileFailed {
    CString path;
};

// Runs `step` on `path`, turning a file exception into the failure of that path.
template <class Step>
auto OnFile(const CString& path, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const CFileException&) {
        throw SectionFileFailed{path};
    }
}

} // namespace

CMessageDecoder::CMessageDecoder(CGameProfile& profile, HostNotifier& host) : m_profile(profile), m_host(host) {}

BOOL CMessageDecoder::ParseMessage(const CString& path)
{
    CMapStringToString& fields = m_profile.MessageFields;
    fields.RemoveAll();
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return 0;
    LineReader reader(file);
    ReadHeader(reader, &fields);

    std::string text;
    std::string_view line;
    bool started = false;
    for (int count = 1; reader.Next(line); ++count) {
        if (count % LinesBetweenCancelChecks == 0)
            CancelPoint::Check();
        if (!started && line.empty())
            continue;
        started = true;
        if (IsAttachmentStart(line))
            break;
        text.append(line);
        text.append("\r\n");
    }
    file.Close();

    CString body(text);
    CString contentType;
    fields.Lookup("content-type:", contentType);
    ConvertToWindows1251(body, contentType);
    fields["Body"] = body;

    CString subject;
    if (!fields.Lookup("subject:", subject) || subject.IsEmpty())
        return 0;
    CString word;
    if (WordBehind(subject, " from ", word))
        fields["From"] = word;
    if (WordBehind(subject, " for ", word) || WordBehind(subject, " to ", word))
        fields["To"] = word;
    CString lower = subject;
    lower.MakeLower();
    if (WordBehind(lower, "turn ", word))
        fields["Turn"] = word;
    return 1;
}

BOOL CMessageDecoder::DecodeAttachment(CString& path)
{
    m_wasSection = false;
    m_incomplete = false;
    m_profile.MessageFields.RemoveAll();
    CFile input;
    if (!input.Open(path, CFile::modeRead | CFile::typeBinary))
        return 0;
    LineReader reader(input);
    ReadHeader(reader, &m_profile.MessageFields);

    CString outputPath = MakeTempFile(m_profile.Reports);
    if (outputPath.IsEmpty())
        return 0;
    // A decoding that fails part-way (a full disk) leaves no half of a report behind.
    TemporaryFile made(outputPath);
    CFile output;
    if (!output.Open(outputPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        return 0;

    BufferedWriter writer(output);
    std::string_view line;
    CString beginLine;
    for (int count = 1; reader.Next(line); ++count) {
        if (count % LinesBetweenCancelChecks == 0)
            CancelPoint::Check();
        FieldScanner scanner(line);
        CString word;
        int number = 0;
        if (scanner.Word(10, word) && scanner.Number(number)) {
            // A section number beyond any real report is plain text, not a reservation of
            // memory for that many sections.
            if (IsWord(word, "section") && number >= 1 && number <= MaxSections) {
                CSingleLock lock(&m_profile.SectionLock, TRUE);
                m_profile.SectionFiles.AddTail(path);
                m_profile.SectionsChanged();
                m_wasSection = true;
                break;
            }
            if (IsWord(word, "begin") && number != 0) {
                beginLine = CString(line);
                break;
            }
        }
        writer.Write(line);
        writer.Write("\r\n", 2);
    }

    if (!beginLine.IsEmpty()) {
        writer.Flush();
        output.Close();
        // The attachment's extension replaces ".tmp". The ".tmp" file keeps its number reserved
        // until the decoded file exists, so no other file of that number is ever overwritten.
        const int dot = beginLine.ReverseFind('.');
        const CString extension = dot < 0 ? CString() : ReportNames::SafeExtension(beginLine.Mid(dot));
        CString reserved = outputPath;
        if (!extension.IsEmpty()) {
            outputPath = reserved.Left(reserved.GetLength() - 4) + extension;
            for (int attempt = 0; FileExists(outputPath); ++attempt) {
                // A name given up is no longer ours to remove: another thread may take it.
                DeleteFileA(reserved);
                made.Reset(CString());
                reserved = MakeTempFile(m_profile.Reports);
                made.Reset(reserved);
                if (reserved.IsEmpty() || attempt == 100)
                    return 0;
                outputPath = reserved.Left(reserved.GetLength() - 4) + extension;
            }
        }
        const bool opened = output.Open(outputPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        if (reserved != outputPath)
            DeleteFileA(reserved);
        made.Reset(opened || reserved == outputPath ? outputPath : CString());
        if (!opened)
            return 0;
        m_incomplete = true;   // until its "end" line is read
        BYTE bytes[Uudecoder::MaxLineBytes];
        for (int count = 1; reader.Next(line); ++count) {
            if (count % LinesBetweenCancelChecks == 0)
                CancelPoint::Check();
            if (IsWord(line, "end")) {
                m_incomplete = false;
                break;
            }
            writer.Write(bytes, size_t(Uudecoder::DecodeLine(line, bytes)));
        }
    }

    writer.Flush();
    const uint64_t length = output.GetLength();
    output.Close();
    input.Close();
    if (length == 0)
        return 0;
    made.Keep();
    path = outputPath;
    return 1;
}

BOOL CMessageDecoder::JoinSections()
{
    std::vector<CString> waiting;
    if (!TakeWaitingSections(waiting))
        return 0;
    try {
        for (const auto& [name, set] : GroupSections(waiting)) {
            if (!IsCompleteSet(set.parts))
                continue;
            const CString joined = WriteJoinedReport(name, set.parts);
            if (joined.IsEmpty())
                continue;
            DropSections(set.files);
            FileJoinedReport(joined);
        }
    } catch (const SectionFileFailed& failure) {
        ForgetSection(failure.path);
    }
    return 1;
}

bool CMessageDecoder::TakeWaitingSections(std::vector<CString>& paths)
{
    CSingleLock lock(&m_profile.SectionLock);
    if (!lock.Lock(SectionLockLimitMs))
        return false;
    for (POSITION pos = m_profile.SectionFiles.GetHeadPosition(); pos != nullptr;)
        paths.push_back(m_profile.SectionFiles.GetNext(pos));
    return !paths.empty();
}

CMessageDecoder::SectionSets CMessageDecoder::GroupSections(const std::vector<CString>& paths)
{
    // Made afresh in every pass, so a path that left the list (a file that could not be read)
    // never holds up its set.
    SectionSets sets;
    for (const CString& path : paths) {
        CString name;
        int number = 0;
        if (!OnFile(path, [&] { return ReadSectionLine(path, name, number); }))
            continue;
        SectionSet& set = sets[name];
        if (set.parts.size() < size_t(number))
            set.parts.resize(size_t(number));
        set.parts[size_t(number) - 1] = path;
        if (std::find(set.files.begin(), set.files.end(), path) == set.files.end())
            set.files.push_back(path);
    }
    return sets;
}

bool CMessageDecoder::ReadSectionLine(const CString& path, CString& name, int& number)
{
    CFile file(path, CFile::modeRead | CFile::typeBinary);
    LineReader reader(file);
    std::string_view line;
    CString word;
    while (reader.Next(line)) {
        if (!MarkerLine(line, word, number) || !IsWord(word, "section"))
            continue;
        if (number > MaxSections)
            return false;
        // The set name is the word behind " file "; a name that ends the line is no name.
        CString lower(line);
        lower.MakeLower();
        const int marker = lower.Find(" file ");
        const int blank = marker < 0 ? -1 : lower.Find(' ', marker + 6);
        if (blank < 0)
            return false;
        name = lower.Mid(marker + 6, blank - marker - 6);
        return true;
    }
    return false;
}

bool CMessageDecoder::IsCompleteSet(const std::vector<CString>& set)
{
    if (set.empty() || set.back().IsEmpty())
        return false;
    for (const CString& entry : set)
        if (entry.IsEmpty())
            return false;
    // Only the highest section carries the "end" line of the whole report.
    const CString& last = set.back();
    return OnFile(last, [&] {
        CFile file(last, CFile::modeRead | CFile::typeBinary);
        LineReader reader(file);
        ReadHeader(reader, nullptr);
        std::string_view line;
        bool inData = false;
        while (reader.Next(line)) {
            if (!inData)
                inData = IsMarker(line, "section", "begin");
            else if (IsWord(line, "end"))
                return true;
        }
        return false;
    });
}

CString CMessageDecoder::WriteJoinedReport(const CString& name, const std::vector<CString>& set)
{
    TemporaryFile joined(MakeTempFile(m_profile.Reports));
    if (joined.Path().IsEmpty())
        return CString();
    // Written as a text file is: a one-line header (the set name), an empty line, then the
    // sections' data.
    OnFile(joined.Path(), [&] {
        CFile out(joined.Path(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        BufferedWriter writer(out);
        writer.Write(name.View());
        writer.Write("\r\n\r\n", 4);
        for (const CString& entry : set)
            OnFile(entry, [&] { CopySectionData(entry, writer); });
        writer.Flush();
        out.Close();
    });
    joined.Keep();
    return joined.Path();
}

void CMessageDecoder::CopySectionData(const CString& path, BufferedWriter& writer)
{
    CFile in(path, CFile::modeRead | CFile::typeBinary);
    LineReader reader(in);
    ReadHeader(reader, nullptr);
    // A section's data runs from its "begin" line, or else from the first non-empty line behind
    // its "section" line, up to the first empty line.
    enum { Seeking, BehindSection, Copying } state = Seeking;
    std::string_view line;
    CString word;
    int number = 0;
    for (int count = 1; reader.Next(line); ++count) {
        if (count % LinesBetweenCancelChecks == 0)
            CancelPoint::Check();
        if (state == Seeking) {
            if (!MarkerLine(line, word, number))
                continue;
            if (IsWord(word, "section")) {
                state = BehindSection;
                continue;
            }
            if (!IsWord(word, "begin"))
                continue;
            state = Copying;
        } else if (state == BehindSection) {
            if (line.empty())
                continue;
            state = Copying;
        } else if (line.empty()) {
            break;
        }
        writer.Write(line);
        writer.Write("\r\n", 2);
    }
}

void CMessageDecoder::DropSections(const std::vector<CString>& files)
{
    {
        CSingleLock lock(&m_profile.SectionLock, TRUE);
        for (const CString& entry : files)
            while (POSITION at = m_profile.SectionFiles.Find(entry))
                m_profile.SectionFiles.RemoveAt(at);
        m_profile.SectionsChanged();
    }
    for (const CString& entry : files)
        DeleteFileA(entry);
}

void CMessageDecoder::FileJoinedReport(const CString& joined)
{
    CString decoded = joined;
    if (!OnFile(joined, [&] { return DecodeAttachment(decoded); }))
        return;
    const LONG number = m_host.ReportFile(decoded);
    CString finalName;
    if (number >= 0)
        finalName = ReportNames::Report(m_profile.Reports, m_profile.GameFileName, DWORD(number),
                                        ReportNames::ExtensionOf(decoded));
    DeleteFileA(joined);
    if (!finalName.IsEmpty())
        OnFile(decoded, [&] { FinalName::Give(decoded, finalName); });
}

void CMessageDecoder::ForgetSection(const CString& path)
{
    CSingleLock lock(&m_profile.SectionLock, TRUE);
    if (POSITION at = m_profile.SectionFiles.Find(path))
        m_profile.SectionFiles.RemoveAt(at);
    m_profile.SectionsChanged();
}
