// Small helpers shared by the mail tests: fixture messages, folder listings, whole files.
#pragma once

#include <string>
#include <vector>

// The bytes of tests/mail/fixtures/NAME.
std::string Fixture(const std::string& name);
// The names (not paths) of the files in `folder`, sorted.
std::vector<std::string> FilesIn(const std::string& folder);
// `text` with every "\n" that is not already preceded by "\r" turned into "\r\n".
std::string WithCrlf(const std::string& text);
// A failure text as expected: a link the server closed reaches the client as an end or as a
// reset, depending on timing, so the two causes count as one.
bool SameFailure(const std::string& actual, const std::string& expected);
