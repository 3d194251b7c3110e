// Game text to UTF-8. Reports and letters arrive in Windows-1251, KOI8-R or DOS 866 (IBM866);
// ToUtf8 converts from one of them (DOS 866 through the layer's OEM-to-ANSI conversion, so it
// gives what the plug-in's own "DOS (866)" conversion gives, then as Windows-1251), and Detect
// picks the one in which the text reads most like Russian: small letters over capitals, common
// letters over rare ones, letters over signs. Text that is valid UTF-8 is detected as such and
// passes unchanged; so does plain ASCII. A byte with no character becomes U+FFFD.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class CyrillicText {
public:
    enum class Encoding { Utf8, Windows1251, Koi8r, Dos866 };

    // "utf-8", "1251" / "cp1251" / "windows-1251", "koi8-r" / "koi8", "866" / "cp866" / "dos" /
    // "ibm866", in any case; nothing for another name.
    static std::optional<Encoding> Named(std::string_view name);
    static const char* NameOf(Encoding encoding);
    static Encoding Detect(std::string_view bytes);
    static std::string ToUtf8(std::string_view bytes, Encoding encoding);
};
