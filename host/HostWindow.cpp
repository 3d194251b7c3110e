/*
 * Receives the plug-in's notifications and queries as messages to a message-only window. It
 * answers the queries from the games' settings maps and the home's folders, prints each event as
 * one line through the event printer, and keeps reports and letters in the archive. Procedure is
 * the single entry point: it finds the object through the window's user data and dispatches by
 * message and notification code. Shared state is read from m_games (the settings maps) and m_store
 * (last accepted turns), and written through m_archive and SetLastTurn. The optional hooks are
 * called after printing, so a hook sees an event only once it is already on the output.
 */
#include "host/HostWindow.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "host/ReportTurn.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/CWinThread.h"
#include "plugin/HostProtocol.h"

namespace {

// Copies the plug-in's map into a sorted map, so printed lines list keys in byte order whatever
// the plug-in's hash order is. A null map gives an empty result.
HostWindow::Map ToMap(const CMapStringToString* map)
{
    HostWindow::Map sorted;
    if (map != nullptr) {
        CString key;
        CString value;
        for (POSITION pos = map->GetStartPosition(); pos != nullptr;) {
            map->GetNextAssoc(pos, key, value);
            sorted[key.Str()] = value.Str();
        }
    }
    return sorted;
}

// Leading digits as an unsigned number, as the plug-in itself reads numbers of the settings map.
DWORD LeadingNumber(const std::string& text)
{
    // The value stays at most UINT32_MAX before each multiply, so the 64-bit sum cannot overflow.
    // "8080x" gives 8080, "" gives 0, and "99999999999" gives UINT32_MAX.
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<DWORD>(value);
}

std::string FolderOf(const std::string& path)
{
    // "a/b.rep" gives "a", "/x" gives "/", and a bare "x" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Two spellings of one folder compare equal once resolved; a folder that is gone matches nothing.
std::string Resolved(const std::string& folder)
{
    // A failed realpath (the folder is gone or unreadable) gives an empty string, which the
    // report-owner search treats as matching nothing.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

} // namespace

HostWindow::HostWindow(const ZelpHome& home, const GameStore& store, const Games& games, FILE* out)
    : m_home(home), m_store(store), m_games(games), m_printer(out, home.Root()), m_archive(home)
{
    // The window's user data points back to this object; Procedure depends on it to reach the
    // instance.
    m_frame.m_hWnd = CreateMessageWindow(&HostWindow::Procedure, this);
    if (m_frame.m_hWnd == nullptr)
        throw ZelpError("cannot create the host window (error " + std::to_string(GetLastError()) + ")");
    // The plug-in keeps this window responsive while it waits on this thread (a login to a game).
    if (AfxGetThread()->m_pMainWnd == nullptr)
        AfxGetThread()->m_pMainWnd = &m_frame;
}

HostWindow::~HostWindow()
{
    if (AfxGetThread()->m_pMainWnd == &m_frame)
        AfxGetThread()->m_pMainWnd = nullptr;
    DestroyWindow(m_frame.m_hWnd);
    m_frame.m_hWnd = nullptr;
}

LRESULT HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before the user data is set find no object and return 0.
    auto* self = static_cast<HostWindow*>(GetWindowUserData(window));
    if (self == nullptr)
        return 0;
    try {
        if (message == NotifyMessage)
            return self->OnNotification(wParam, lParam);
        if (message == WM_COPYDATA) {
            self->OnGameEntry(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            return 0;
        }
        // A stop request only sets flags here; the pump reads them, and the signal number comes
        // from wParam.
        if (message == StopMessage) {
            self->m_stopRequested = true;
            self->m_stopSignal = static_cast<int>(wParam);
        }
        if (message == InputMessage && self->m_hooks.input)
            self->m_hooks.input();
    } catch (const std::exception& error) {
        // The caller is the plug-in: nothing may be thrown back into it.
        std::cerr << "zelp: warning: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "zelp: warning: unexpected failure while handling a notification" << std::endl;
    }
    return 0;
}

// Keys escape '=' and ';', and values escape ';', so a line splits at each ';' and then at the
// first '='. {Key: "x;y"} prints as Key=x\x3By.
std::string HostWindow::MapLine(const Map& map)
{
    std::string line;
    for (const auto& [key, value] : map) {
        if (!line.empty())
            line += ';';
        line += TextEscape::Escape(key, "=;") + "=" + TextEscape::Escape(value, ";");
    }
    return line;
}

void HostWindow::OnGameEntry(const COPYDATASTRUCT* data)
{
    if (data == nullptr)
        return;
    // cbData bytes are copied as they are, zero bytes included; the hook gets this raw text, and
    // only the printed line is escaped.
    const std::string text = data->lpData != nullptr
                                 ? std::string(static_cast<const char*>(data->lpData), data->cbData)
                                 : std::string();
    Print(EventPrinter::Event{"game " + std::to_string(data->dwData) + " " + TextEscape::Escape(text), {}, text, {},
                              {{"Index", std::to_string(data->dwData)}}});
    if (m_hooks.game)
        m_hooks.game(data->dwData, text);
}

// An unknown game and a missing key both give an empty string, so callers cannot tell them apart
// from an empty setting.
std::string HostWindow::Setting(const std::string& game, const char* key) const
{
    const auto found = m_games.find(game);
    if (found == m_games.end())
        return std::string();
    const auto& entries = found->second.content.entries;
    const auto value = entries.find(key);
    return value == entries.end() ? std::string() : value->second;
}

// A folder set in the settings is returned unchecked; only the fallback is created, with its
// parent first so that the nested folder can be made.
std::string HostWindow::Folder(const std::string& game, const char* key, const std::string& parent,
                               const std::string& fallback) const
{
    std::string folder = Setting(game, key);
    if (!folder.empty())
        return folder;
    ZelpHome::EnsureFolder(parent);
    ZelpHome::EnsureFolder(fallback);
    return fallback;
}

LRESULT HostWindow::OnNotification(WPARAM code, LPARAM payload)
{
    switch (code) {
    case HostCode::NotifyStatus: {
        const char* text = reinterpret_cast<const char*>(payload);
        const std::string status = text != nullptr ? text : "";
        Print(EventPrinter::Event{"status " + TextEscape::Escape(status), {}, status, {}, {}});
        if (m_hooks.status)
            m_hooks.status(status);
        return 0;
    }
    case HostCode::NotifyState: {
        // The state number travels in the LPARAM itself, not behind a pointer.
        const auto state = static_cast<DWORD>(payload);
        Print("state " + std::to_string(state));
        if (m_hooks.state)
            m_hooks.state(state);
        return 0;
    }
    case HostCode::NotifySent: {
        const Map sent = ToMap(reinterpret_cast<const CMapStringToString*>(payload));
        Print(EventPrinter::Event{"sent " + MapLine(sent), GameOfMessage(sent), {}, {}, sent});
        if (m_hooks.sent)
            m_hooks.sent(sent);
        return 0;
    }
    case HostCode::NotifyReceived: {
        const Map received = ToMap(reinterpret_cast<const CMapStringToString*>(payload));
        const std::string game = GameOfMessage(received);
        Print(EventPrinter::Event{"received " + MapLine(received), game, {}, {}, received});
        ArchiveLetter(game, received);
        if (m_hooks.filed)
            m_hooks.filed();
        return 0;
    }
    case HostCode::QueryRace:
    case HostCode::QueryPassword:
    case HostCode::QueryReportsFolder:
    case HostCode::QueryLettersFolder: {
        // The payload is an in/out CString: it brings the game's name and is overwritten with the
        // answer.
        auto* text = reinterpret_cast<CString*>(payload);
        if (text == nullptr)
            return 0;
        const std::string game = text->Str();
        std::string answer;
        std::string shown;
        const char* what = "";
        if (code == HostCode::QueryRace) {
            what = "race";
            answer = shown = Setting(game, "Race");
        } else if (code == HostCode::QueryPassword) {
            what = "password";
            answer = Setting(game, "Password");
            // A password is printed only as ***** and only when one is set.
            shown = answer.empty() ? "" : "*****";
        } else if (code == HostCode::QueryReportsFolder) {
            what = "reports";
            answer = shown = Folder(game, "Reports", m_home.Reports(), m_home.ReportsOf(game));
        } else {
            what = "letters";
            answer = shown = Folder(game, "Letters", m_home.Letters(), m_home.LettersOf(game));
        }
        *text = CString(answer);
        Print(std::string("query ") + what + " " + TextEscape::Escape(game) + " -> " + TextEscape::Escape(shown));
        return 0;
    }
    case HostCode::QueryReportTurn:
    {
        // The filed hook runs after every report-turn query, whether the report was accepted or
        // refused.
        const LRESULT turn = AnswerReportTurn(reinterpret_cast<const char*>(payload));
        if (m_hooks.filed)
            m_hooks.filed();
        return turn;
    }
    case HostCode::QueryDirectServer:
        AnswerDirect(reinterpret_cast<void**>(payload));
        return 0;
    default:
        Print("notification " + std::to_string(code));
        return 0;
    }
}

LRESULT HostWindow::AnswerReportTurn(const char* path)
{
    if (path == nullptr)
        return -1;
    const std::string file = path;
    // The turn comes from the file's text when it has one; otherwise it is derived from the owning
    // game below.
    std::optional<uint32_t> turn = ReportTurn::InFile(file);

    // The report's game: the single game whose reports folder holds the file.
    std::vector<std::string> owners;
    // Folders are compared after resolving, so "reports/../reports" and "reports" match, while a
    // report whose folder is gone gets no owner.
    const std::string folder = Resolved(FolderOf(file));
    if (!folder.empty()) {
        for (const auto& [name, game] : m_games) {
            const std::string reports = Setting(name, "Reports");
            if (Resolved(reports.empty() ? m_home.ReportsOf(name) : reports) == folder)
                owners.push_back(name);
        }
    }
    std::optional<uint32_t> last;
    // Turns are taken only for exactly one owner: zero or several owners leave the game unknown.
    if (owners.size() == 1)
        last = m_store.LastTurn(owners.front());
    if (!turn && owners.size() == 1)
        turn = last ? (*last >= ReportTurn::Largest ? std::nullopt : std::optional<uint32_t>(*last + 1)) : 0u;

    // The report is the host's to keep: for a Direct game it is the only copy. A report that
    // cannot be kept is refused, so the plug-in does not count it as arrived.
    std::string archived;
    try {
        // Only a report with both a turn and a single owner is kept under that game; every other
        // report goes to the unsorted archive.
        archived = turn && owners.size() == 1 ? m_archive.KeepReport(owners.front(), Stem(owners.front()), *turn, file)
                                              : m_archive.KeepUnsorted(file);
    } catch (const std::exception& error) {
        // An archiving failure leaves archived empty, which makes the answer -1 below.
        std::cerr << "zelp: error: the report " << file << " was not archived: " << error.what() << std::endl;
    }
    LRESULT answer = -1;
    if (turn && !archived.empty()) {
        answer = static_cast<LRESULT>(*turn);
        // The last turn only moves forward: an older report arriving later does not lower it.
        if (owners.size() == 1 && (!last || *turn > *last)) {
            try {
                m_store.SetLastTurn(owners.front(), *turn);
            } catch (const ZelpError& error) {
                std::cerr << "zelp: warning: " << error.what() << std::endl;
            }
        }
    }
    EventPrinter::Event event{"query report-turn " + TextEscape::Escape(file) + " -> " + std::to_string(answer),
                              owners.size() == 1 ? owners.front() : std::string(), {}, file, {}};
    if (turn) {
        // The name the plug-in gives the report once the turn is known (ReportNames).
        char number[16];
        // A turn of 7 gives "_007", and 1234 gives "_1234"; 16 bytes hold '_', ten digits and the
        // terminator.
        std::snprintf(number, sizeof number, "_%03u", *turn);
        const std::string stem = owners.size() == 1 ? Stem(owners.front()) : std::string();
        const size_t dot = file.rfind('.');
        const bool hasExtension = dot != std::string::npos && dot > file.rfind('/');
        std::string extension = hasExtension ? file.substr(dot) : std::string();
        // A missing or temporary extension becomes ".rep", so "x/abc.tmp" for stem Demo at turn 7
        // is printed as "x/Demo_007.rep".
        if (extension.empty() || extension == ".tmp" || extension == ".TMP")
            extension = ".rep";
        if (!stem.empty())
            event.file = FolderOf(file) + "/" + stem + number + extension;
        // A Direct report's file is the plug-in's temporary one, deleted after this call: the
        // archived copy is where the player finds it.
        if (owners.size() == 1 && Setting(owners.front(), "TRNMode") == "2" && !archived.empty())
            event.file = archived;
        event.fields["Turn"] = std::to_string(*turn);
        if (archived.empty())
            event.fields["Refused"] = "1";
    }
    Print(event);
    if (!archived.empty())
        Print(EventPrinter::Event{"archived " + TextEscape::Escape(archived),
                                  owners.size() == 1 ? owners.front() : std::string(), {}, archived, {}});
    return answer;
}

// The Game setting, or zelp's name when that is empty, with each '/' turned into '_': "a/b" gives
// "a_b".
std::string HostWindow::Stem(const std::string& game) const
{
    // As the plug-in names the game's files: Game with every "/" made "_".
    std::string stem = Setting(game, "Game");
    if (stem.empty())
        stem = game;
    for (char& c : stem)
        if (c == '/')
            c = '_';
    return stem;
}

std::string HostWindow::GameOfMessage(const Map& message) const
{
    // The message names the game as the server knows it; zelp's name is the one whose Game
    // setting (or name) that is.
    const auto found = message.find("GameName");
    const std::string server = found == message.end() ? std::string() : found->second;
    // The first game in m_games order whose stem or Game setting matches wins; with no match, the
    // server's name is returned as it is.
    for (const auto& [name, ignored] : m_games)
        if (Stem(name) == Stem(server) || Setting(name, "Game") == server)
            return name;
    return server;
}

void HostWindow::ArchiveLetter(const std::string& game, const Map& received)
{
    const auto field = [&received](const char* key) {
        const auto found = received.find(key);
        return found == received.end() ? std::string() : found->second;
    };
    // The kind is chosen in this order: Type "2" is a hypercast and "3" a broadcast, then From
    // "Server" is a listing and "GameMaster" an invitation, and anything else is a letter.
    const std::string type = field("Type");
    const std::string from = field("From");
    ReceivedArchive::Entry entry;
    entry.when = static_cast<int64_t>(std::time(nullptr));
    entry.game = game;
    entry.kind = type == "2" ? "hypercast" : type == "3" ? "broadcast" : from == "Server" ? "listing"
               : from == "GameMaster" ? "invitation" : "letter";
    const std::string turn = field("Turn");
    // Only one to nine digits are accepted, so stoul cannot exceed uint32 (999999999 at most); a
    // longer or non-numeric turn is left unset.
    if (!turn.empty() && turn.size() <= 9 && turn.find_first_not_of("0123456789") == std::string::npos)
        entry.turn = static_cast<uint32_t>(std::stoul(turn));
    // Listings and invitations are kept without a sender.
    if (entry.kind == "letter" || entry.kind == "broadcast" || entry.kind == "hypercast")
        entry.sender = from;
    // An archive failure is only a warning, so a failing archive does not stop the handling of a
    // letter.
    try {
        m_archive.Record(entry);
    } catch (const ZelpError& error) {
        std::cerr << "zelp: warning: " << error.what() << std::endl;
    }
}

void HostWindow::AnswerDirect(void** payload)
{
    // The payload is four pointers: a count that must equal DirectServerQueryCount, the game's
    // name, the server and the port. A request that does not fit this shape is printed and left
    // unanswered.
    if (payload == nullptr || payload[0] == nullptr || *static_cast<DWORD*>(payload[0]) != DirectServerQueryCount ||
        payload[1] == nullptr || payload[2] == nullptr || payload[3] == nullptr) {
        Print("query direct (malformed request) -> :");
        return;
    }
    const std::string game = static_cast<CString*>(payload[1])->Str();
    auto* server = static_cast<CString*>(payload[2]);
    auto* port = static_cast<DWORD*>(payload[3]);
    const std::string direct = Setting(game, "Direct");
    // With no Direct setting, server and port keep what the plug-in passed in. With one,
    // PortDirect "3666" gives 3666, and an empty PortDirect gives port 0.
    if (!direct.empty()) {
        *server = CString(direct);
        *port = LeadingNumber(Setting(game, "PortDirect"));
    }
    Print("query direct " + TextEscape::Escape(game) + " -> " + TextEscape::Escape(server->Str()) + ":" +
          std::to_string(*port));
}
