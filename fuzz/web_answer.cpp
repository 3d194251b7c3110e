// The answer page of an order sent over the web interface, fed line by line as it is read: only
// the first <h1> heading decides, and an undecided page must not be taken for an acceptance.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "plugin/web/AnswerHeading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AnswerHeading answer;
    bool decided = false;
    bool ok = false;
    for (std::string_view line : fuzz::Lines({reinterpret_cast<const char*>(data), size})) {
        answer.Add(CString(line));
        if (decided && (answer.IsOk() != ok || !answer.Decided()))
            fuzz::Fail("a decided answer changed");
        decided = answer.Decided();
        ok = answer.IsOk();
        if (ok && !decided)
            fuzz::Fail("an acceptance before the heading was closed");
    }
    return 0;
}
