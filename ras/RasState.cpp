/*
 * Parses and formats the text form of RasState, one record per line, and keeps the state's handle
 * counter, dial queue and log. Parse splits each line into a keyword and blank-separated key=value
 * fields, which the local Fields class checks against the keys that record allows, then unescapes
 * and range-checks. Format writes the same records back through Escape, so formatted text parses
 * to an equal state, except that comments and blank lines are gone. Parse builds into a fresh
 * object and assigns it only on success, so a failed parse leaves the target untouched.
 */
#include "ras/RasState.h"

#include "platform/Ascii.h"

#include <algorithm>
#include <map>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns are stripped along with blanks so a file saved with CRLF line ends parses like
// one with LF.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Digits only, no sign, within 32 bits: a hand-edited file must not wrap into another value.
bool ParseNumber(std::string_view text, DWORD& value)
{
    // More than ten digits cannot fit 32 bits, so the length check also keeps n far inside 64
    // bits; ten digits can still be too large, e.g. "4294967296" passes here and fails the range
    // check below.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xFFFFFFFFull)
        return false;
    value = static_cast<DWORD>(n);
    return true;
}

// One record line split into its fields; keys must be among `allowed` and appear once.
class Fields {
public:
    // Splitting on blanks alone works because Escape encodes every blank inside a value:
    // "name=My%20Line" gives key "name" and value "My Line". A token with no '=' or an empty key,
    // such as "=x", is rejected before the key is looked up.
    bool Read(std::string_view rest, std::initializer_list<const char*> allowed, std::string& error)
    {
        while (true) {
            while (!rest.empty() && IsBlank(rest.front()))
                rest.remove_prefix(1);
            if (rest.empty())
                return true;
            size_t end = 0;
            while (end < rest.size() && !IsBlank(rest[end]))
                ++end;
            const std::string_view field = rest.substr(0, end);
            rest.remove_prefix(end);
            const size_t equals = field.find('=');
            if (equals == std::string_view::npos || equals == 0) {
                error = "field '" + std::string(field) + "' is not key=value";
                return false;
            }
            const std::string key(field.substr(0, equals));
            if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) == allowed.end()) {
                error = "unknown field '" + key + "'";
                return false;
            }
            std::string value;
            if (!RasState::Unescape(field.substr(equals + 1), value)) {
                error = "bad escape in field '" + key + "'";
                return false;
            }
            if (!m_values.emplace(key, std::move(value)).second) {
                error = "field '" + key + "' given twice";
                return false;
            }
        }
    }

    bool Has(const char* key) const { return m_values.count(key) != 0; }

    // A text of at most `limit` bytes without NUL (it must fit a structure field).
    bool Text(const char* key, size_t limit, std::string& out, std::string& error) const
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return true;
        if (it->second.size() > limit || it->second.find('\0') != std::string::npos) {
            error = "field '" + std::string(key) + "' longer than " + std::to_string(limit) + " bytes or holds NUL";
            return false;
        }
        out = it->second;
        return true;
    }

    // As with Text, a missing key keeps the caller's value: a dial record without time keeps
    // TimeMs 0, and a next record without handle keeps the counter at 1.
    bool Number(const char* key, DWORD& out, std::string& error) const
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return true;
        if (!ParseNumber(it->second, out)) {
            error = "field '" + std::string(key) + "' is not a number";
            return false;
        }
        return true;
    }

private:
    std::map<std::string, std::string> m_values;
};

// Appends " key=value" with the value escaped, so each field stays one blank-free token that
// Fields::Read splits back out.
void Field(std::string& line, const char* key, const std::string& value)
{
    line += ' ';
    line += key;
    line += '=';
    line += RasState::Escape(value);
}

} // namespace

// Example: "a b=c" becomes "a%20b%3Dc"; NUL, tab, CR and LF all lie at or below 0x20 and are
// escaped too, so no value can end a field or a line early.
std::string RasState::Escape(std::string_view value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%' || c == '=') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool RasState::Unescape(std::string_view text, std::string& value)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': for "%4" at i = 0, i + 2 = 2 is not below the size
        // 2, so the text is rejected rather than read past its end.
        if (i + 2 >= text.size())
            return false;
        const int high = Ascii::HexValue(text[i + 1]);
        const int low = Ascii::HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // value is assigned only after the whole text decodes, so on false the caller's string keeps
    // what it had.
    value = std::move(out);
    return true;
}

