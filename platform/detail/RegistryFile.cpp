/*
 * Holds a registry tree in memory and converts it to and from a line-based text: a "[a\b]" line
 * opens a key, with %XX escapes in each name, and "name"=type:data lines give its values as dword,
 * sz, hex or hex(type). Keys live in one map ordered by their case-folded full path, each keeping
 * its own display path, and the root sits under the empty path. Parse rebuilds the whole map from
 * text and counts the lines it cannot place in m_junkLines, and Format writes the keys back in
 * folded-path order, so a parent comes before its children.
 */
#include "platform/detail/RegistryFile.h"

#include "platform/Ascii.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Type codes of REG_SZ, REG_BINARY and REG_DWORD, the types with a text form of their own; others
// go out as hex(type):.
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;

const char kHex[] = "0123456789abcdef";

// Decodes the hex digits at s[at] and s[at + 1], e.g. "4a" gives 4 * 16 + 10 = 74; nullopt when
// fewer than two characters remain or either is not hex.
std::optional<unsigned char> HexByte(std::string_view s, size_t at)
{
    if (at + 2 > s.size())
        return std::nullopt;
    int hi = Ascii::HexValue(s[at]), lo = Ascii::HexValue(s[at + 1]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return static_cast<unsigned char>(hi * 16 + lo);
}

// --- key names in headers: %XX for anything that could break the line or the brackets

bool PlainNameChar(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%' && c != '[' && c != ']'; }

// Blanks stay as they are, since only brackets and line ends delimit a header; every other byte
// outside PlainNameChar becomes lowercase %XX, so "a]b" is written "a%5db".
void AppendEscapedName(std::string& out, std::string_view name)
{
    for (unsigned char c : name) {
        if (PlainNameChar(c) || c == ' ') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

// Inverse of AppendEscapedName for one name that also takes raw bytes from 0x80; a stray bracket,
// a control byte, a bad escape or an empty name makes the whole header invalid.
std::optional<std::string> UnescapeName(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            auto b = HexByte(s, i + 1);
            // A key name never holds the path separator: decoded, it would split the key.
            if (!b || *b == '\\')
                return std::nullopt;
            out.push_back(static_cast<char>(*b));
            i += 2;
        } else if (PlainNameChar(c) || c == ' ' || c >= 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// --- quoted texts: value names and REG_SZ data

void AppendQuoted(std::string& out, std::string_view text)
{
    // Escapes quote and backslash with a backslash, and writes every byte outside 0x20..0x7E as
    // \xHH, so a tab comes out as \x09.
    out.push_back('"');
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // Also bytes above 0x7F: the file stays ASCII, so no editor can re-encode a text.
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out.push_back('"');
}

// Reads a quoted text starting at s[pos] == '"'; pos ends behind the closing quote.
std::optional<std::string> ReadQuoted(std::string_view s, size_t& pos)
{
    // Takes exactly the escapes AppendQuoted writes, plus raw bytes from 0x80; control bytes and
    // DEL are refused.
    if (pos >= s.size() || s[pos] != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size())
                return std::nullopt;
            char e = s[i + 1];
            if (e == '"' || e == '\\') {
                out.push_back(e);
                ++i;
            } else if (e == 'x') {
                auto b = HexByte(s, i + 2);
                if (!b)
                    return std::nullopt;
                out.push_back(static_cast<char>(*b));
                i += 3;
            } else {
                return std::nullopt;
            }
        } else if (c >= 0x20 && c != 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt; // no closing quote: a cut line
}

// Comma-separated byte pairs with no blanks and no trailing comma: "0a,ff" gives bytes 10 and 255,
// "0a," and "a,ff" fail, and an empty list gives empty data.
std::optional<std::string> ReadHexList(std::string_view s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = HexByte(s, i);
        if (!b)
            return std::nullopt;
        out.push_back(static_cast<char>(*b));
        i += 2;
        if (i == s.size())
            break;
        if (s[i] != ',' || i + 1 == s.size())
            return std::nullopt;
        ++i;
    }
    return out;
}

void AppendHexList(std::string& out, std::string_view data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(',');
        auto c = static_cast<unsigned char>(data[i]);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Parses `"name"=type:data`; nullopt when anything is off.
std::optional<RegistryValue> ParseValueLine(std::string_view line)
{
    size_t pos = 0;
    auto name = ReadQuoted(line, pos);
    if (!name || pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    std::string_view encoded = line.substr(pos + 1);
    RegistryValue v;
    v.name = std::move(*name);
    if (StartsWith(encoded, "dword:")) {
        std::string_view digits = encoded.substr(6);
        // Exactly eight digits, so the number always fits a DWORD.
        if (digits.size() != 8)
            return std::nullopt;
        DWORD n = 0;
        for (char c : digits) {
            int h = Ascii::HexValue(c);
            if (h < 0)
                return std::nullopt;
            n = n * 16 + static_cast<DWORD>(h);
        }
        v.type = kRegDword;
        // Least significant byte first: "dword:00000102" gives n = 258 and data 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            v.data.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        return v;
    }
    if (StartsWith(encoded, "sz:")) {
        size_t at = 3;
        auto text = ReadQuoted(encoded, at);
        if (!text || at != encoded.size())
            return std::nullopt;
        v.type = kRegSz;
        v.data = std::move(*text);
        return v;
    }
    std::string_view list;
    if (StartsWith(encoded, "hex:")) {
        v.type = kRegBinary;
        list = encoded.substr(4);
    } else if (StartsWith(encoded, "hex(")) {
        size_t close = encoded.find("):");
        // close == 4 means "hex():" with no digits, and close > 12 means more than eight digits;
        // "hex(7):01" gives close = 5 and type 7.
        if (close == std::string_view::npos || close == 4 || close > 12)
            return std::nullopt;
        DWORD type = 0;
        for (char c : encoded.substr(4, close - 4)) {
            int h = Ascii::HexValue(c);
            if (h < 0)
                return std::nullopt;
            type = type * 16 + static_cast<DWORD>(h);
        }
        v.type = type;
        list = encoded.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ReadHexList(list);
    if (!bytes)
        return std::nullopt;
    v.data = std::move(*bytes);
    return v;
}

// Header text between the brackets -> key path; nullopt for a broken name.
std::optional<std::string> ParseHeader(std::string_view inner)
{
    std::string path;
    // "[]" names the root, whose path is empty; Format writes the root's values under it.
    if (inner.empty())
        return path;
    size_t start = 0;
    for (;;) {
        size_t sep = inner.find('\\', start);
        // Each backslash-separated name is unescaped on its own, so two backslashes in a row fail
        // on the empty name between them.
        auto name = UnescapeName(inner.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (!name)
            return std::nullopt;
        if (!path.empty())
            path.push_back('\\');
        path += *name;
        if (sep == std::string_view::npos)
            return path;
        start = sep + 1;
    }
}

std::string_view LastName(std::string_view path)
{
    size_t sep = path.rfind('\\');
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

} // namespace

// The root must exist from the start: CreateKey dereferences its lookup without a check.
RegistryFile::RegistryFile() { m_keys.emplace(std::string(), RegistryKey{}); }

// Every key path and value name is compared in this folded form, so lookups ignore case.
std::string RegistryFile::Fold(std::string_view text)
{
    return Ascii::Lower(text);
}

const RegistryKey* RegistryFile::FindKey(std::string_view path) const
{
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

RegistryKey* RegistryFile::FindKey(std::string_view path)
{
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

RegistryKey& RegistryFile::CreateKey(std::string_view path, bool& created)
{
    // Walks the path one level at a time and creates each missing level; created is true when any
    // level was new, and an empty path gives the root.
    created = false;
    RegistryKey* key = &m_keys.find(std::string())->second;
    std::string display;
    size_t start = 0;
    while (start < path.size()) {
        size_t sep = path.find('\\', start);
        size_t end = sep == std::string_view::npos ? path.size() : sep;
        std::string_view name = path.substr(start, end - start);
        std::string folded = Fold(path.substr(0, end));
        auto it = m_keys.find(folded);
        if (it == m_keys.end()) {
            RegistryKey fresh;
            // A new level extends its parent's stored path: with "SOFTWARE" present, CreateKey of
            // software\Foo stores SOFTWARE\Foo.
            fresh.path = display.empty() ? std::string(name) : display + '\\' + std::string(name);
            it = m_keys.emplace(folded, std::move(fresh)).first;
            created = true;
        }
        key = &it->second;
        display = key->path; // existing ancestors keep their own case
        start = end + 1;
    }
    return *key;
}

bool RegistryFile::HasSubkeys(std::string_view path) const
{
    // In folded order, every descendant starts with the folded path plus a backslash, so the first
    // key after that prefix is a descendant if one exists; for the root, any other key counts.
    std::string prefix = path.empty() ? std::string() : Fold(path) + '\\';
    auto it = m_keys.upper_bound(prefix);
    if (path.empty())
        return it != m_keys.end();
    return it != m_keys.end() && StartsWith(it->first, prefix);
}

bool RegistryFile::DeleteKey(std::string_view path)
{
    // Refuses the root and any key with subkeys; it also returns false for a key that does not
    // exist.
    if (path.empty() || HasSubkeys(path))
        return false;
    return m_keys.erase(Fold(path)) == 1;
}

std::vector<std::string> RegistryFile::Subkeys(std::string_view path) const
{
    std::string prefix = path.empty() ? std::string() : Fold(path) + '\\';
    std::vector<std::pair<std::string, std::string>> found; // folded name, display name
    // Walks the run of keys under the prefix and keeps only direct children, whose rest has no
    // backslash; they are sorted by folded name but returned in display case.
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && StartsWith(it->first, prefix); ++it) {
        std::string_view rest = std::string_view(it->first).substr(prefix.size());
        if (!rest.empty() && rest.find('\\') == std::string_view::npos)
            found.emplace_back(std::string(rest), std::string(LastName(it->second.path)));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

const RegistryValue* RegistryFile::FindValue(const RegistryKey& key, std::string_view name)
{
    std::string folded = Fold(name);
    for (const RegistryValue& v : key.values)
        if (Fold(v.name) == folded)
            return &v;
    return nullptr;
}

RegistryValue* RegistryFile::FindValue(RegistryKey& key, std::string_view name)
{
    return const_cast<RegistryValue*>(FindValue(static_cast<const RegistryKey&>(key), name));
}

void RegistryFile::Parse(std::string_view text)
{
    m_keys.clear();
    m_keys.emplace(std::string(), RegistryKey{});
    m_junkLines = 0;
    RegistryKey* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Skips blank lines and lines starting with ';' or '#'; this test also makes line[0] safe
        // below.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            std::optional<std::string> path;
            // The last character must be the bracket, so trailing blanks or a lone "[" make the
            // header junk.
            if (line.size() >= 2 && line.back() == ']')
                path = ParseHeader(line.substr(1, line.size() - 2));
            if (path) {
                bool created;
                current = &CreateKey(*path, created);
            } else {
                current = nullptr; // its values have no safe home
                ++m_junkLines;
            }
            continue;
        }
        // Only a line starting with a quote can be a value; values before the first header or
        // after a broken one are junk, because current is null.
        auto value = line[0] == '"' ? ParseValueLine(line) : std::nullopt;
        if (!value || !current) {
            ++m_junkLines;
            continue;
        }
        if (RegistryValue* old = FindValue(*current, value->name)) {
            *old = std::move(*value); // a hand edit may repeat a name: the last one counts
            ++m_junkLines;
        } else {
            current->values.push_back(std::move(*value));
        }
    }
}

std::string RegistryFile::Format(std::string_view title) const
{
    std::string out;
    out += "; ";
    out += title;
    out += "\n; [key\\path] starts a key; \"name\"=dword:|sz:|hex:|hex(type): lines hold its values.\n";
    for (const auto& [folded, key] : m_keys) {
        // The root is skipped only when it has no values; every other key gets a header even when
        // empty, so empty keys are parsed back.
        if (folded.empty() && key.values.empty())
            continue;
        out.push_back('[');
        size_t start = 0;
        std::string_view path = key.path;
        while (start < path.size()) {
            size_t sep = path.find('\\', start);
            size_t end = sep == std::string_view::npos ? path.size() : sep;
            if (start)
                out.push_back('\\');
            AppendEscapedName(out, path.substr(start, end - start));
            start = end + 1;
        }
        out += "]\n";
        for (const RegistryValue& v : key.values) {
            AppendQuoted(out, v.name);
            out.push_back('=');
            // A dword whose data is not four bytes falls through to hex(4): with all its bytes;
            // data 02 01 00 00 gives n = 258, written "dword:00000102".
            if (v.type == kRegDword && v.data.size() == 4) {
                DWORD n = 0;
                for (int i = 3; i >= 0; --i)
                    n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
                char digits[16];
                std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(n));
                out += "dword:";
                out += digits;
            } else if (v.type == kRegSz) {
                out += "sz:";
                AppendQuoted(out, v.data);
            } else {
                if (v.type == kRegBinary) {
                    out += "hex:";
                } else {
                    char type[24];
                    // Other types are written in lowercase hex, e.g. type 7 as "hex(7):", the form
                    // ParseValueLine reads back.
                    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(v.type));
                    out += type;
                }
                AppendHexList(out, v.data);
            }
            out.push_back('\n');
        }
    }
    return out;
}
