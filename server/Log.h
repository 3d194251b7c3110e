// The server's log: one line per request or event on standard error, "zelp-server HH:MM:SS text"
// (UTC), written whole with one write so lines of a crowded terminal never mix. Called from the
// server's one thread only; a failing write (a closed standard error) is ignored.
#pragma once

#include <string>

void LogLine(const std::string& text);

// `text` made printable for a log line: bytes below 32, 127 and the backslash become \xNN, so a
// client's bytes can never forge a line or a terminal sequence. At most `limit` bytes are shown.
std::string Printable(const std::string& text, size_t limit = 80);
