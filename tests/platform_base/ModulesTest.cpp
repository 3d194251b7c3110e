/*
 * Checks the Windows-style module layer on Linux by loading a small fixture library built beside
 * the test program. Each test compares what LoadLibraryA, GetProcAddress,
 * GetModuleHandleFromAddress, GetModuleFileNameA and FreeLibrary report against the program's own
 * folder, which is read from /proc/self/exe. ProgramFolder and ModuleName turn paths and handles
 * into strings, so files can be compared by full path. A handle from LoadLibraryA is freed once,
 * while a handle found from an address must refuse FreeLibrary.
 */
#include "platform/Modules.h"

#include "platform/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// readlink does not terminate what it reads from /proc/self/exe, so n bounds the string. A failed
// read (n == -1) gives an empty string, and cutting at the last slash turns "/b/tests/prog" into
// "/b/tests".
std::string ProgramFolder()
{
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string s(path, n > 0 ? size_t(n) : 0);
    return s.substr(0, s.rfind('/'));
}

// Builds the string from the count the call returns, so a failed lookup (0) yields an empty name.
std::string ModuleName(HMODULE module)
{
    char buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    return std::string(buffer, n);
}

const std::string kFixture = "libplatform_base_fixture.so";

// Built beside this test program; "X.dll" names map to "libx.so" found beside the caller.
TEST(Modules, LoadsByWindowsNameAndFindsPresentButNotAbsentSymbols)
{
    // Three spellings of one library: a bare Windows name in mixed case with ".DLL", the real file
    // by full path, and the full path with a Windows suffix. Each must resolve to the same file
    // name checked at the end of the loop, and each load is freed before the next spelling is
    // tried.
    for (const std::string& name : {std::string("Platform_Base_Fixture.DLL"), ProgramFolder() + "/" + kFixture,
                                   ProgramFolder() + "/platform_base_fixture.dll"}) {
        SetLastError(0);
        HMODULE module = LoadLibraryA(name.c_str());
        ASSERT_NE(module, nullptr) << name;

        auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "FixtureAdd"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(2, 3), 5);
        auto* data = reinterpret_cast<int*>(GetProcAddress(module, "fixtureData"));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(*data, 42);

        // HiddenHelper is static in the fixture, so the lookup must fail. The last error is
        // cleared first, so the ERROR_PROC_NOT_FOUND seen is the one this lookup set.
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, "HiddenHelper"), nullptr); // not exported
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
        EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr); // a dependency's export is not its own

        EXPECT_EQ(ModuleName(module), ProgramFolder() + "/" + kFixture);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(Modules, MissingLibraryFailsWithModNotFound)
{
    SetLastError(0);
    // Three ways to miss: an unknown Windows name, an absolute path in a folder that does not
    // exist, and an empty name. Both the first and the last must set ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibraryA("no_such_library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("/nonexistent/folder/libx.so"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, AnAddressInsideALibraryLeadsToItsFile)
{
    HMODULE loaded = LoadLibraryA("platform_base_fixture.dll");
    ASSERT_NE(loaded, nullptr);
    auto inside = reinterpret_cast<const void* (*)()>(GetProcAddress(loaded, "FixtureAddressInside"));
    ASSERT_NE(inside, nullptr);

    // inside() returns the address of the fixture's static HiddenHelper, so the handle must be
    // found from the code's position alone.
    HMODULE found = GetModuleHandleFromAddress(inside());
    EXPECT_EQ(found, loaded); // the same handle, from an address of a function it does not export
    EXPECT_EQ(ModuleName(found), ProgramFolder() + "/" + kFixture);
    EXPECT_NE(GetProcAddress(found, "FixtureAdd"), nullptr);

    // The layer's own library, found through one of its functions.
    HMODULE layer = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&GetModuleFileNameA));
    // GetModuleFileNameA lives in the layer's own library, so its address maps to libplatform.so
    // beside the program.
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(ModuleName(layer), ProgramFolder() + "/libplatform.so");
    // The borrowed handle is not freed: the layer stays loaded and usable.
    EXPECT_FALSE(FreeLibrary(layer));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // The program itself: by null and by an address in it.
    std::string program = ModuleName(nullptr);
    EXPECT_EQ(program.substr(0, program.rfind('/')), ProgramFolder());
    // A static variable lies in the program's own data, unlike a stack local, so its address falls
    // inside the executable.
    static int inProgram = 0;
    EXPECT_EQ(ModuleName(GetModuleHandleFromAddress(&inProgram)), program);

    EXPECT_TRUE(FreeLibrary(loaded));
    EXPECT_FALSE(FreeLibrary(loaded)); // its one reference is gone
    // A null address belongs to no module.
    EXPECT_EQ(GetModuleHandleFromAddress(nullptr), nullptr);
}

TEST(Modules, GetModuleFileNameTruncatesLikeWindows)
{
    std::string full = ModuleName(nullptr);
    ASSERT_GT(full.size(), 5u);
    // Six bytes are filled with 'X' so that an unterminated or overlong write would show; the path
    // must be longer than five characters for the cut to happen.
    char small[6];
    std::memset(small, 'X', sizeof small);
    SetLastError(0);
    // A cut copy returns the buffer size itself (6 here), writes five characters and a terminating
    // zero, and sets ERROR_INSUFFICIENT_BUFFER. A zero-size buffer returns 0 with the same error.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), DWORD(sizeof small));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), full.substr(0, 5)); // cut and still terminated
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    char exact[MAX_PATH * 4];
    // With exactly length plus one bytes the name fits, and the return counts characters without
    // the terminator, e.g. 20 for a 20-character path in a 21-byte buffer.
    EXPECT_EQ(GetModuleFileNameA(nullptr, exact, DWORD(full.size() + 1)), DWORD(full.size()));
    EXPECT_EQ(exact, full);

    int local = 0;
    // The address of a stack variable is no module handle, so the lookup returns 0 and sets
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&local), exact, sizeof exact), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

} // namespace
