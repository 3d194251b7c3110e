/*
 * Turns each event into one output line. With the porcelain style the line goes out unchanged.
 * Otherwise Print picks the Forms row whose kind is the line's first word, asks it for the event's
 * level, and drops the event when that level is above the configured one; if not, it renders the
 * readable text and puts the game before it. The style and level are two globals shared by every
 * printer and set by Configure. Write flushes each line and falls silent for good after the first
 * failed write.
 */
#include "host/EventPrinter.h"

#include <functional>

#include "host/PluginStatus.h"
#include "host/WindowsErrorText.h"

namespace {

using Event = EventPrinter::Event;
using Level = EventPrinter::Level;
using View = EventPrinter::View;

EventPrinter::Style g_style = EventPrinter::Style::Porcelain;
Level g_level = Level::Normal;

// One row of the table: kind is compared with the first word of the porcelain line, and level
// decides whether the event shows at the configured level.
struct Form {
    const char* kind;
    std::function<Level(const Event&)> level;
    // The readable line without the game; empty says nothing.
    std::function<std::string(const Event&, const View&)> render;
};

// The level function of a row whose events show at one level, whatever they say.
std::function<Level(const Event&)> Fixed(Level level)
{
    return [level](const Event&) { return level; };
}

// "Cannot log in ..." reads "GAME: cannot log in ..."; other texts keep their capitals (names).
std::string Sentence(const std::string& text)
{
    std::string result = WindowsErrorText::Explain(text);
    if (result.rfind("Cannot ", 0) == 0 || result.rfind("Can't ", 0) == 0)
        result[0] = 'c';
    return result;
}

std::string Turn(const Event& event)
{
    const std::string turn = View::Field(event, "Turn");
    return turn.empty() ? std::string() : " (turn " + turn + ")";
}

// Expects a line that begins with "state " (six characters). The decimal number after it is kept
// whole, and its four low bits are named: "state 5" reads "state 5 (ready, failed)". Higher bits
// show only in the number.
std::string StateText(const std::string& line)
{
    const unsigned long state = std::strtoul(line.c_str() + 6, nullptr, 10);
    std::string names;
    const char* const bits[] = {"ready", "busy", "failed", "error"};
    for (int bit = 0; bit < 4; ++bit)
        if ((state & (1ul << bit)) != 0)
            names += std::string(names.empty() ? "" : ", ") + bits[bit];
    return "state " + std::to_string(state) + (names.empty() ? "" : " (" + names + ")");
}

std::string ReceivedText(const Event& event)
{
    const std::string type = View::Field(event, "Type");
    const std::string from = View::Field(event, "From");
    const std::string turn = View::Field(event, "Turn");
    // Types 2 and 3 win over the sender. For other types, the sender Server means a listing,
    // GameMaster means an invitation, and any other sender means a letter. A turn of "0" is left
    // out, like a missing one.
    std::string what = type == "2" ? "hypercast from " + from
                       : type == "3" ? "broadcast from " + from
                       : from == "Server" ? "listing"
                       : from == "GameMaster" ? "invitation"
                                              : "letter from " + from;
    return what + (turn.empty() || turn == "0" ? "" : ", turn " + turn);
}

// "Demo?players=3&turn=5" (entry 0) reads "new game Demo (players=3, turn=5), entry 0".
std::string NewGameText(const Event& event)
{
    const size_t mark = event.text.find('?');
    std::string text = "new game " + event.text.substr(0, mark);
    if (mark != std::string::npos && mark + 1 < event.text.size()) {
        std::string pairs = event.text.substr(mark + 1);
        // Each "&" becomes the two characters ", ", so the next search starts two places past it:
        // "players=3&turn=5" gives "players=3, turn=5". Without a "?", the whole text is the name
        // and no pairs are added.
        for (size_t at = pairs.find('&'); at != std::string::npos; at = pairs.find('&', at + 2))
            pairs.replace(at, 1, ", ");
        text += " (" + pairs + ")";
    }
    return text + ", entry " + View::Field(event, "Index");
}

// One row per kind of porcelain line; see the header for adding one.
const Form Forms[] = {
    {"status",
     [](const Event& e) {
         // Failures show even at Quiet and progress texts only at Verbose; every other kind shows
         // at Normal.
         switch (PluginStatus::Read(e.text).kind) {
         case PluginStatus::Kind::Failure: return Level::Quiet;
         case PluginStatus::Kind::Progress: return Level::Verbose;
         default: return Level::Normal;
         }
     },
     [](const Event& e, const View&) {
         const PluginStatus::Reading reading = PluginStatus::Read(e.text);
         // A Found reading of 0 reads "no new messages"; texts of any other kind go through
         // Sentence.
         if (reading.kind == PluginStatus::Kind::Found)
             return reading.count == 0 ? std::string("no new messages") : std::to_string(reading.count) + " new";
         if (reading.kind == PluginStatus::Kind::Skipped)
             return std::to_string(reading.count) + " skipped";
         return Sentence(e.text);
     }},
    {"state", Fixed(Level::Verbose), [](const Event& e, const View&) { return StateText(e.line); }},
    {"handed", Fixed(Level::Normal),
     [](const Event& e, const View&) { return "sending order " + View::Field(e, "ID") + Turn(e); }},
    {"sent", Fixed(Level::Normal),
     [](const Event& e, const View&) { return "order " + View::Field(e, "ID") + Turn(e) + " sent"; }},
    {"received", Fixed(Level::Normal), [](const Event& e, const View&) { return ReceivedText(e); }},
    {"query",
     [](const Event& e) {
         // Queries other than report-turn show only at Verbose, as their porcelain line. A refused
         // report turn counts as a failure and shows at Quiet.
         if (e.line.rfind("query report-turn ", 0) != 0)
             return Level::Verbose;
         return View::Field(e, "Refused") == "1" ? Level::Quiet : Level::Normal;
     },
     [](const Event& e, const View& v) {
         if (e.line.rfind("query report-turn ", 0) != 0)
             return e.line;
         if (View::Field(e, "Refused") == "1")
             return "the report " + v.Path(e.file) + " was refused: zelp could not keep a copy of it";
         const std::string turn = View::Field(e, "Turn");
         if (turn.empty())
             return "no turn found in the report " + v.Path(e.file) + "; it is filed without one";
         return "report turn " + turn + " -> " + v.Path(e.file);
     }},
    {"archived", Fixed(Level::Verbose), [](const Event& e, const View& v) { return "kept a copy in " + v.Path(e.file); }},
    {"game", Fixed(Level::Normal), [](const Event& e, const View&) { return NewGameText(e); }},
    {"joined", Fixed(Level::Normal), [](const Event& e, const View&) { return "joined the game at " + e.text; }},
    {"notification", Fixed(Level::Verbose), [](const Event& e, const View&) { return e.line; }},
    {"fetched",
     [](const Event& e) { return View::Field(e, "Failed") == "0" ? Level::Normal : Level::Quiet; },
     [](const Event& e, const View&) {
         // Reads e.g. "4 filed, 0 pending, 2 skipped". A failed game adds its cause, and its level
         // lets it show even at Quiet.
         std::string text = View::Field(e, "Filed") + " filed, " + View::Field(e, "Pending") + " pending, " +
                            View::Field(e, "Skipped") + " skipped";
         const std::string failed = View::Field(e, "Failed");
         return text + (failed == "0" ? "" : ", failed (" + View::Field(e, "Cause") + ")");
     }},
};

std::string KindOf(const std::string& line)
{
    // With no space, the whole line is the kind.
    return line.substr(0, line.find(' '));
}

} // namespace

