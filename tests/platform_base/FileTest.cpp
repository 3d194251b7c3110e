/*
 * Tests for the file layer: CFile for binary access, CStdioFile for line-based text and binary
 * access, GetTempFileNameA, and the file-system calls that report Windows error codes through
 * GetLastError. Each test makes a TempDir, writes fixture files with WriteWhole, runs the code
 * under test and reads results back with ReadWhole or ReadLines. Failures are checked in three
 * ways: through the CFileException that Open fills in, through the exception a constructor or
 * method throws (captured by OsErrorOf), or through GetLastError after a BOOL or UINT result.
 */
#include "platform/CFile.h"
#include "platform/CStdioFile.h"
#include "platform/FileSystem.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines ReadLines(const std::string& path, UINT type)
{
    // type is ORed into the open mode; 0 leaves the default mode in force.
    CStdioFile file(path.c_str(), CFile::modeRead | type);
    Lines lines;
    CString line;
    // Collects lines until ReadString reports no more, so each mode's own line-end stripping shows
    // in the result.
    while (file.ReadString(line))
        lines.push_back(line.Str());
    return lines;
}

// Runs body and returns the Windows code of the CFileException it throws (0 if none).
template <class Body>
LONG OsErrorOf(Body body, CString* fileName = nullptr)
{
    try {
        body();
    } catch (const CFileException& e) {
        // fileName is optional; when given, it receives the path stored in the exception.
        if (fileName)
            *fileName = e.m_strFileName;
        return e.m_lOsError;
    }
    return 0;
}

TEST(CStdioFile, TextModeReadsCrLfAsLfAndKeepsEverythingElse)
{
    TempDir dir;
    // Each case lists the raw bytes and the lines expected in each mode. Text mode drops a \r only
    // when it directly precedes \n; binary mode strips only the \n.
    struct Case {
        std::string raw;
        Lines text;   // read in text mode
        Lines binary; // read in binary mode
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, {"a\r", "b\r"}},
        {"a\r\nb", {"a", "b"}, {"a\r", "b"}}, // last line without an end
        {"a\rb\n", {"a\rb"}, {"a\rb"}},       // a lone \r is kept
        {"x\r\r\n", {"x\r"}, {"x\r\r"}},
        {"end\r", {"end\r"}, {"end\r"}},
        {"\n\r\n", {"", ""}, {"", "\r"}},
        {"", {}, {}},
        {std::string("z\0y\n", 4), {std::string("z\0y", 3)}, {std::string("z\0y", 3)}},
        // \r\n split across the read-ahead boundary
        {std::string(8191, 'x') + "\r\ny", {std::string(8191, 'x'), "y"}, {std::string(8191, 'x') + "\r", "y"}},
    };
    // n names each case's file and, already incremented, numbers the failure messages from 1.
    int n = 0;
    for (const auto& c : cases) {
        std::string path = dir / ("case" + std::to_string(n++));
        WriteWhole(path, c.raw);
        EXPECT_EQ(ReadLines(path, 0), c.text) << "case " << n; // text is the default
        EXPECT_EQ(ReadLines(path, CFile::typeText), c.text) << "case " << n;
        EXPECT_EQ(ReadLines(path, CFile::typeBinary), c.binary) << "case " << n;
    }
}

TEST(CStdioFile, TextModeWritesLfAsCrLfAndBinaryModeWritesBytesAsTheyAre)
{
    TempDir dir;
    {
        CStdioFile text((dir / "t").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        text.WriteString("a\nb");
        text.WriteString("\r\n");      // as a Windows C library does: \r stays, \n gains a \r
        text.Write("c\n", 2);
        text.WriteString(nullptr);
        // On disk, "a\r\nb" is 4 bytes, "\r\r\n" is 3 and "c\r\n" is 3, giving 10; a null string
        // writes nothing.
        EXPECT_EQ(text.GetLength(), 10u);
    }
    EXPECT_EQ(ReadWhole(dir / "t"), "a\r\nb\r\r\nc\r\n");
    // Reading back, the lone \r before \r\n stays part of "b\r".
    EXPECT_EQ(ReadLines(dir / "t", CFile::typeText), (Lines{"a", "b\r", "c"}));
    {
        CStdioFile binary((dir / "b").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        // Binary mode writes the bytes as given, adding no \r.
        binary.WriteString("a\nb\r\n");
    }
    EXPECT_EQ(ReadWhole(dir / "b"), "a\nb\r\n");
}

TEST(CStdioFile, PositionsCountFileBytesAndWritesAfterReadsLandWhereReadingStopped)
{
    TempDir dir;
    WriteWhole(dir / "f", "one\r\ntwo\r\nthree\r\n");
    CStdioFile file((dir / "f").c_str(), CFile::modeReadWrite);
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "one");
    EXPECT_EQ(file.GetPosition(), 5u); // raw bytes, although the whole file was read ahead
    file.WriteString("TWO\n");          // overwrites "two\r\n" exactly
    // The write adds 5 bytes ("TWO\r\n"), so the position moves from 5 to 10.
    EXPECT_EQ(file.GetPosition(), 10u);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "three");
    // At end of file ReadString returns false and clears the target line.
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());

    file.SeekToBegin();
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5u); // text-mode Read translates too
    // "one\r\n" reads as "one\n", 4 characters, and the fifth is the "T" written earlier.
    EXPECT_EQ(std::string(buffer, 5), "one\nT");
    file.Close();
    EXPECT_EQ(ReadWhole(dir / "f"), "one\r\nTWO\r\nthree\r\n");
}

