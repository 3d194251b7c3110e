// The web check's list page, fed line by line as it is read: its rows, their three cells, the
// item keys, and the descriptions that name letters and listings. Every name made from them must
// stay inside its folder, and a row never held longer than the reader's bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "plugin/profile/CHandledItem.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/ReportNames.h"
#include "plugin/web/ListPageReader.h"
#include "plugin/web/WebDescription.h"

namespace {

const CString Folder = "/reports";
const CString Game = "Galaxy_North";

void MustStayInFolder(const CString& name)
{
    if (name.IsEmpty())
        return;
    const std::string text = name.Str();
    if (text.rfind("/reports/", 0) != 0 || text.find('/', Folder.GetLength() + 1) != std::string::npos ||
        text.find('\0') != std::string::npos)
        fuzz::Fail("a file name leaves its folder", text);
}

void File(const CHandledItem& item)
{
    ItemRow::Key(item.name);
    DWORD turn = 0;
    DWORD sequence = 0;
    CString sender;
    if (WebDescription::ReadLetter(item.name, turn, sequence, sender))
        for (char kind : {'p', 'b', 'h'})
            MustStayInFolder(ReportNames::WebLetter(kind, Folder, Game, sender, turn, sequence));
    if (WebDescription::ReadListing(item.name, turn, sequence))
        MustStayInFolder(ReportNames::WebListing(Folder, Game, turn, sequence));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ListPageReader page;
    for (std::string_view line : fuzz::Lines({reinterpret_cast<const char*>(data), size})) {
        for (const CString& row : page.Add(CString(line))) {
            CHandledItem item;
            if (ItemRow::Parse(row, item))
                File(item);
        }
        if (page.HeldBytes() > ListPageReader::MaxRowLength + line.size())
            fuzz::Fail("the page reader holds more than its bound");
    }
    return 0;
}
