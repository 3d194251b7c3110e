// RegistryFile: the keys and values of one registry root in memory, and their text form.
// Internal to the layer (not exported); the registry calls in Registry.h sit on top of it.
//
// Key paths are names joined by '\'; "" is the root key, which always exists. Names of keys
// and values are compared without regard to ASCII case and keep the case they were created
// with. Every key's ancestors exist.
//
// Text form, one item per line:
//   ; comment
//   [Software\Vendor\Key]            a key; bytes outside printable ASCII, '%', '[' and ']'
//                                    in names are written %XX
//   "Name"=dword:0000002a            REG_DWORD of exactly 4 bytes (the number, in hex)
//   "Name"=sz:"text\x01\"\\"         REG_SZ: exactly the stored bytes ("\\", "\"", "\xHH")
//   "Name"=hex:01,02,ff              REG_BINARY (any number of bytes, also none)
//   "Name"=hex(7):61,00              any other type (number in hex), or a DWORD not of 4 bytes
// Parsing never fails: a line that does not read cleanly is skipped (with the values that
// follow a broken key line) and the text is marked as not clean.
//
// Thread safety: none; the registry serialises all use.
#pragma once

#include "platform/WinTypes.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};

struct RegistryKey {
    std::string path;                  // with the case it was created with
    std::vector<RegistryValue> values; // in the order they were first set
};

class RegistryFile {
public:
    RegistryFile();

    static std::string Fold(std::string_view text);

    // path must be well formed (no empty names); lookups ignore case.
    const RegistryKey* FindKey(std::string_view path) const;
    RegistryKey* FindKey(std::string_view path);
    // Creates the key and any missing ancestor; returns the key, created tells whether it is new.
    RegistryKey& CreateKey(std::string_view path, bool& created);
    // Removes a key that has no subkeys; false when it has some or does not exist.
    bool DeleteKey(std::string_view path);
    bool HasSubkeys(std::string_view path) const;
    // Names of the direct subkeys, ordered without regard to case.
    std::vector<std::string> Subkeys(std::string_view path) const;

    static const RegistryValue* FindValue(const RegistryKey& key, std::string_view name);
    static RegistryValue* FindValue(RegistryKey& key, std::string_view name);

    // Replaces the content with what the text holds.
    void Parse(std::string_view text);
    std::string Format(std::string_view title) const;
    // False when the last Parse met a line it could not read.
    bool Clean() const noexcept { return m_junkLines == 0; }
    int JunkLines() const noexcept { return m_junkLines; }
    void MarkUnclean() noexcept { ++m_junkLines; }

private:
    std::map<std::string, RegistryKey> m_keys; // by folded path
    int m_junkLines = 0;
};
