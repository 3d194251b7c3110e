// Retrieved mail messages as the decoder gets them from the fetch step: a letter's headers, code
// page and subject (ParseMessage), a report's uuencoded or plain body and its section line
// (DecodeAttachment), and the joining of sections (JoinSections, with a host that gives every
// joined report a number). The input holds up to four messages, cut at "\n--next--\n", so a set
// of sections can arrive whole. No file the decoder names may lie outside the reports folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "platform/CMutex.h"
#include "plugin/HostNotifier.h"
#include "plugin/mail/CMessageDecoder.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/plugin/TestHost.h"

namespace {

// The host window lives on libFuzzer's thread, which runs every input: the decoder's queries
// reach its window procedure directly.
struct Host {
    Host() : notifier(configLock, configGame)
    {
        window.ReportTurnAnswer = 7;
        notifier.SetHost(window.Window(), TestHost::Message);
    }
    TestHost window;
    CMutex configLock;
    CString configGame;
    HostNotifier notifier;
};

void MustStayInFolder(const CString& path, const std::string& folder)
{
    const std::string text = path.Str();
    if (text.rfind(folder + "/", 0) != 0 || text.find('/', folder.size() + 1) != std::string::npos)
        fuzz::Fail("a decoded file outside the reports folder", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    host.window.Clear();
    fuzz::ScratchDir reports;
    CGameProfile profile;
    profile.Reports = reports.Path().c_str();
    profile.Letters = reports.Path().c_str();
    profile.Game = "Galaxy/North";
    profile.GameFileName = "Galaxy_North";
    CMessageDecoder decoder(profile, host.notifier);

    const std::vector<std::string_view> messages =
        fuzz::Split({reinterpret_cast<const char*>(data), size}, "\n--next--\n", 4);
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string path = reports / ("mt000" + std::to_string(i) + ".tmp");
        fuzz::WriteFile(path, messages[i]);
        decoder.ParseMessage(path.c_str());
        CString decoded = path.c_str();
        if (decoder.DecodeAttachment(decoded))
            MustStayInFolder(decoded, reports.Path());
    }
    decoder.JoinSections();
    return 0;
}