bool RasState::Parse(std::string_view text, std::string* error)
{
    RasState parsed;
    DWORD next = 1;
    std::string reason;
    size_t lineNumber = 0;
    std::vector<size_t> unnumbered;   // connections whose handle the file leaves to us

    // The reported number counts every line from 1, blank and comment lines included, so it
    // matches the line an editor shows.
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };

    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, end));
        // The last line need not end in '\n'; npos then consumes the rest of the text and ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        size_t space = 0;
        while (space < line.size() && !IsBlank(line[space]))
            ++space;
        const std::string_view keyword = line.substr(0, space);
        const std::string_view rest = line.substr(space);

        if (keyword == "call") {
            // Log lines are kept unparsed as the trimmed text after "call", and Format writes them
            // back with the same prefix.
            parsed.Log.emplace_back(Trimmed(rest));
            continue;
        }
        Fields fields;
        if (keyword == "entry") {
            RasPhoneEntry entry;
            if (!fields.Read(rest, {"name", "user", "password", "phone", "domain"}, reason)
                || !fields.Text("name", RasMaxEntryName, entry.Name, reason)
                || !fields.Text("user", RasMaxUserName, entry.UserName, reason)
                || !fields.Text("password", RasMaxPassword, entry.Password, reason)
                || !fields.Text("phone", RasMaxPhoneNumber, entry.PhoneNumber, reason)
                || !fields.Text("domain", RasMaxDomain, entry.Domain, reason))
                return fail(reason);
            // Lookups go by name, so an entry needs one; every other field may be absent and stays
            // empty.
            if (entry.Name.empty())
                return fail("entry without a name");
            if (parsed.FindEntry(entry.Name) != nullptr)
                return fail("entry '" + entry.Name + "' given twice");
            parsed.Entries.push_back(std::move(entry));
        } else if (keyword == "up" || keyword == "partial") {
            RasConnection connection;
            connection.Up = keyword == "up";
            if (!fields.Read(rest, {"handle", "entry", "device"}, reason)
                || !fields.Number("handle", connection.Handle, reason)
                || !fields.Text("entry", RasMaxEntryName, connection.Entry, reason)
                || !fields.Text("device", RasMaxDeviceName, connection.Device, reason))
                return fail(reason);
            if (connection.Entry.empty())
                return fail("connection without an entry");
            // Explicit handles are checked against those read so far, while connections without
            // one are only noted here and numbered after the loop, once every explicit handle in
            // the file is known, so a later "handle=N" cannot collide with a number already handed
            // out.
            if (fields.Has("handle")) {
                if (connection.Handle == 0)
                    return fail("handle 0 names no connection");
                if (parsed.FindConnection(connection.Handle) != nullptr)
                    return fail("handle " + std::to_string(connection.Handle) + " given twice");
            } else {
                unnumbered.push_back(parsed.Connections.size());
            }
            parsed.Connections.push_back(std::move(connection));
        } else if (keyword == "dial") {
            RasDialOutcome outcome;
            if (!fields.Read(rest, {"result", "time"}, reason) || !fields.Number("result", outcome.Result, reason)
                || !fields.Number("time", outcome.TimeMs, reason))
                return fail(reason);
            parsed.DialOutcomes.push_back(outcome);
        } else if (keyword == "next") {
            if (!fields.Read(rest, {"handle"}, reason) || !fields.Number("handle", next, reason))
                return fail(reason);
            if (next == 0)
                return fail("handle 0 names no connection");
        } else {
            return fail("unknown record '" + std::string(keyword) + "'");
        }
    }

    // Example: connections with handles 3 and 7 and "next handle=5" give NextHandle 8, while "next
    // handle=20" gives 20; two unnumbered connections then get 8 and 9 in file order.
    HRASCONN largest = 0;
    for (const RasConnection& c : parsed.Connections)
        largest = std::max(largest, c.Handle);
    // At the very top the counter wraps; NewHandle then skips the handles in use.
    parsed.NextHandle = largest == 0xFFFFFFFFu ? 1 : std::max(next, largest + 1);
    for (size_t index : unnumbered)
        parsed.Connections[index].Handle = parsed.NewHandle();
    // Only the newest LogLimit call lines survive a parse, the same bound AddLog keeps.
    while (parsed.Log.size() > LogLimit)
        parsed.Log.pop_front();
    *this = std::move(parsed);
    return true;
}

