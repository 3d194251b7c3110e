/*
 * Keeps copies of reports under the home's archive folder, together with an index of one
 * tab-separated line per item. KeepReport and KeepUnsorted work out the folder, name and
 * extension, then call KeepCopy. KeepCopy reads the source, tries numbered names until the bytes
 * match an earlier copy or a new file is written, and calls Record only for a new file. Read
 * parses the index back into Entries and skips any line it cannot parse, with a warning.
 */
#include "host/ReceivedArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "host/AtomicFile.h"
#include "host/GameFileName.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"

namespace {

// Splits on every tab, so there is always at least one field. "a\t\tb" gives "a", "", "b", and a
// trailing tab gives an empty last field.
std::vector<std::string> Fields(std::string_view line)
{
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// A dot before the last slash belongs to a folder name, so there is no extension. The lower-cased
// form is used only to spot ".tmp": "R.TMP" gives an empty result, which callers replace with
// ".rep", while "R.REP" keeps ".REP" as written.
std::string Extension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string extension = path.substr(dot);
    std::string lower;
    for (const char c : extension)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == ".tmp" ? std::string() : extension;
}

} // namespace

ReceivedArchive::ReceivedArchive(const ZelpHome& home) : m_home(home) {}

std::string ReceivedArchive::KeepReport(const std::string& game, const std::string& stem, uint32_t turn,
                                        const std::string& path) const
{
    char number[16];
    // Pads to three digits: turn 12 gives "012" and turn 1234 gives "1234". 16 bytes hold any
    // uint32_t.
    std::snprintf(number, sizeof number, "%03u", turn);
    return KeepCopy(path, GameFileName::Encode(game), GameFileName::Encode(stem) + "_" + number,
                    Extension(path).empty() ? ".rep" : Extension(path), game, turn);
}

std::string ReceivedArchive::KeepUnsorted(const std::string& path) const
{
    // Only the last path component is used, and its extension is taken apart: "in/abc.tmp" becomes
    // the name "abc" with ".rep".
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string extension = Extension(name);
    const size_t dot = name.rfind('.');
    // A name whose only dot is its first character keeps that dot.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    // A name left empty, or one that would point at a folder, falls back to "report".
    if (name.empty() || name == "." || name == "..")
        name = "report";
    return KeepCopy(path, "@unsorted", name, extension.empty() ? ".rep" : extension, "", std::nullopt);
}

std::string ReceivedArchive::KeepCopy(const std::string& path, const std::string& folderName, const std::string& name,
                                      const std::string& extension, const std::string& game,
                                      std::optional<uint32_t> turn) const
{
    // The source is read before any folder is made, so a vanished file throws without touching the
    // archive.
    const std::optional<std::string> bytes = AtomicFile::Read(path);
    if (!bytes)
        throw ZelpError("cannot keep a copy of " + path + ": it is gone");
    ZelpHome::EnsureFolder(m_home.Archive());
    const std::string folder = m_home.Archive() + "/" + folderName;
    ZelpHome::EnsureFolder(folder);
    const std::string base = folder + "/" + name;
    // Tries BASE, BASE-2, ... BASE-999. A name holding other bytes, or one WriteNew does not
    // write, moves on to the next number.
    for (int n = 1; n <= 999; ++n) {
        const std::string candidate = base + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        // The same report handed over again (fetched again after a crash) is kept once.
        if (AtomicFile::Read(candidate) == bytes)
            return candidate;
        if (AtomicFile::WriteNew(candidate, *bytes)) {
            // Only a newly written copy gets an index line, so a report handed over twice is
            // recorded once. It is recorded with kind "report" and no sender.
            Record({static_cast<int64_t>(std::time(nullptr)), game, "report", turn, "", candidate});
            return candidate;
        }
    }
    throw ZelpError("cannot keep a copy of " + path + ": " + base + "-999" + extension + " is taken");
}

void ReceivedArchive::Record(const Entry& entry) const
{
    ZelpHome::EnsureFolder(m_home.Archive());
    // The text fields are escaped so that a tab or line end inside them cannot split the line.
    // TURN is left empty when unknown.
    const std::string line = std::to_string(entry.when) + "\t" + TextEscape::Escape(entry.game) + "\t" +
                             TextEscape::Escape(entry.kind) + "\t" +
                             (entry.turn ? std::to_string(*entry.turn) : std::string()) + "\t" +
                             TextEscape::Escape(entry.sender) + "\t" + TextEscape::Escape(entry.file) + "\n";
    const std::string path = IndexPath();
    // O_APPEND puts each line at the end even if the file grew since it was opened. The index is
    // made readable by its owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw ZelpError("cannot write " + path + ": " + std::strerror(errno));
    // One write per line: a crash leaves whole lines, at worst a last one cut short.
    const ssize_t written = ::write(fd, line.data(), line.size());
    // errno is saved here because close may change it before the message is built.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        throw ZelpError("cannot write " + path + ": " + (written < 0 ? std::strerror(error) : "short write"));
}

std::vector<ReceivedArchive::Entry> ReceivedArchive::Read(std::ostream& warnings) const
{
    std::vector<Entry> entries;
    // A missing home or a missing index gives an empty list without a warning.
    if (!m_home.Exists())
        return entries;
    const std::string path = IndexPath();
    const std::optional<std::string> bytes = AtomicFile::Read(path);
    if (!bytes)
        return entries;
    size_t lineNumber = 0;
    for (size_t start = 0; start < bytes->size();) {
        ++lineNumber;
        size_t end = bytes->find('\n', start);
        // A last line with no line end is still read. A final "\n" ends the loop, because start
        // then equals the size.
        if (end == std::string::npos)
            end = bytes->size();
        const std::string_view line = std::string_view(*bytes).substr(start, end - start);
        start = end + 1;
        const std::vector<std::string> fields = Fields(line);
        Entry entry;
        std::string reason;
        // WHEN must be 1 to 18 digits and TURN at most 9 digits, so the stoll and stoul below get
        // only digit strings that fit their types. The reason Unescape gives is not used in the
        // warning.
        bool good = fields.size() == 6 && !fields[0].empty() &&
                    fields[0].find_first_not_of("0123456789") == std::string::npos && fields[0].size() < 19 &&
                    (fields[3].empty() ||
                     (fields[3].size() <= 9 && fields[3].find_first_not_of("0123456789") == std::string::npos)) &&
                    TextEscape::Unescape(fields[1], entry.game, reason) &&
                    TextEscape::Unescape(fields[2], entry.kind, reason) &&
                    TextEscape::Unescape(fields[4], entry.sender, reason) &&
                    TextEscape::Unescape(fields[5], entry.file, reason);
        if (!good) {
            warnings << "zelp: warning: " << path << ":" << lineNumber << ": not a line zelp writes; skipped"
                     << std::endl;
            continue;
        }
        entry.when = std::stoll(fields[0]);
        if (!fields[3].empty())
            entry.turn = static_cast<uint32_t>(std::stoul(fields[3]));
        entries.push_back(std::move(entry));
    }
    return entries;
}
