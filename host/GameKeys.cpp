/*
 * Holds the table of known keys and answers questions about them. Find matches a name exactly, and
 * Nearest suggests a key when the match is inexact. Internal recognises the plug-in's own
 * prefixes. Check validates one KEY=VALUE for `zelp game set`: it reports blanks around the key
 * first, then unknown or internal keys, and then, for numeric keys only, parses the value against
 * the key's range, rewriting it to its stored form. Describe renders the same table as the help
 * text of `zelp game keys`.
 */
#include "host/GameKeys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "host/TextEscape.h"

namespace {

using K = GameKeys;
// One bit per Mode value: Web is bit 0, Mail bit 1, Direct bit 2. The Use masks in Table combine
// them.
constexpr unsigned WebBit = 1u << K::Web;
constexpr unsigned MailBit = 1u << K::Mail;
constexpr unsigned DirectBit = 1u << K::Direct;
constexpr unsigned All = WebBit | MailBit | DirectBit;
// Largest uint32_t, the upper bound of the 32-bit numbers that have no narrower range.
constexpr uint32_t Max32 = 4294967295u;

// In the order the plug-in saves them.
const std::array<GameKeys::Key, 24> Table{{
    {"URL", K::Width::Text, 0, 0, "", "web: address of the web interface that reports are checked at", {WebBit, WebBit}, false},
    {"BackURL", K::Width::Text, 0, 0, "", "web: address of the web interface that orders are posted to", {WebBit, WebBit}, false},
    {"Game", K::Width::Text, 0, 0, "zelp's name of the game",
     "the game's name as the server knows it (may be RACE/GAME); also names the files", {All, 0}, false},
    {"Race", K::Width::Text, 0, 0, "", "your race (player) name", {WebBit | DirectBit, WebBit | DirectBit}, false},
    {"Password", K::Width::Text, 0, 0, "", "your game password", {WebBit | DirectBit, WebBit | DirectBit}, true},
    {"Suffix", K::Width::Text, 0, 0, "", "web: extra query text added to the check address", {WebBit, 0}, false},
    {"Reports", K::Width::Text, 0, 0, "HOME/reports/NAME", "folder that reports and order listings are filed in", {All, 0}, false},
    {"Letters", K::Width::Text, 0, 0, "HOME/letters/NAME", "folder that letters and invitations are filed in", {All, 0}, false},
    {"SrvSMTP", K::Width::Text, 0, 0, "", "mail: outgoing mail (SMTP) server", {MailBit, MailBit}, false},
    {"SrvPOP3", K::Width::Text, 0, 0, "", "mail: mailbox (POP3) server", {MailBit, MailBit}, false},
    {"UsrPOP3", K::Width::Text, 0, 0, "", "mail: mailbox user", {MailBit, MailBit}, false},
    {"PswdPOP3", K::Width::Text, 0, 0, "", "mail: mailbox password", {MailBit, MailBit}, true},
    {"FrmPOP3", K::Width::Text, 0, 0, "",
     "mail: senders of game mail, separated by \",\" (part of the From line; empty: anyone)", {MailBit, 0}, false},
    {"FrmSMTP", K::Width::Text, 0, 0, "", "mail: your address, the sender of your orders", {MailBit, MailBit}, false},
    {"ToSMTP", K::Width::Text, 0, 0, "", "mail: the game server's address that orders go to", {MailBit, MailBit}, false},
    {"SubjSMTP", K::Width::Text, 0, 0, "", "mail: subject of your orders", {MailBit, 0}, false},
    {"SubjPOP3", K::Width::Text, 0, 0, "",
     "mail: subjects of this game's mail, separated by \",\" (part of the subject; empty: every "
     "message, also another game's)", {MailBit, 0}, false},
    {"Direct", K::Width::Text, 0, 0, "", "Direct: the game server's host name or address (a Direct game without it is never checked)",
     {DirectBit, DirectBit}, false},
    {"PortSMTP", K::Width::Bits16, 1, 65535, "25", "mail: port of the SMTP server", {MailBit, 0}, false},
    {"PortPOP3", K::Width::Bits16, 1, 65535, "110", "mail: port of the POP3 server", {MailBit, 0}, false},
    {"Days", K::Width::Bits32, 0, Max32, "1", "web: how many days back a check asks for (0: leave it to the server)",
     {WebBit, 0}, false},
    {"Every", K::Width::Bits32, 0, Max32, "0",
     "a timed check after every Every + 1 quiet minutes while zelp runs (0: no timed checks)", {All, 0}, false},
    {"TRNMode", K::Width::Bits32, 0, 2, "2", "connection type: 0 web, 1 mail, 2 Direct (or the words web, mail, direct)",
     {All, All}, false},
    {"PortDirect", K::Width::Bits32, 0, 65535, "0", "Direct: the game server's TCP port (0: none, the game is never checked)",
     {DirectBit, DirectBit}, false},
}};

// Lower-cases byte by byte in the C locale's sense; bytes above 127 pass through the cast to
// unsigned char and stay as they are.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Edit distance (insert, delete, substitute, each costing 1) kept in one row of length |b|+1
// instead of a full matrix. "pasword" against "password" is 1.
size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value at j-1, which this loop overwrites before it is
        // needed, so it is saved and carried along.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three candidates are deletion (value above), insertion (value to the left) and
            // substitution (or a free match on equal bytes).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; the trimmed text is used in Check's suggested rewrite.
std::string Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Quoting plus escaping keeps control bytes and blanks in a bad key visible in the one-line
// message.
std::string Quoted(std::string_view text) { return "\"" + TextEscape::Escape(text) + "\""; }

} // namespace

std::span<const GameKeys::Key> GameKeys::All() { return Table; }

