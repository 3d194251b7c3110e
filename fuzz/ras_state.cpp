// The remote-access library's state file, read through RasStateFile as the library reads it. A
// file that reads is rewritten by the library's next Update, so what Format makes of it must read
// back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "ras/RasState.h"
#include "ras/RasStateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchDir dir;
    const std::string path = dir / "rasstate";
    fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});

    RasState state;
    std::string error;
    if (RasStateFile(path).Read(state, &error) != 0)
        return 0;
    const std::string text = state.Format();
    RasState again;
    if (!again.Parse(text, &error))
        fuzz::Fail("a formatted state does not read back", error + "\n" + text);
    if (again.Format() != text)
        fuzz::Fail("a formatted state reads back as another state", text);
    return 0;
}