TEST(CStdioFile, ReadStringIntoABufferWorksLikeFgets)
{
    TempDir dir;
    WriteWhole(dir / "f", "abcdef\r\nxy");
    CStdioFile file((dir / "f").c_str(), CFile::modeRead);
    char buffer[4];
    std::vector<std::string> pieces;
    // With a 4-byte buffer each call returns at most 3 characters plus the terminator. The "\r\n"
    // after "def" arrives alone as "\n", and the last line, which has no end, comes back as "xy".
    while (file.ReadString(buffer, sizeof buffer))
        pieces.push_back(buffer);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "\n", "xy"}));
}

TEST(CFile, BinaryReadWriteSeekAndLength)
{
    TempDir dir;
    std::string path = dir / "data.bin";
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    EXPECT_EQ(file.GetFilePath(), CString(path.c_str()));
    EXPECT_EQ(file.GetFileName(), "data.bin");
    file.Write("a\nb\r\n", 5);
    EXPECT_EQ(file.GetLength(), 5u);
    // Seeking 2 bytes back from the end of the 5-byte file lands at offset 3, just before "\r\n".
    EXPECT_EQ(file.Seek(-2, CFile::end), 3u);
    char two[2];
    EXPECT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "\r\n");
    EXPECT_EQ(file.Read(two, 2), 0u); // at the end: nothing, no error
    EXPECT_EQ(file.Seek(10, CFile::begin), 10u); // beyond the end is allowed
    file.SetLength(2);
    EXPECT_EQ(file.GetLength(), 2u);
    // A negative absolute offset throws a CFileException; the test expects code 131.
    EXPECT_EQ(OsErrorOf([&] { file.Seek(-1, CFile::begin); }), 131);
    file.Flush();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadWhole(path), "a\n");
    // Writing after Close throws with ERROR_INVALID_HANDLE.
    EXPECT_EQ(OsErrorOf([&] { file.Write("x", 1); }), ERROR_INVALID_HANDLE);
    file.Abort(); // on a closed file: nothing, never throws
}

TEST(CFile, ErrorsCarryTheWindowsCodes)
{
    TempDir dir;
    WriteWhole(dir / "exists", "x");
    std::filesystem::create_directory(dir / "folder");
    // Each case is a path that cannot be opened with its flags, paired with the expected Windows
    // code and CFileException cause. The paths are a missing file, a missing folder in the path, a
    // regular file used as a folder, and a folder opened as a file.
    struct Case {
        std::string path;
        UINT flags;
        LONG code;
        int cause;
    } cases[] = {
        {dir / "missing", CFile::modeRead, 2, CFileException::fileNotFound},
        {dir / "nofolder/file", CFile::modeRead, 3, CFileException::badPath},
        {dir / "nofolder/file", CFile::modeCreate | CFile::modeWrite, 3, CFileException::badPath},
        {dir / "exists/below", CFile::modeRead, 3, CFileException::badPath},
        {dir / "folder", CFile::modeRead, 5, CFileException::accessDenied},
        {dir / "folder", CFile::modeCreate | CFile::modeWrite, 5, CFileException::accessDenied},
    };
    for (const auto& c : cases) {
        CFile file;
        CFileException error;
        // Open, given an exception object, reports failure by its return value, fills the object
        // and sets GetLastError to the same code.
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error)) << c.path;
        EXPECT_EQ(error.m_lOsError, c.code) << c.path;
        EXPECT_EQ(error.m_cause, c.cause) << c.path;
        EXPECT_EQ(error.m_strFileName, CString(c.path.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(c.code));
        CString name;
        // The CStdioFile constructor throws instead, carrying the same code and path.
        EXPECT_EQ(OsErrorOf([&] { CStdioFile thrown(c.path.c_str(), c.flags); }, &name), c.code) << c.path;
        EXPECT_EQ(name, CString(c.path.c_str()));
    }

    CFile readOnly((dir / "exists").c_str(), CFile::modeRead);
    // A file opened with modeRead refuses writes with ERROR_ACCESS_DENIED and leaves the content
    // unchanged.
    EXPECT_EQ(OsErrorOf([&] { readOnly.Write("y", 1); }), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWhole(dir / "exists"), "x");
}