std::string RasState::Format() const
{
    std::string text;
    // Empty optional fields are left out, and Parse leaves absent fields empty, so they
    // round-trip. Every connection has its handle written, so after one rewrite no connection in
    // the file is unnumbered.
    for (const RasPhoneEntry& e : Entries) {
        std::string line = "entry";
        Field(line, "name", e.Name);
        if (!e.UserName.empty())
            Field(line, "user", e.UserName);
        if (!e.Password.empty())
            Field(line, "password", e.Password);
        if (!e.PhoneNumber.empty())
            Field(line, "phone", e.PhoneNumber);
        if (!e.Domain.empty())
            Field(line, "domain", e.Domain);
        text += line + '\n';
    }
    for (const RasConnection& c : Connections) {
        std::string line = c.Up ? "up" : "partial";
        Field(line, "handle", std::to_string(c.Handle));
        Field(line, "entry", c.Entry);
        if (!c.Device.empty())
            Field(line, "device", c.Device);
        text += line + '\n';
    }
    for (const RasDialOutcome& d : DialOutcomes) {
        std::string line = "dial";
        Field(line, "result", std::to_string(d.Result));
        // A time of 0 is omitted, which Parse reads back as 0.
        if (d.TimeMs != 0)
            Field(line, "time", std::to_string(d.TimeMs));
        text += line + '\n';
    }
    // The counter is always written so handles keep growing across rewrites, even once the
    // connection that held the largest handle is gone.
    text += "next handle=" + std::to_string(NextHandle) + '\n';
    for (const std::string& call : Log)
        text += "call " + call + '\n';
    return text;
}

const RasPhoneEntry* RasState::FindEntry(std::string_view name) const
{
    // Linear search; names are unique after Parse, so the first match is the only one.
    for (const RasPhoneEntry& e : Entries)
        if (e.Name == name)
            return &e;
    return nullptr;
}

RasConnection* RasState::FindConnection(HRASCONN handle)
{
    for (RasConnection& c : Connections)
        if (c.Handle == handle)
            return &c;
    return nullptr;
}

HRASCONN RasState::NewHandle()
{
    // Skips 0 and handles still in use when the counter wraps after four billion dials.
    for (;;) {
        // The counter wraps from 0xFFFFFFFF to 1, and a value is returned only when non-zero and
        // held by no connection, so the loop steps on until it finds a free one.
        const HRASCONN handle = NextHandle;
        NextHandle = handle == 0xFFFFFFFFu ? 1 : handle + 1;
        if (handle != 0 && FindConnection(handle) == nullptr)
            return handle;
    }
}

RasDialOutcome RasState::TakeDialOutcome()
{
    // With nothing queued, every dial succeeds at once. The last queued outcome is never removed,
    // so a queue of result 5 then result 0 fails the first dial and lets every later one succeed.
    if (DialOutcomes.empty())
        return RasDialOutcome();
    const RasDialOutcome outcome = DialOutcomes.front();
    if (DialOutcomes.size() > 1)
        DialOutcomes.pop_front();
    return outcome;
}

void RasState::AddLog(const std::string& line)
{
    // A line break would split the record; callers escape their values, this is the last guard.
    std::string oneLine = line;
    // Both CR and LF become spaces, so "a\nb" is logged as "a b".
    std::replace_if(oneLine.begin(), oneLine.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    Log.push_back(std::move(oneLine));
    while (Log.size() > LogLimit)
        Log.pop_front();
}
