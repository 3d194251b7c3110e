/*
 * Splits a line in one pass: `word` collects the current word's bytes, `quoted` says whether
 * blanks belong to it, and `inWord` says whether a word has begun, so that a bare "" still yields
 * an empty word.
 */
#include "host/CommandWords.h"

#include "host/TextEscape.h"
#include "host/ZelpError.h"

std::vector<std::string> CommandWords::Split(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // Any other character, a quote included, starts a word.
        inWord = true;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c != '\\') {
            word += c;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            ++i;
            continue;
        }
        // The other escapes are TextEscape's: \\ \n \r \t \xNN.
        const size_t length = i + 1 < line.size() && line[i + 1] == 'x' ? 4 : 2;
        std::string byte;
        std::string reason;
        if (!TextEscape::Unescape(line.substr(i, length), byte, reason))
            throw ZelpError::Usage(reason);
        word += byte;
        // Skips the rest of the escape: for \xNN the length is 4, so this adds 3, and the loop's
        // ++i moves past the last digit.
        i += length - 1;
    }
    if (quoted)
        throw ZelpError::Usage("a quote (\") is left open");
    if (inWord)
        words.push_back(std::move(word));
    return words;
}