TEST(CFile, RenameRefusesAnExistingTargetWith183)
{
    TempDir dir;
    WriteWhole(dir / "new", "fresh");
    WriteWhole(dir / "old", "precious");
    CString name;
    // Rename does not overwrite: the target keeps its content, the source stays, and the exception
    // names the source path.
    EXPECT_EQ(OsErrorOf([&] { CFile::Rename((dir / "new").c_str(), (dir / "old").c_str()); }, &name), 183);
    EXPECT_EQ(name, CString((dir / "new").c_str()));
    EXPECT_EQ(ReadWhole(dir / "old"), "precious");
    EXPECT_EQ(ReadWhole(dir / "new"), "fresh");

    // A missing source gives code 2, a missing target folder gives 3, and a free target gives 0
    // with the file moved.
    EXPECT_EQ(OsErrorOf([&] { CFile::Rename((dir / "none").c_str(), (dir / "x").c_str()); }), 2);
    EXPECT_EQ(OsErrorOf([&] { CFile::Rename((dir / "new").c_str(), (dir / "no/x").c_str()); }), 3);
    EXPECT_EQ(OsErrorOf([&] { CFile::Rename((dir / "new").c_str(), (dir / "final").c_str()); }), 0);
    EXPECT_EQ(ReadWhole(dir / "final"), "fresh");
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));

    EXPECT_EQ(OsErrorOf([&] { CFile::Remove((dir / "final").c_str()); }), 0);
    // Removing a file that is already gone throws with code 2.
    EXPECT_EQ(OsErrorOf([&] { CFile::Remove((dir / "final").c_str()); }), 2);
}

// "folder/PPPXXXX.tmp" with four upper-case hex digits.
bool IsTempName(const std::string& path, const std::string& folder, const std::string& prefix)
{
    std::string head = folder + "/" + prefix;
    // The path must be head, then exactly four characters, then ".tmp", so its length is the
    // head's plus 8.
    if (path.size() != head.size() + 8 || path.compare(0, head.size(), head) != 0 || path.substr(head.size() + 4) != ".tmp")
        return false;
    // Each of the four characters must be a decimal digit or A-F; lower-case hex fails.
    for (size_t i = head.size(); i < head.size() + 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(path[i])) && (path[i] < 'A' || path[i] > 'F'))
            return false;
    return true;
}

TEST(GetTempFileNameA, CreatesNewEmptyFilesWithDistinctNames)
{
    TempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char out[MAX_PATH];
        // With 0 as the number, the call picks one itself, creates the file empty and returns the
        // number, whose four upper-case hex digits appear in the name.
        UINT n = GetTempFileNameA(dir.Path().c_str(), "mt", 0, out);
        ASSERT_NE(n, 0u);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", n);
        EXPECT_TRUE(IsTempName(out, dir.Path(), "mt")) << out;
        EXPECT_NE(std::string(out).find(digits), std::string::npos);
        EXPECT_EQ(std::filesystem::file_size(out), 0u);
        names.insert(out);
    }
    EXPECT_EQ(names.size(), 300u);

    char out[MAX_PATH];
    // A trailing slash on the folder does not produce a doubled separator.
    ASSERT_NE(GetTempFileNameA((dir.Path() + "/").c_str(), "w", 0, out), 0u);
    EXPECT_TRUE(IsTempName(out, dir.Path(), "w")) << out;
    // Only the first three characters of the prefix are used.
    ASSERT_NE(GetTempFileNameA(dir.Path().c_str(), "prefix", 0, out), 0u);
    EXPECT_TRUE(IsTempName(out, dir.Path(), "pre")) << out;

    // A given number only forms the name.
    EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "mt", 0x1ABC, out), 0x1ABCu);
    EXPECT_EQ(std::string(out), dir.Path() + "/mt1ABC.tmp");
}

