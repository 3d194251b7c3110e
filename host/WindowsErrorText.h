// The meaning of the Windows error numbers that the plug-in's texts carry ("I/O error (183)",
// "Intialization failed. (Error=5)", "socket error 10061"), in the words of the system's own
// error texts, so a reader does not have to look them up.
//
// One table for the numbers the plug-in and the layer use (file, share and network errors and
// the socket errors); a number not in it is left alone. Stateless; safe from any thread.
#pragma once

#include <string>

class WindowsErrorText {
public:
    // The meaning of `code`, or nullptr when the table does not have it.
    static const char* Meaning(unsigned long code);
    // `text` with the meaning beside every error number it carries in one of the three forms:
    // "error (183)" -> "error (183): file exists", "Error=5" -> "Error=5: access denied",
    // "socket error 10061" -> "socket error 10061: connection refused".
    static std::string Explain(const std::string& text);
};
