// The turn number zelp reads from a report the plug-in hands over (a file from the server):
// every line on its own, and the whole file. No turn may exceed the largest one allowed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "host/ReportTurn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : fuzz::Lines(bytes))
        if (const auto turn = ReportTurn::InLine(line); turn && *turn > ReportTurn::Largest)
            fuzz::Fail("a turn above the largest", line);

    fuzz::ScratchDir dir;
    const std::string path = dir / "Galaxy_001.rep";
    fuzz::WriteFile(path, bytes);
    if (const auto turn = ReportTurn::InFile(path); turn && *turn > ReportTurn::Largest)
        fuzz::Fail("a turn above the largest in the file");
    return 0;
}
