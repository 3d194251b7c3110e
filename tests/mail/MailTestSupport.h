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
