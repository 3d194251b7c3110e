// The files of zelp's home, read as zelp reads them: a game's settings file (GameStore), its last
// accepted turn, and a message waiting in the outbox (same line format), all from the same bytes.
// Whatever a settings file holds, what reads from it must be saved and read back unchanged with
// no problem reported, since zelp rewrites every game it runs.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "fuzz/support/FuzzSupport.h"
#include "host/GameFileName.h"
#include "host/GameStore.h"
#include "host/Outbox.h"
#include "host/SettingsFile.h"
#include "host/ZelpHome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const SettingsFile::Parsed parsed = SettingsFile::Parse(bytes);
    const std::string saved = SettingsFile::Serialize(parsed.content);
    const SettingsFile::Parsed again = SettingsFile::Parse(saved);
    if (!again.problems.empty())
        fuzz::Fail("a saved settings file does not read cleanly", again.problems.front().message + "\n" + saved);
    if (!(again.content == parsed.content))
        fuzz::Fail("a saved settings file reads back as other settings", saved);

    fuzz::ScratchDir dir;
    const ZelpHome home(dir.Path(), true);
    std::ostringstream warnings;
    const GameStore games(home, warnings);
    const std::string game = "Galaxy North";
    fuzz::WriteFile(games.PathOf(game), bytes);
    fuzz::WriteFile(home.Turns() + "/" + GameFileName::Encode(game), bytes);
    const std::optional<GameStore::Game> loaded = games.Load(game);
    if (!loaded || !(loaded->content == parsed.content) || loaded->clean != parsed.problems.empty())
        fuzz::Fail("the store reads a settings file otherwise than the parser");
    games.LastTurn(game);

    const Outbox outbox(home, warnings);
    if (::mkdir(home.Outbox().c_str(), 0700) != 0)
        fuzz::Fail("cannot make the outbox", home.Outbox());
    fuzz::WriteFile(outbox.PathOf("o12"), bytes);
    for (const Outbox::Message& message : outbox.List())
        if (message.id != "o12")
            fuzz::Fail("an outbox message under another ID", message.id);
    return 0;
}