TEST(GetTempFileNameA, NeverTakesAnExistingFileAndFailsWhenAllNumbersAreTaken)
{
    TempDir dir;
    // Every number from 1 to 0xFFFF except these three is taken by a one-byte file, so the three
    // calls must return exactly these.
    const std::set<unsigned> free{0x0001, 0x8000, 0xFFFF};
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        if (free.count(n))
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "mt%04X.tmp", n);
        WriteWhole(dir / name, "k");
    }
    std::set<unsigned> got;
    for (int i = 0; i < 3; ++i) {
        char out[MAX_PATH];
        UINT n = GetTempFileNameA(dir.Path().c_str(), "mt", 0, out);
        ASSERT_NE(n, 0u);
        got.insert(n);
    }
    EXPECT_EQ(got, free);
    char out[MAX_PATH];
    // Once every number is taken the call fails with ERROR_FILE_EXISTS.
    EXPECT_EQ(GetTempFileNameA(dir.Path().c_str(), "mt", 0, out), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    // Only the pre-made files hold one byte; the three created files are empty, hence 0xFFFF - 3.
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        kept += entry.file_size() == 1;
    EXPECT_EQ(kept, 0xFFFFu - 3); // not one existing file was truncated
}

TEST(GetTempFileNameA, MissingFolderFailsWithPathNotFound)
{
    TempDir dir;
    char out[MAX_PATH] = "untouched";
    EXPECT_EQ(GetTempFileNameA((dir / "absent").c_str(), "mt", 0, out), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // On failure the output buffer is left untouched.
    EXPECT_STREQ(out, "untouched");
    std::string longFolder(MAX_PATH, 'd');
    // A folder name of MAX_PATH characters fails with ERROR_FILENAME_EXCED_RANGE.
    EXPECT_EQ(GetTempFileNameA(longFolder.c_str(), "mt", 0, out), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
}

TEST(FileSystem, CallsReportWindowsCodes)
{
    TempDir dir;
    WriteWhole(dir / "file", "1");
    WriteWhole(dir / "other", "2");
    EXPECT_EQ(GetFileAttributesA(dir.Path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // A plain file reports FILE_ATTRIBUTE_NORMAL; after write permission is removed, the other
    // file reports FILE_ATTRIBUTE_READONLY.
    EXPECT_EQ(GetFileAttributesA((dir / "file").c_str()), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::permissions(dir / "other", std::filesystem::perms::owner_read);
    EXPECT_EQ(GetFileAttributesA((dir / "other").c_str()), FILE_ATTRIBUTE_READONLY);

    struct Call {
        const char* what;
        std::function<BOOL()> call;
        DWORD code;
    } calls[] = {
        {"attributes of a missing file", [&] { return GetFileAttributesA((dir / "x").c_str()) != INVALID_FILE_ATTRIBUTES; }, 2},
        {"attributes below a missing folder", [&] { return GetFileAttributesA((dir / "x/y").c_str()) != INVALID_FILE_ATTRIBUTES; }, 3},
        {"move onto an existing file", [&] { return MoveFileA((dir / "file").c_str(), (dir / "other").c_str()); }, 183},
        {"move of a missing file", [&] { return MoveFileA((dir / "x").c_str(), (dir / "y").c_str()); }, 2},
        {"delete a missing file", [&] { return DeleteFileA((dir / "x").c_str()); }, 2},
        {"delete a folder", [&] { return DeleteFileA(dir.Path().c_str()); }, 5},
        {"create an existing folder", [&] { return CreateDirectoryA(dir.Path().c_str(), nullptr); }, 183},
        {"create below a missing folder", [&] { return CreateDirectoryA((dir / "a/b").c_str(), nullptr); }, 3},
    };
    for (const auto& c : calls) {
        // Clearing the code first means each expected code must come from the call itself, not
        // from an earlier one.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;
    }
    // The failed move left the existing target's content unchanged.
    EXPECT_EQ(ReadWhole(dir / "other"), "2");

    EXPECT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
    EXPECT_TRUE(MoveFileA((dir / "file").c_str(), (dir / "sub/file").c_str()));
    // A folder that still holds a file cannot be removed; once the file is deleted, it can.
    EXPECT_FALSE(RemoveDirectoryA((dir / "sub").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(DeleteFileA((dir / "sub/file").c_str()));
    EXPECT_TRUE(RemoveDirectoryA((dir / "sub").c_str()));
}

} // namespace