// A linear search over twenty-four entries; the comparison is case-sensitive, so "url" is not
// found, and Nearest offers "URL".
const GameKeys::Key* GameKeys::Find(std::string_view name)
{
    for (const Key& key : Table)
        if (name == key.name)
            return &key;
    return nullptr;
}

// Prefix tests only, so "N." itself and "TLS.anything" both count as internal.
bool GameKeys::Internal(std::string_view name)
{
    return StartsWith(name, "N.") || StartsWith(name, "V.") || StartsWith(name, "SF.") || StartsWith(name, "TLS.");
}

// Both sides are lower-cased, and ties keep the earlier key in table order because the comparison
// is a strict "<". With an empty name, the closest key is "URL" at distance 3. That is over its
// threshold of 1, so nothing is suggested.
std::optional<std::string> GameKeys::Nearest(std::string_view name)
{
    const std::string lower = Lower(name);
    const Key* best = nullptr;
    size_t bestDistance = 0;
    for (const Key& key : Table) {
        const size_t distance = Distance(lower, Lower(key.name));
        if (best == nullptr || distance < bestDistance) {
            best = &key;
            bestDistance = distance;
        }
    }
    // Farther than a third of the key is another word, not a typo.
    if (best == nullptr || bestDistance > std::max<size_t>(1, std::string_view(best->name).size() / 3))
        return std::nullopt;
    return std::string(best->name);
}

const char* GameKeys::ModeName(uint32_t mode)
{
    return mode == Web ? "web" : mode == Mail ? "mail" : mode == Direct ? "Direct" : "unknown";
}

std::optional<std::string> GameKeys::Check(const std::string& key, std::string& value)
{
    // Checked before lookup: " Race" would otherwise be reported as an unknown key. The message
    // proposes the trimmed pair, escaped, as it should be typed.
    if (!key.empty() && (IsBlank(key.front()) || IsBlank(key.back())))
        return "the key " + Quoted(key) + " has blanks around \"=\"; write " + TextEscape::Escape(Trim(key)) + "=" +
               TextEscape::Escape(Trim(value));
    const Key* known = Find(key);
    if (known == nullptr) {
        // Internal keys get their own message and no spelling suggestion, since they are not in
        // the table.
        if (Internal(key))
            return Quoted(key) + " is kept by the plug-in itself (what was fetched); --force stores it anyway";
        const std::optional<std::string> nearest = Nearest(key);
        return "unknown key " + Quoted(key) + (nearest ? "; did you mean " + *nearest + "?" : std::string()) +
               " (zelp game keys lists them; --force stores it anyway)";
    }
    // Text values are stored as given; only the numeric widths are checked further.
    if (known->width == Width::Text)
        return std::nullopt;

    // The words are matched in any case and replaced in place: "Mail" becomes "1". Any other value
    // falls through to the digit check below.
    if (std::string_view(known->name) == "TRNMode") {
        const std::string lower = Lower(value);
        if (lower == "web" || lower == "mail" || lower == "direct")
            value = lower == "web" ? "0" : lower == "mail" ? "1" : "2";
    }
    const std::string range = std::string(known->name) == "TRNMode"
                                  ? "0 (web), 1 (mail) or 2 (Direct)"
                                  : "a number from " + std::to_string(known->minimum) + " to " +
                                        std::to_string(known->maximum);
    const std::string problem = std::string(known->name) + " must be " + range + ", not " + Quoted(value);
    // Ten digits at most keep the value within uint64_t for stoull: 9999999999 fits. So every
    // value that stoull sees is all digits, non-empty and short. Signs, blanks and "0x" are
    // refused here.
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return problem;
    const uint64_t number = std::stoull(value);
    // PortSMTP=0 fails here, being below its minimum of 1. TRNMode=3 fails above its maximum of 2.
    if (number < known->minimum || number > known->maximum)
        return problem;
    // "0025" is stored as "25".
    value = std::to_string(number);   // no leading zeros: the plug-in writes it back so
    return std::nullopt;
}

// One block per table row, in table order. Ranges come from minimum and maximum, and an empty
// default shows as "empty".
std::string GameKeys::Describe()
{
    std::string text =
        "The settings of a game (zelp game set NAME KEY=VALUE...), in the order the plug-in keeps them.\n"
        "Types: text; port (a number from 1 to 65535, stored in 16 bits); number (32 bits).\n\n";
    for (const Key& key : Table) {
        std::string type = "text";
        if (key.width != Width::Text)
            type = (key.width == Width::Bits16 ? "port " : "number ") + std::to_string(key.minimum) + "-" +
                   std::to_string(key.maximum);
        std::string modes;
        // The modes string lists each type whose bit is set, marking "(needed)" where the needed
        // mask also has it. Race gives "web (needed), Direct (needed)".
        for (uint32_t mode : {Web, Mail, Direct})
            if (key.use.modes & (1u << mode))
                modes += std::string(modes.empty() ? "" : ", ") + ModeName(mode) +
                         (key.use.needed & (1u << mode) ? " (needed)" : "");
        // Keys used by all three types and needed by none, such as Reports, print "every type"
        // instead of the list. TRNMode is needed by all three, so it still prints the list.
        text += std::string(key.name) + "\n    " + key.meaning + "\n    type: " + type + "; default: " +
                (*key.defaults ? key.defaults : "empty") + "; used by: " +
                (key.use.modes == (WebBit | MailBit | DirectBit) && key.use.needed == 0 ? "every type" : modes) +
                "\n";
    }
    text +=
        "\nThe plug-in also keeps keys of its own in the map (N.*, V.*, SF.*, TLS.*: what was fetched\n"
        "already); zelp game show prints them with --all. `zelp game set NAME --mail` (--web, --direct)\n"
        "lists what a connection type needs and what the game still lacks.\n";
    return text;
}
