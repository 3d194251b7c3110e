/*
 * Turns a status text from the plug-in into a Reading: a Kind, a Cause for failures, and the
 * number for count texts. Read tests exact texts and prefix or suffix forms in a fixed order:
 * progress first, then outcome counts, incomplete reports, and last the failures grouped by cause.
 * A failure text that matches no known form leaves Read as Kind::Other with Cause::None. CauseName
 * gives the word shown for a Cause. The helpers compare string_views, so no text is copied.
 */
#include "host/PluginStatus.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace {

// substr clamps to the text's size, so a prefix longer than the text compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The size test must come first, because for a shorter text size() - suffix.size() would wrap
    // around.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes)
{
    for (std::string_view prefix : prefixes)
        if (StartsWith(text, prefix))
            return true;
    return false;
}

// The number a count text begins with ("4 new message(s) found."), -1 when it has none.
int LeadingCount(std::string_view text)
{
    long value = 0;
    size_t i = 0;
    // At most 9 digits are read, so the value stays within 999999999 and fits an int. For "4 new
    // message(s) found." the loop stops at the blank with i = 1 and value 4. A text that starts
    // with no digit leaves i = 0 and gives -1.
    for (; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return i == 0 ? -1 : static_cast<int>(value);
}

} // namespace

PluginStatus::Reading PluginStatus::Read(const std::string& status)
{
    const std::string_view text = status;
    Reading reading;
    // Progress texts are matched whole, or by their fixed start and end around a quoted name,
    // before any count or failure form is tried.
    if (text == "Ready" || text == "Checking..." || text == "Login..." || text == "Login complete..." ||
        (StartsWith(text, "Game \"") && EndsWith(text, "\" intializing.")) ||
        (StartsWith(text, "The message \"") && EndsWith(text, "\" was sent successfully."))) {
        reading.kind = Kind::Progress;
        return reading;
    }
    if (text == "No messages.") {
        reading.kind = Kind::Found;
        return reading;
    }
    // The count form needs the exact tail from the first blank onward. "12 new message(s) found."
    // gives Found with 12, and "3 message(s) was skipped." gives Skipped with 3. Any other tail
    // after digits falls through to the failure checks.
    if (const int count = LeadingCount(text); count >= 0) {
        if (text.substr(text.find(' ')) == " new message(s) found.") {
            reading.kind = Kind::Found;
            reading.count = count;
            return reading;
        }
        if (text.substr(text.find(' ')) == " message(s) was skipped.") {
            reading.kind = Kind::Skipped;
            reading.count = count;
            return reading;
        }
    }

    if (StartsWith(text, "The report arrived incomplete ")) {
        reading.kind = Kind::Incomplete;
        return reading;
    }

    // Every later branch keeps Failure and only sets a cause. Only the final else turns the
    // reading into Kind::Other.
    reading.kind = Kind::Failure;
    // This test must stay ahead of the broader "Cannot connect to " prefix below, or a missing
    // server would read as a Network failure.
    if (StartsWith(text, "Cannot connect to :")) {
        // No server set: the peer is only ":PORT".
        reading.cause = Cause::Configuration;
    } else if (text == "Login failed...") {
        // A game server refused the race or its password.
        reading.cause = Cause::Login;
    } else if (StartsWith(text, "Cannot log in to ")) {
        // HOST:PORT, then the cause: the server's own "-ERR" reply is a refused login; anything
        // else (closed, reset, silent) broke the link.
        const size_t cause = text.find(": ", std::string_view("Cannot log in to ").size());
        // For "Cannot log in to h:110: -ERR denied" the search starts after the prefix. The ":" in
        // "h:110" is not followed by a blank, so the match is the ": " after the port, and the
        // "-ERR" there makes the cause Login.
        reading.cause = cause != std::string_view::npos && StartsWith(text.substr(cause + 2), "-ERR")
                            ? Cause::Login
                            : Cause::Network;
    } else if (StartsWithAny(text, {"Cannot connect to ", "Cannot count the messages on ",
                                    "Cannot read the header of message ", "Cannot retrieve message ",
                                    "Cannot open a mail session with ", "Cannot start the mail text on ",
                                    "Cannot deliver the mail to ", "Can't connect to server ", "Can't access to "})) {
        reading.cause = Cause::Network;
    } else if (text == "The game has no POP3 server to check." || text == "The game has no SMTP server to send through." ||
               text == "Empty reports or mail directory." || StartsWith(text, "Cannot send the mail: the recipient list")) {
        reading.cause = Cause::Configuration;
    } else if (StartsWithAny(text, {"I/O error", "Unspecified POP3 error", "Intialization failed.", "Internal error.",
                                    "Can't create unique file name.", "Error delivering message ",
                                    "The web interface answered with HTTP status ", "Cannot send mail "})) {
        reading.cause = Cause::Other;
    } else {
        reading.kind = Kind::Other;
    }
    return reading;
}

const char* PluginStatus::CauseName(Cause cause)
{
    // The switch has no default. None, or any value not listed, falls out to the empty text.
    switch (cause) {
    case Cause::Network: return "network";
    case Cause::Login: return "login";
    case Cause::Configuration: return "configuration";
    case Cause::Other: return "other";
    case Cause::None: break;
    }
    return "";
}
