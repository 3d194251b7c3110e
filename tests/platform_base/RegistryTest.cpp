/*
 * Exercises the file-backed registry: each test points POSTRIDER_REGISTRY_DIR at its own folder,
 * where a root key lives in a text file named after the root, next to a lock file. The fixture's
 * helpers wrap creating, setting and querying. The tests check that values keep their type and
 * bytes across a reload, that names ignore case but keep it, and that handles obey deletion and
 * access rights. They also check that writes replace the file atomically and merge across threads
 * and processes, and that a damaged file keeps its readable entries and is set aside on the first
 * write.
 */
#include "platform/Registry.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test gets its own registry folder.
class Registry : public ::testing::Test {
protected:
    // Set with overwrite before any registry call, so every root file of the test lands in this
    // test's folder. The reload test shows that later calls follow a change of the variable.
    void SetUp() override { ::setenv("POSTRIDER_REGISTRY_DIR", m_dir.Path().c_str(), 1); }
    // Unset after each test, so nothing run afterwards resolves the registry into this test's
    // folder.
    void TearDown() override { ::unsetenv("POSTRIDER_REGISTRY_DIR"); }

    std::string File() const { return m_dir / "HKEY_CURRENT_USER.txt"; }
    // Sorted file names of the test folder, so comparisons with an expected list do not depend on
    // directory order. Used to show that no temporary or extra file stays behind.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Opens or creates path under parent with full access. It uses EXPECT rather than ASSERT
    // because gtest's fatal assertions work only in void functions, so a failure prints the path
    // and the function returns a null handle.
    static HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    // Stores exactly the string's bytes with no terminator added, so a REG_SZ of "Entry" is five
    // bytes long.
    static LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes)
    {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    }
    // Stores the four bytes of value as they lie in memory.
    static LONG SetDword(HKEY key, const char* name, DWORD value)
    {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // Asks for type and size first, then reads exactly that many bytes.
    static LONG Get(HKEY key, const char* name, DWORD& type, std::string& bytes)
    {
        // The first query passes null data to learn the size. If it fails, its code is returned
        // and bytes is left unchanged; the second call passes size in and out.
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        bytes.assign(size, '\0');
        return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    }

    TempDir m_dir;
};