std::string EventPrinter::View::Path(const std::string& path) const
{
    // Drops the home and the "/" after it: with home "/h", "/h/g/x.rep" reads "g/x.rep". "/h/" and
    // "/hx/y" stay as they are, and an empty home shortens nothing.
    if (!m_home.empty() && path.size() > m_home.size() + 1 && path.compare(0, m_home.size(), m_home) == 0 &&
        path[m_home.size()] == '/')
        return path.substr(m_home.size() + 1);
    return path;
}

std::string EventPrinter::View::Field(const Event& event, const char* key)
{
    const auto found = event.fields.find(key);
    return found == event.fields.end() ? std::string() : found->second;
}

void EventPrinter::Configure(Style style, Level level)
{
    g_style = style;
    g_level = level;
}

EventPrinter::Style EventPrinter::CurrentStyle() { return g_style; }
EventPrinter::Level EventPrinter::CurrentLevel() { return g_level; }

EventPrinter::EventPrinter(FILE* out, std::string home) : m_out(out), m_home(std::move(home)) {}

void EventPrinter::Print(const Event& event)
{
    if (g_style == Style::Porcelain) {
        Write(event.line);
        return;
    }
    const std::string kind = KindOf(event.line);
    const Form* form = nullptr;
    // There is no break, so if two rows share a kind, the last one wins. A kind with no row shows
    // at Normal as its raw line.
    for (const Form& each : Forms)
        if (kind == each.kind)
            form = &each;
    const Level level = form != nullptr ? form->level(event) : Level::Normal;
    // Higher values print more: a Verbose event (2) is dropped at Normal (1).
    if (static_cast<int>(level) > static_cast<int>(g_level))
        return;
    // View holds a reference to m_home, so it must not outlive this call.
    const View view(m_home);
    const std::string text = form != nullptr ? form->render(event, view) : event.line;
    if (text.empty())
        return;
    std::string game = event.game;
    if (game.empty())
        game = View::Field(event, "GameName");
    // The printer's own game is used only for kinds with a row, so host lines given as plain
    // strings (help text) get no prefix.
    if (game.empty() && form != nullptr)
        game = m_game;
    Write(game.empty() ? text : game + ": " + text);
}

void EventPrinter::Write(const std::string& line)
{
    // m_broken is never reset. The text, the newline and the flush are each checked, and the first
    // failure ends all output from this printer.
    if (m_broken)
        return;
    if (std::fputs(line.c_str(), m_out) < 0 || std::fputc('\n', m_out) == EOF || std::fflush(m_out) != 0)
        m_broken = true;
}
