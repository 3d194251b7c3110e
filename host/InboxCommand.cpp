/*
 * Lists and reads the reports and letters that have arrived. Items is the core: for each game it
 * scans the reports and letters folders, keeps files whose names FiledName parses against the
 * game's stem, then merges in ReceivedArchive entries, and sorts the result by time. Inbox prints
 * Items as tab-separated lines. Show either takes a path directly or resolves a turn number
 * through Items to exactly one report file, then prints that file as UTF-8 with CR LF line ends
 * reduced to LF.
 */
#include "host/InboxCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "host/AtomicFile.h"
#include "host/FiledName.h"
#include "host/GameStore.h"
#include "host/ReceivedArchive.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

std::string SettingOf(const GameStore::Game& game, const char* key)
{
    // A missing key returns the same empty string as an empty value, so callers treat both as "not
    // set".
    const auto found = game.content.entries.find(key);
    return found == game.content.entries.end() ? std::string() : found->second;
}

// The files of a folder with their modification times; a folder that is missing has none.
std::vector<std::pair<std::string, int64_t>> FilesIn(const std::string& folder)
{
    std::vector<std::pair<std::string, int64_t>> files;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return files;
    // readdir also returns "." and ".."; stat reports them as directories, so S_ISREG drops them.
    // A symlink to a regular file is kept, because stat follows the link.
    while (const dirent* entry = ::readdir(directory)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            files.emplace_back(entry->d_name, static_cast<int64_t>(info.st_mtime));
    }
    ::closedir(directory);
    // Pairs sort by name first, and names are unique within a folder, so files are in name order;
    // this fixes which file an archive line claims first.
    std::sort(files.begin(), files.end());
    return files;
}