// Four raw bytes of v in memory order, matching what SetDword stores and what a REG_DWORD query
// returns.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(Registry, ValuesKeepTheirTypeAndExactSize)
{
    DWORD disposition = 0;
    // The first creation reports REG_CREATED_NEW_KEY; opening the same path again after closing
    // reports REG_OPENED_EXISTING_KEY.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Test\\SK", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    key = Create(HKEY_CURRENT_USER, "Software\\Test\\SK", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Each case covers a size or type edge: a lone zero byte, a string with and without its
    // terminating zero, an empty string, and text stored as binary. Each must read back with the
    // same type and length.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Param", REG_DWORD, Dword(5)},
        {"Connection", REG_BINARY, std::string(1, '\0')},
        {"RASEntryName", REG_SZ, "Entry"},          // no terminating zero
        {"Empty", REG_SZ, ""},
        {"WithZero", REG_SZ, std::string("ab\0", 3)}, // a terminating zero, also kept
        {"P1", REG_BINARY, "proxy.host"},
        {"ServersPort", REG_BINARY, Dword(3666)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(Set(key, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
    for (const auto& c : cases) {
        // 99 is a marker, so a type left unwritten would fail the check.
        DWORD type = 99;
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        // The buffer holds 32 bytes filled with 'X', and its size is passed in. The returned size
        // must equal the value's own length, and the byte just past it must still be 'X'; for
        // "Empty", size 0 leaves buffer[0] as 'X'.
        BYTE buffer[32];
        std::memset(buffer, 'X', sizeof buffer);
        size = sizeof buffer;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.bytes) << c.name;
        EXPECT_EQ(buffer[size], 'X') << c.name; // nothing written beyond the value
    }

    // Two bytes for the five-byte "Entry" give ERROR_MORE_DATA. The call sets size to the needed
    // 5, still reports the type, and leaves the buffer as it was.
    BYTE small[2] = {'s', 's'};
    DWORD size = sizeof small;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "RASEntryName", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(small[0], 's');
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Data without a size pointer is refused with ERROR_INVALID_PARAMETER. Setting four bytes from
    // a null pointer is refused with ERROR_NOACCESS.
    EXPECT_EQ(RegQueryValueExA(key, "Param", nullptr, &type, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);

    // After a value is deleted, a second delete and any later query find nothing.
    EXPECT_EQ(RegDeleteValueA(key, "P1"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "P1"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "P1", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, ContentSurvivesAReloadByteForByte)
{
    std::string all;
    // all holds each byte value from 0 to 255 once, so every byte must pass through the text file
    // and back.
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    // These cases stress the file format. They include a name with quotes, a backslash and a
    // newline, an empty name, a two-byte REG_DWORD kept at its own length, and a multi-string with
    // inner zeros. They also include an empty REG_NONE and a name starting with a high byte,
    // paired with a type number outside the named constants.
    struct Case {
        std::string name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"plain", REG_DWORD, Dword(0xDEADBEEF)},
        {"all bytes", REG_BINARY, all},
        {"text \"quoted\" \\ back\nslash", REG_SZ, "line\r\n\tCP1251 \xC0\xE1\xE2 \"q\" \\"},
        {"", REG_SZ, "default value"},
        {"short dword", REG_DWORD, std::string("\x01\x02", 2)},
        {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"none", REG_NONE, ""},
        {std::string("\xFF name"), 0x12345u, "x"},
    };
    // The key path has brackets, a percent sign, spaces, and control and high bytes, all of which
    // must survive being written as a key line.
    HKEY key = Create(HKEY_CURRENT_USER, "Odd [Key] %20\\Sub Key\\\x01\xE9");
    for (const auto& c : cases)
        ASSERT_EQ(Set(key, c.name.c_str(), c.type, c.bytes), ERROR_SUCCESS) << c.name;
    RegCloseKey(key);

    // The file must hold the simple value as a readable dword line in lowercase hex. Every byte of
    // the file must be printable ASCII or a newline, so every odd byte above is escaped in the
    // text.
    std::string text = ReadWhole(File());
    EXPECT_NE(text.find("\"plain\"=dword:deadbeef\n"), std::string::npos) << text;
    for (unsigned char c : text) // readable: pure ASCII text
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

    // Point the registry elsewhere and back: the content comes from the file again.
    TempDir elsewhere;
    ::setenv("POSTRIDER_REGISTRY_DIR", elsewhere.Path().c_str(), 1);
    HKEY none = nullptr;
    // In the empty folder the key is not found, so nothing is served from what the other folder
    // held, and the failed open leaves the handle null.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Odd [Key] %20", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    ::setenv("POSTRIDER_REGISTRY_DIR", m_dir.Path().c_str(), 1);

    // Back in the test's folder, the deep key and every case read back with the same type and
    // bytes.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Odd [Key] %20\\Sub Key\\\x01\xE9", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(Get(key, c.name.c_str(), type, bytes), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    RegCloseKey(key);
    // Only the root's text file and its lock file remain; no temporary copy is left.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.txt"}));
}

// An escaped separator in a key name (found by fuzzing) is a damaged line, never a key whose name
// splits into an empty one when the file is written back.
TEST_F(Registry, AnEscapedSeparatorInAKeyNameDoesNotSplitTheKey)
{
    // A key line whose middle component ends in an escaped backslash, followed by a value.
    WriteWhole(File(), "[Software\\Games%5C\\Postrider]\n\"Count\"=dword:00000001\n");
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Other");   // a write: the file is formatted anew
    RegCloseKey(key);
    const std::string text = ReadWhole(File());
    // A doubled backslash in the written file would mean an empty component between separators, so
    // none may appear.
    EXPECT_EQ(text.find("\\\\"), std::string::npos) << text;
    HKEY split = nullptr;
    // The damaged line must not have become a key at the path the escaped separator would split
    // into.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Games\\Postrider", 0, KEY_READ, &split), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesIgnoreCaseButKeepIt)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\MixedCase");
    HKEY same = nullptr;
    // Opening in another case reaches the same key, and each handle can write.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\mixedcase", 0, KEY_ALL_ACCESS, &same), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Name", 1), ERROR_SUCCESS);
    // "NAME" set through the second handle replaces "Name" rather than adding a value. Reading
    // "name" gives 2, and enumeration lists one value, still spelled as first set.
    ASSERT_EQ(SetDword(same, "NAME", 2), ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    ASSERT_EQ(Get(key, "name", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, Dword(2));
    char name[32];
    DWORD len = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Name");
    len = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    HKEY child = Create(same, "child"); // a new name under a key reached in another case
    RegCloseKey(child);
    len = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Software");
    // The stored path keeps the spelling of the existing keys, not the one used to reach them.
    EXPECT_NE(ReadWhole(File()).find("[Software\\MixedCase\\child]"), std::string::npos);
    RegCloseKey(key);
    RegCloseKey(same);
}

TEST_F(Registry, EnumeratesKeysAndValues)
{
    HKEY a = Create(HKEY_CURRENT_USER, "A");
    // Subkeys are created in the order c, B, b2, plus one key a level deeper under B.
    for (const char* sub : {"c", "B", "b2"})
        RegCloseKey(Create(a, sub));
    RegCloseKey(Create(a, "B\\deeper")); // not a direct subkey of A

    std::vector<std::string> names;
    // Enumerates until ERROR_NO_MORE_ITEMS. The class and time arguments are preset with junk
    // ("junk", length 7, 0xAB bytes), so each check shows they were written: the class comes back
    // empty with length 0, and the last time byte is zero.
    for (DWORD i = 0;; ++i) {
        char name[16];
        DWORD len = sizeof name;
        DWORD classLen = 7;
        char cls[8] = "junk";
        unsigned char stamp[8];
        std::memset(stamp, 0xAB, sizeof stamp);
        LONG rc = RegEnumKeyExA(a, i, name, &len, nullptr, cls, &classLen, stamp);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(len, std::strlen(name));
        EXPECT_EQ(classLen, 0u);
        EXPECT_STREQ(cls, "");
        EXPECT_EQ(stamp[7], 0);
        names.push_back(name);
    }
    // Keys come back sorted by name, not in creation order, and the deeper key is left out as it
    // is not a direct subkey.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "b2", "c"}));
    char tiny[2];
    DWORD len = sizeof tiny;
    // "b2" with its terminator needs three characters, so a two-character buffer gives
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyExA(a, 1, tiny, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    ASSERT_EQ(Set(a, "second", REG_SZ, "2"), ERROR_SUCCESS);
    ASSERT_EQ(Set(a, "first", REG_BINARY, "1111"), ERROR_SUCCESS);
    char name[16];
    BYTE data[2];
    DWORD type = 0, dataLen = sizeof data;
    len = sizeof name;
    // Index 1 is "first", four bytes against a two-byte buffer, which gives ERROR_MORE_DATA with
    // dataLen set to 4.
    EXPECT_EQ(RegEnumValueA(a, 1, name, &len, nullptr, &type, data, &dataLen), ERROR_MORE_DATA);
    EXPECT_EQ(dataLen, 4u);
    dataLen = sizeof data;
    len = sizeof name;
    ASSERT_EQ(RegEnumValueA(a, 0, name, &len, nullptr, &type, data, &dataLen), ERROR_SUCCESS);
    EXPECT_STREQ(name, "second"); // order of first setting
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(dataLen, 1u);
    RegCloseKey(a);
}

TEST_F(Registry, KeyDeletionAndStaleHandles)
{
    HKEY gone = Create(HKEY_CURRENT_USER, "Gone");
    // Creating "Parent\Child" makes both levels in one call.
    HKEY parent = Create(HKEY_CURRENT_USER, "Parent\\Child");
    RegCloseKey(parent);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Gone"), ERROR_SUCCESS);
    // A handle still open on a deleted key refuses sets, queries and creating below it with
    // ERROR_KEY_DELETED, yet it closes once with success. After closing, the handle is unknown and
    // any use gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(SetDword(gone, "v", 1), ERROR_KEY_DELETED);
    DWORD type, size;
    EXPECT_EQ(RegQueryValueExA(gone, "v", nullptr, &type, nullptr, &size), ERROR_KEY_DELETED);
    HKEY below = nullptr;
    EXPECT_EQ(RegCreateKeyExA(gone, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(gone), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(gone), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(gone, "v", 1), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Parent"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Gone"), ERROR_FILE_NOT_FOUND);
    // An empty subkey names the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    // Deleting the child first and then the parent succeeds.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Parent\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Parent"), ERROR_SUCCESS);

    // The handle is preset to a non-null value, so the check shows that a failed open writes null
    // into it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Parent", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // An empty component between two backslashes and a leading backslash are both bad path names.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\a", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST_F(Registry, AccessRightsOfTheHandleAreChecked)
{
    RegCloseKey(Create(HKEY_CURRENT_USER, "Locked"));
    HKEY reader = nullptr;
    // Rights come from the access asked for at open. KEY_READ refuses setting values, deleting
    // values and creating subkeys with ERROR_ACCESS_DENIED; KEY_WRITE allows setting but refuses
    // reading.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Locked", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(reader, "v", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(reader, "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Locked", 0, KEY_WRITE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(writer, "v", 1), ERROR_SUCCESS);
    DWORD type, size;
    EXPECT_EQ(RegQueryValueExA(writer, "v", nullptr, &type, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
}

TEST_F(Registry, RootsLiveInSeparateFilesWithPrivatePermissions)
{
    // A key under HKEY_LOCAL_MACHINE is not seen under HKEY_CURRENT_USER and is written to that
    // root's own file.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "System\\Modem"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "System", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(ReadWhole(m_dir / "HKEY_LOCAL_MACHINE.txt").find("[System\\Modem]"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat((m_dir / "HKEY_LOCAL_MACHINE.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // it may hold passwords
}

TEST_F(Registry, WritesReplaceTheFileAtomicallyAndSkipUnchangedValues)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Atomic");
    // After twenty separate writes only the text file and the lock file exist, so no temporary
    // file survives a write.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SetDword(key, ("v" + std::to_string(i)).c_str(), DWORD(i)), ERROR_SUCCESS);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.txt"}));

    // The inode number tells whether the file was replaced: the same inode means untouched, and a
    // new one means another file took its name.
    struct stat before, after;
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    ASSERT_EQ(SetDword(key, "v3", 3), ERROR_SUCCESS); // same type and bytes: no rewrite
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(SetDword(key, "v3", 4), ERROR_SUCCESS);
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed over the old one
    RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesWritingTheSameFileKeepBothWrites)
{
    RegCloseKey(Create(HKEY_CURRENT_USER, "Shared"));
    // Parent and child each write 25 values, named after themselves, into the same key at the same
    // time.
    const int n = 25;
    // Returns the number of failed writes, or 100 if the key cannot be opened. Both stay below
    // 256, so they fit in an exit status.
    auto writeMany = [&](const char* who) {
        int failures = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return 100;
        for (int i = 0; i < n; ++i) {
            std::string name = std::string(who) + "." + std::to_string(i);
            failures += Set(key, name.c_str(), REG_SZ, name) != ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return failures;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running exit handlers or static destructors and passes the
    // failure count as its exit status.
    if (child == 0)
        ::_exit(writeMany("child"));
    EXPECT_EQ(writeMany("parent"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    // All 50 values must be present, so neither process wrote back a file that lacked the other's
    // latest values.
    for (const char* who : {"parent", "child"}) {
        for (int i = 0; i < n; ++i) {
            std::string name = std::string(who) + "." + std::to_string(i);
            DWORD type;
            std::string bytes;
            EXPECT_EQ(Get(key, name.c_str(), type, bytes), ERROR_SUCCESS) << name;
            EXPECT_EQ(bytes, name);
        }
    }
    RegCloseKey(key);
}

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each create their own key Threads\T<t> and write ten DWORDs numbered t *
        // 100 + i, e.g. 203 for thread 2, value 3.
        threads.emplace_back([t] {
            HKEY key = Create(HKEY_CURRENT_USER, ("Threads\\T" + std::to_string(t)).c_str());
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(SetDword(key, ("v" + std::to_string(i)).c_str(), DWORD(t * 100 + i)), ERROR_SUCCESS);
            RegCloseKey(key);
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        HKEY key = nullptr;
        // The keys are reopened in lower case, which also relies on names ignoring case.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("threads\\t" + std::to_string(t)).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        for (int i = 0; i < 10; ++i) {
            DWORD type;
            std::string bytes;
            EXPECT_EQ(Get(key, ("v" + std::to_string(i)).c_str(), type, bytes), ERROR_SUCCESS);
            EXPECT_EQ(bytes, Dword(DWORD(t * 100 + i)));
        }
        RegCloseKey(key);
    }
}

// Full paths of the files in folder whose name contains ".damaged-", which are the copies set
// aside from a damaged root file.
std::vector<std::string> Damaged(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".damaged-") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

TEST_F(Registry, ACutFileKeepsWhatItHoldsAndIsKeptAsideBeforeTheFirstWrite)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Cut");
    ASSERT_EQ(Set(key, "early", REG_SZ, "survives"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "late", REG_BINARY, "0123456789"), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string text = ReadWhole(File());
    size_t late = text.find("\"late\"=hex:");
    ASSERT_NE(late, std::string::npos);
    // The cut falls 20 characters after the start of the "late" line, inside its hex data, so the
    // file ends mid-line.
    std::string cut = text.substr(0, late + 20); // in the middle of the line
    WriteWhole(File(), cut);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Cut", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    // The value before the cut reads as before, and the cut value is dropped whole.
    EXPECT_EQ(Get(key, "early", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "survives");
    EXPECT_EQ(Get(key, "late", type, bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Damaged(m_dir.Path()).empty()); // reading alone changes nothing

    // The first write sets the damaged file aside as one copy holding exactly the cut text.
    ASSERT_EQ(Set(key, "new", REG_SZ, "value"), ERROR_SUCCESS);
    auto kept = Damaged(m_dir.Path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadWhole(kept[0]), cut);
    ASSERT_EQ(Set(key, "newer", REG_SZ, "value"), ERROR_SUCCESS);
    EXPECT_EQ(Damaged(m_dir.Path()).size(), 1u); // the rewritten file is clean
    // Entries read from the cut file remain after the rewrite.
    EXPECT_EQ(Get(key, "early", type, bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Setting a damaged file aside is said once, naming the file and the copy; reading alone and
// later writes over the clean file say nothing.
TEST_F(Registry, ADamagedFileSetAsideIsToldOnceOnStandardError)
{
    // The "w" line holds characters that are not hex digits, so the file does not read cleanly.
    WriteWhole(File(), "[Told]\n\"v\"=dword:00000001\n\"w\"=hex:zz\n");
    HKEY key = nullptr;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Told", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Opening reads the damaged file without printing anything.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    // Of the two writes, the first sets the file aside and tells, and the second writes over the
    // clean file silently, so the captured text is one line.
    ASSERT_EQ(SetDword(key, "a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "b", 2), ERROR_SUCCESS);
    const std::string told = ::testing::internal::GetCapturedStderr();
    RegCloseKey(key);
    const auto kept = Damaged(m_dir.Path());
    ASSERT_EQ(kept.size(), 1u);
    // The line starts with the program's short name, a GNU global, and names both the root file
    // and the kept copy.
    EXPECT_EQ(told, std::string(program_invocation_short_name) + ": warning: the registry file " + File() +
                        " did not read cleanly; its damaged original is kept as " + kept[0] + "\n");
}

TEST_F(Registry, AGarbageFileNeverCrashesAndKeepsItsReadableEntries)
{
    // A fixed seed makes the 20000 random bytes the same on every run.
    std::mt19937 random(12345);
    std::string garbage;
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(char(random() & 0xFF));
    // After the noise come a good key with one readable and one broken value, and a broken key
    // line with its value. Then come a value that is under no readable key, a good subkey with a
    // quoted string value, and trailing zero bytes with stray brackets and quotes.
    garbage += "\n[Good]\n\"v\"=dword:00000001\n\"w\"=hex:zz\n";
    garbage += "[Bad%zz]\n\"lost\"=dword:00000002\n"; // a broken key line takes its values with it
    garbage += "\"orphan\"=dword:00000003\n[Good\\Sub]\n\"s\"=sz:\"ok\"\n";
    garbage += std::string("\0\0\0[\n]\"\n", 9);
    WriteWhole(File(), garbage);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    EXPECT_EQ(Get(key, "v", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, Dword(1));
    EXPECT_EQ(Get(key, "w", type, bytes), ERROR_FILE_NOT_FOUND);
    // "orphan" follows the broken key line, so it does not attach to "Good" either.
    EXPECT_EQ(Get(key, "orphan", type, bytes), ERROR_FILE_NOT_FOUND);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(Get(sub, "s", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "ok");
    RegCloseKey(sub);

    // The first write keeps the whole garbage file, byte for byte, as the one damaged copy, and
    // the readable entries carry over into the new file.
    ASSERT_EQ(SetDword(key, "added", 7), ERROR_SUCCESS);
    auto kept = Damaged(m_dir.Path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadWhole(kept[0]), garbage);
    EXPECT_EQ(Get(key, "v", type, bytes), ERROR_SUCCESS);
    RegCloseKey(key);

    // An empty or missing file is simply an empty root.
    WriteWhole(File(), "");
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Good", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    std::filesystem::remove(File());
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Good", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

} // namespace
