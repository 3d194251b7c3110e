/*
 * Parses the words of a send command, from the command line or from a `zelp run` input line, into
 * a message plus the replace and timeout settings. Options take their value as the next word or
 * after "="; every word that is not an option is an operand, and there must be exactly one, the
 * game. The body comes from --body, from a file, or, on the command line only, from stdin with
 * "-".
 */
#include "host/SendArguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/AtomicFile.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"

namespace {

// "--id X" takes the next word and advances i past it, while "--id=X" gives "X". A word such as
// "--body-file" matches neither form for "--body", because it is neither equal to it nor starts
// with "--body=".
std::optional<std::string> TakeValue(const std::string& word, const std::string& name,
                                     const std::vector<std::string>& words, size_t& i)
{
    if (word == name) {
        if (i + 1 >= words.size())
            throw ZelpError::Usage("send: " + name + " needs a value");
        return words[++i];
    }
    if (word.rfind(name + "=", 0) == 0)
        return word.substr(name.size() + 1);
    return std::nullopt;
}

std::string ReadStandardInput()
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // Reads to end of file, retrying reads that a signal interrupts.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ZelpError(std::string("cannot read the body from the standard input: ") + std::strerror(errno));
        }
        if (got == 0)
            return bytes;
        // The size is checked before appending, so the body never grows past AtomicFile::MaxSize.
        if (bytes.size() + static_cast<size_t>(got) > AtomicFile::MaxSize)
            throw ZelpError("the body on the standard input is larger than " + std::to_string(AtomicFile::MaxSize) +
                            " bytes");
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

double ParseTimeout(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "1e3" passes, while "5s", "", "nan", "inf", 0 and negative
    // values are refused.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 1e9)
        throw ZelpError::Usage("send: --timeout needs a number of seconds above 0, up to 1000000000, not \"" +
                               TextEscape::Escape(text) + "\"");
    return seconds;
}

} // namespace

SendArguments::Parsed SendArguments::Parse(const std::vector<std::string>& words, bool commandLine)
{
    Parsed parsed;
    std::vector<std::string> operands;
    std::optional<std::string> id;
    std::optional<std::string> body;
    std::optional<std::string> bodyFile;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Once "--" is seen, every later word is an operand, even one that starts with "-". An
        // empty word is an operand too, and is refused below as a game name.
        if (optionsEnded || word.empty() || word[0] != '-') {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
        } else if (commandLine && word == "--replace") {
            parsed.replace = true;
        } else if (auto value = TakeValue(word, "--id", words, i)) {
            id = std::move(value);
        } else if (auto value = TakeValue(word, "--turn", words, i)) {
            parsed.message.turn = std::move(*value);
        } else if (auto value = TakeValue(word, "--body", words, i)) {
            body = std::move(value);
        } else if (auto value = TakeValue(word, "--body-file", words, i)) {
            bodyFile = std::move(value);
        } else if (auto value = commandLine ? TakeValue(word, "--timeout", words, i) : std::optional<std::string>()) {
            parsed.timeout = ParseTimeout(*value);
        } else {
            throw ZelpError::Usage("send: unknown option \"" + TextEscape::Escape(word) +
                                   "\" (put -- before a game name that begins with \"-\")");
        }
    }
    // "send a b --id x" has two operands and is refused.
    if (operands.size() != 1)
        throw ZelpError::Usage(operands.empty() ? "send: needs a GAME" : "send: needs exactly one GAME");
    if (operands.front().empty())
        throw ZelpError::Usage("send: the game name must not be empty");
    if (!id)
        throw ZelpError::Usage("send: needs --id ID, which names the message");
    // The id is checked before any body is read, so a bad id never consumes stdin or a file.
    Outbox::CheckId(*id);
    // Exactly one of --body and --body-file must be given.
    if (body.has_value() == bodyFile.has_value())
        throw ZelpError::Usage("send: needs either --body TEXT or --body-file FILE");

    parsed.message.game = operands.front();
    parsed.message.id = *id;
    if (body) {
        parsed.message.body = *body;
    } else if (*bodyFile == "-") {
        if (!commandLine)
            throw ZelpError::Usage("send: --body-file - reads the standard input, which carries the commands here");
        parsed.message.body = ReadStandardInput();
    } else {
        std::optional<std::string> bytes = AtomicFile::Read(*bodyFile);
        // A file that AtomicFile::Read gives no bytes for is reported with the ENOENT message.
        if (!bytes)
            throw ZelpError("cannot read " + *bodyFile + ": " + std::strerror(ENOENT));
        parsed.message.body = std::move(*bytes);
    }
    return parsed;
}