std::string LocalTime(int64_t when)
{
    const std::time_t time = static_cast<std::time_t>(when);
    std::tm local {};
    // If localtime_r fails, the buffer stays empty and WHEN prints as an empty field.
    char text[32] = "";
    if (::localtime_r(&time, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool IsTurn(const std::string& text)
{
    // At most nine digits keeps the value at or below 999,999,999, so the later stoul and the cast
    // to uint32_t cannot overflow.
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

InboxCommand::InboxCommand(std::string homePath, std::ostream& out, std::ostream& err)
    : m_homePath(std::move(homePath)), m_out(out), m_err(err)
{
}

std::vector<InboxCommand::Item> InboxCommand::Items(const std::optional<std::string>& only) const
{
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    std::vector<std::string> names = store.List();
    if (only) {
        GameStore::Create(*only);
        if (std::find(names.begin(), names.end(), *only) == names.end())
            throw ZelpError("unknown game \"" + TextEscape::Escape(*only) + "\" (zelp game list shows the games)");
        // The game list shrinks to the one requested game only after it has been found among the
        // stored games.
        names = {*only};
    }
    const std::vector<ReceivedArchive::Entry> archived = ReceivedArchive(home).Read(m_err);

    std::vector<Item> items;
    for (const std::string& name : names) {
        const std::optional<GameStore::Game> game = store.Load(name);
        if (!game)
            continue;
        std::string stem = SettingOf(*game, "Game");
        if (stem.empty())
            stem = name;
        // File names cannot hold '/', so a stem "a/b" is matched as "a_b".
        std::replace(stem.begin(), stem.end(), '/', '_');
        std::string reports = SettingOf(*game, "Reports");
        std::string letters = SettingOf(*game, "Letters");
        if (reports.empty())
            reports = home.ReportsOf(name);
        if (letters.empty())
            letters = home.LettersOf(name);

        std::vector<Item> found;
        // When both settings name the same folder, it is scanned once, so its files are not listed
        // twice.
        for (const std::string& folder : reports == letters ? std::vector{reports} : std::vector{reports, letters}) {
            for (const auto& [file, when] : FilesIn(folder)) {
                if (const std::optional<FiledName::Parsed> parsed = FiledName::Parse(stem, file))
                    found.push_back({name, parsed->kind, parsed->turn, parsed->sender, folder + "/" + file, when});
            }
        }
        // Each archive line claims the first file of its kind, turn and sender not yet claimed.
        // Only files of the folders are claimed: entries kept by the archive alone (a Direct
        // game's reports) are added after them.
        const size_t inFolders = found.size();
        // Only the folder files (indices below inFolders) can be claimed. Archive-only entries
        // appended during this loop are never matched by later archive lines.
        std::vector<bool> claimed(inFolders, false);
        for (const ReceivedArchive::Entry& entry : archived) {
            if (entry.game != name)
                continue;
            bool matched = false;
            for (size_t i = 0; i < inFolders && !matched; ++i) {
                if (!claimed[i] && found[i].kind == entry.kind && found[i].turn == entry.turn &&
                    found[i].sender == entry.sender) {
                    claimed[i] = matched = true;
                    found[i].when = entry.when;
                }
            }
            // An unmatched archive line is kept only if it names no file or its file still exists.
            // One whose copy has vanished is dropped.
            if (!matched && (entry.file.empty() || IsFile(entry.file)))
                found.push_back({name, entry.kind, entry.turn, entry.sender, entry.file, entry.when});
        }
        items.insert(items.end(), found.begin(), found.end());
    }
    // Items sort by time, then by path. Stability keeps the per-game order when both are equal.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.when != b.when ? a.when < b.when : a.file < b.file;
    });
    return items;
}

int InboxCommand::Inbox(const std::optional<std::string>& game)
{
    for (const Item& item : Items(game))
        m_out << TextEscape::Escape(item.game) << '\t' << item.kind << '\t'
              << (item.turn ? std::to_string(*item.turn) : std::string()) << '\t' << TextEscape::Escape(item.sender)
              << '\t' << TextEscape::Escape(item.file) << '\t' << LocalTime(item.when) << '\n';
    m_out.flush();
    return 0;
}

int InboxCommand::Show(const std::string& fileOrTurn, const std::optional<std::string>& game,
                       std::optional<CyrillicText::Encoding> from)
{
    std::string path = fileOrTurn;
    // A digit-only argument that also names an existing file, such as "12" in the current folder,
    // is read as that file rather than as a turn.
    if (IsTurn(fileOrTurn) && !IsFile(fileOrTurn)) {
        const auto turn = static_cast<uint32_t>(std::stoul(fileOrTurn));
        std::vector<Item> reports;
        std::set<std::string> games;
        for (Item& item : Items(game))
            if (item.kind == "report" && item.turn == turn && !item.file.empty()) {
                games.insert(item.game);
                reports.push_back(std::move(item));
            }
        if (reports.empty())
            throw ZelpError("no report of turn " + fileOrTurn +
                            (game ? " for game \"" + TextEscape::Escape(*game) + "\"" : std::string()) +
                            " (zelp inbox lists what arrived)");
        if (games.size() > 1) {
            std::string list;
            for (const std::string& name : games)
                list += (list.empty() ? "" : ", ") + TextEscape::Escape(name);
            throw ZelpError::Usage("show: games " + list + " have a report of turn " + fileOrTurn +
                                   "; choose one with --game GAME");
        }
        path = reports.front().file;
    }
    const std::optional<std::string> bytes = AtomicFile::Read(path);
    // Every read failure is reported as ENOENT.
    if (!bytes)
        throw ZelpError("cannot read " + TextEscape::Escape(path) + ": " + std::strerror(ENOENT));
    std::string text = CyrillicText::ToUtf8(*bytes, from.value_or(CyrillicText::Detect(*bytes)));
    // A terminal shows CR LF line ends as they are meant.
    std::string shown;
    shown.reserve(text.size());
    // A CR is dropped only when an LF follows it: "a\r\nb\r" becomes "a\nb\r".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            shown += text[i];
    m_out << shown;
    m_out.flush();
    return 0;
}
