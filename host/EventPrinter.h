// What zelp prints while the plug-in runs (run, send, fetch): one line per event, for scripts or
// for people.
//
// Every event comes as its porcelain line, the exact line scripts read (the forms HostWindow
// documents, the "handed" line of a message handed over, the "fetched" summary of zelp fetch),
// together with what a person wants to see beside it (the game, the final file, the fields of a
// message). With the porcelain style the line is printed as it is, always. Otherwise the readable
// form is printed when its level is shown:
//   Quiet    failures only                                   (-q)
//   Normal   failures and the events: files filed, orders handed over and sent, counts (default)
//   Verbose  also the plug-in's progress, its states and the host's answers           (-v)
//
// The readable forms are the rows of the table Forms in EventPrinter.cpp, one row per kind of
// line (the first word of the porcelain line): the level it shows at and how it reads. A kind
// with no row is printed at Normal as its porcelain line, so a new line is never lost. To give a
// new line a readable form, add its row, e.g.
//     {"archived", Fixed(Level::Normal), [](const Event& e, const View& v) { return "kept " + v.Path(e.file); }},
//
// The style and level are chosen once per process, by the command line, before any output
// (Configure); until then they are Porcelain and Normal, which in-process tests see. Readable
// lines begin with "GAME: " when the event's game is known: the event names it, or the printer's
// game (SetGame) when the session runs a single game. Paths below the home are shown relative
// to it. Windows error numbers get their meaning beside them (WindowsErrorText).
//
// Print writes to the FILE* given and flushes each line; a write that fails (a closed pipe) ends
// the printing, not the caller. For the thread that owns the output (zelp's main thread).
#pragma once

#include <cstdio>
#include <map>
#include <string>

class EventPrinter {
public:
    enum class Style { Porcelain, Readable };
    enum class Level { Quiet = 0, Normal = 1, Verbose = 2 };
    struct Event {
        std::string line;                           // the porcelain line, without its line end
        std::string game;                           // zelp's game it concerns, when known
        std::string text;                           // a status text, unescaped
        std::string file;                           // the file it concerns, when known
        std::map<std::string, std::string> fields;  // a message's fields (sent, received, handed)
    };

    // What a readable form is given besides the event.
    class View {
    public:
        explicit View(const std::string& home) : m_home(home) {}
        // `path` relative to the home when below it.
        std::string Path(const std::string& path) const;
        static std::string Field(const Event& event, const char* key);

    private:
        const std::string& m_home;
    };

    static void Configure(Style style, Level level);
    static Style CurrentStyle();
    static Level CurrentLevel();

    // `home`: the home's absolute path (for shorter paths), may be empty.
    EventPrinter(FILE* out, std::string home);

    // The game of events that name none (a status text): the one game a session runs.
    void SetGame(std::string game) { m_game = std::move(game); }
    void Print(const Event& event);
    // A line of the host's own (help text), printed in both styles at Normal.
    void Print(const std::string& line) { Print(Event{line, {}, {}, {}, {}}); }

private:
    void Write(const std::string& line);

    FILE* m_out;
    std::string m_home;
    std::string m_game;
    bool m_broken = false;
};
