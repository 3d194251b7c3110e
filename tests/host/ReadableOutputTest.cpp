// The readable output: what a plug-in status means (PluginStatus), the meaning of Windows error
// numbers (WindowsErrorText), and the lines EventPrinter makes of the porcelain ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/EventPrinter.h"
#include "host/PluginStatus.h"
#include "host/WindowsErrorText.h"

namespace {

// Explain recognises a number in three forms, "(N)", "(Error=N)" and "error N", and puts ":
// meaning" right after the number, before whatever closes it; "(Error=5)" becomes "(Error=5:
// access denied)" and "socket error 10061." keeps its final period after the meaning.
TEST(WindowsErrorTextTest, NumbersInTheirThreeFormsGetTheirMeaning)
{
    // Each row pairs an input with the exact text Explain must return; the rows after the comment
    // must come back unchanged.
    const struct {
        const char* text;
        const char* explained;
    } cases[] = {
        {"I/O error (183)", "I/O error (183): file exists"},
        {"I/O error (112)", "I/O error (112): disk full"},
        {"Intialization failed. (Error=5)", "Intialization failed. (Error=5: access denied)"},
        {"Cannot connect: socket error 10061.", "Cannot connect: socket error 10061: connection refused."},
        {"cannot open the key (error 2)", "cannot open the key (error 2: file not found)"},
        // Unknown numbers, numbers not behind "error", and an explained text stay as they are.
        {"I/O error (4242)", "I/O error (4242)"},
        {"3 new message(s) found.", "3 new message(s) found."},
        {"I/O error (183): file exists", "I/O error (183): file exists"},
        {"error (", "error ("},
        {"terror 32x", "terror 32x"},
    };
    // The input is streamed into the failure message so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(WindowsErrorText::Explain(c.text), c.explained) << c.text;
    // Meaning gives the bare text for a known number and nullptr for an unknown one, as 7777
    // shows; Explain leaves such a number alone, as the 4242 row shows.
    EXPECT_STREQ(WindowsErrorText::Meaning(10060), "connection timed out");
    EXPECT_EQ(WindowsErrorText::Meaning(7777), nullptr);
}

TEST(PluginStatusTest, EveryTextIsReadAsProgressCountOrFailureWithItsCause)
{
    using K = PluginStatus::Kind;
    using C = PluginStatus::Cause;
    // Each row fixes a kind, a cause and a count; count is nonzero only where the text leads with
    // a number of messages, and "5 apples" stays Other despite its number.
    const struct {
        const char* text;
        K kind;
        C cause;
        int count;
    } cases[] = {
        {"Ready", K::Progress, C::None, 0},
        {"Checking...", K::Progress, C::None, 0},
        {"Game \"Galaxy\" intializing.", K::Progress, C::None, 0},
        {"The message \"o1\" was sent successfully.", K::Progress, C::None, 0},
        {"No messages.", K::Found, C::None, 0},
        {"12 new message(s) found.", K::Found, C::None, 12},
        {"3 message(s) was skipped.", K::Skipped, C::None, 3},
        {"The report arrived incomplete 3 times; kept as /r/G_incomplete.rep.", K::Incomplete, C::None, 0},
        {"Cannot log in to 127.0.0.1:110: -ERR [AUTH] Authentication failed.", K::Failure, C::Login, 0},
        {"Cannot log in to 127.0.0.1:110: the server closed the connection.", K::Failure, C::Network, 0},
        {"Cannot connect to 127.0.0.1:9: connection refused.", K::Failure, C::Network, 0},
        {"Cannot retrieve message 2 from 127.0.0.1:110: no answer within 30 s.", K::Failure, C::Network, 0},
        {"Cannot deliver the mail to 127.0.0.1:25: 554 no", K::Failure, C::Network, 0},
        {"Can't connect to server \"web.test\"", K::Failure, C::Network, 0},
        {"The game has no POP3 server to check.", K::Failure, C::Configuration, 0},
        {"Cannot connect to :110: unknown host.", K::Failure, C::Configuration, 0},
        {"Empty reports or mail directory.", K::Failure, C::Configuration, 0},
        {"I/O error (183)", K::Failure, C::Other, 0},
        {"The web interface answered with HTTP status 500.", K::Failure, C::Other, 0},
        {"Something else entirely", K::Other, C::None, 0},
        {"5 apples", K::Other, C::None, 0},
    };
    // Each field is compared on its own, so one failing row can report a wrong kind and a wrong
    // cause together.
    for (const auto& c : cases) {
        const PluginStatus::Reading reading = PluginStatus::Read(c.text);
        EXPECT_EQ(reading.kind, c.kind) << c.text;
        EXPECT_EQ(reading.cause, c.cause) << c.text;
        EXPECT_EQ(reading.count, c.count) << c.text;
    }
}

class EventPrinterTest : public ::testing::Test {
protected:
    // Configure is called without a printer, so its setting outlives each printer; restoring the
    // porcelain style at normal level keeps one test's choice out of the next.
    void TearDown() override { EventPrinter::Configure(EventPrinter::Style::Porcelain, EventPrinter::Level::Normal); }

    // What the printer writes for `events` in that style and level.
    static std::string Printed(EventPrinter::Style style, EventPrinter::Level level,
                               const std::vector<EventPrinter::Event>& events, const std::string& game = "")
    {
        // Style and level are set before the printer is made and before any Print.
        EventPrinter::Configure(style, level);
        // An unnamed temporary file stands in for the output stream; fclose removes it.
        FILE* file = std::tmpfile();
        // The second argument is the home; paths under it are printed relative to it, so
        // ".../.zelp/reports/Galaxy/Galaxy_012.rep" reads "reports/Galaxy/Galaxy_012.rep", while
        // "/tmp/mt1.tmp" stays whole.
        EventPrinter printer(file, "/home/p/.zelp");
        // The game set here prefixes lines whose events carry no game, such as the status lines;
        // with the default empty game they get no prefix, as the verbose check shows.
        printer.SetGame(game);
        for (const auto& event : events)
            printer.Print(event);
        std::string text;
        // The writes leave the position at the end, so it must go back to the start before
        // reading.
        std::rewind(file);
        // c is an int so that EOF stays apart from a byte of value 0xFF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
};

TEST_F(EventPrinterTest, EachLevelShowsItsEventsAndPorcelainShowsEveryLineUnchanged)
{
    using E = EventPrinter::Event;
    // Fields by position: the raw line, the event's game, the status text, a path and key/value
    // pairs.
    const std::vector<E> events = {
        {"status Checking...", {}, "Checking...", {}, {}},
        {"state 3", {}, {}, {}, {}},
        {"status 4 new message(s) found.", {}, "4 new message(s) found.", {}, {}},
        {"query report-turn /home/p/.zelp/reports/Galaxy/mt1.tmp -> 12", "Galaxy", {},
         "/home/p/.zelp/reports/Galaxy/Galaxy_012.rep", {{"Turn", "12"}}},
        {"received From=Orcs;GameName=Galaxy;Turn=12;Type=1", "Galaxy", {}, {},
         {{"From", "Orcs"}, {"GameName", "Galaxy"}, {"Turn", "12"}, {"Type", "1"}}},
        {"status I/O error (183)", {}, "I/O error (183)", {}, {}},
        {"status Cannot log in to h:110: -ERR no", {}, "Cannot log in to h:110: -ERR no", {}, {}},
        {"query race Galaxy -> North", {}, {}, {}, {}},
        {"handed GameName=Galaxy;ID=o1;Turn=12", "Galaxy", {}, {}, {{"GameName", "Galaxy"}, {"ID", "o1"}, {"Turn", "12"}}},
        {"sent GameName=Galaxy;ID=o1;Turn=", "Galaxy", {}, {}, {{"GameName", "Galaxy"}, {"ID", "o1"}, {"Turn", ""}}},
        {"later 127.0.0.1:4000", {}, {}, {}, {}},   // a line without a readable form yet
    };
    std::string porcelain;
    for (const E& event : events)
        porcelain += event.line + "\n";
    // Porcelain ignores the level: even Quiet writes every raw line, including "state 3" and the
    // line with no readable form.
    EXPECT_EQ(Printed(EventPrinter::Style::Porcelain, EventPrinter::Level::Quiet, events, "Galaxy"), porcelain);

    // Quiet keeps only failures; the I/O error gains its meaning and "Cannot" is lowered to
    // "cannot" after the game prefix.
    const std::string quiet = "Galaxy: I/O error (183): file exists\n"
                              "Galaxy: cannot log in to h:110: -ERR no\n";
    EXPECT_EQ(Printed(EventPrinter::Style::Readable, EventPrinter::Level::Quiet, events, "Galaxy"), quiet);
    // Normal adds counts, reports, letters and order lines; progress statuses, state lines and the
    // race query are dropped, an empty Turn drops "(turn ...)" from "order o1 sent", and an
    // unknown line is copied as it came.
    EXPECT_EQ(Printed(EventPrinter::Style::Readable, EventPrinter::Level::Normal, events, "Galaxy"),
              "Galaxy: 4 new\n"
              "Galaxy: report turn 12 -> reports/Galaxy/Galaxy_012.rep\n"
              "Galaxy: letter from Orcs, turn 12\n" + quiet +
              "Galaxy: sending order o1 (turn 12)\n"
              "Galaxy: order o1 sent\n"
              "later 127.0.0.1:4000\n");
    const std::string verbose = Printed(EventPrinter::Style::Readable, EventPrinter::Level::Verbose, events);
    // rfind at position 0 checks that the output starts with this text; Verbose adds the progress
    // status and the state line.
    EXPECT_EQ(verbose.rfind("Checking...\nstate 3 (ready, busy)\n4 new\n", 0), 0u) << verbose;
    // The race query, dropped at Normal, appears unchanged at Verbose.
    EXPECT_NE(verbose.find("\nquery race Galaxy -> North\n"), std::string::npos) << verbose;
}

TEST_F(EventPrinterTest, DirectoryAndArchiveLinesReadAsSentences)
{
    using E = EventPrinter::Event;
    const std::vector<E> events = {
        {"game 0 Demo?players=3&turn=5", {}, "Demo?players=3&turn=5", {}, {{"Index", "0"}}},
        {"game 1 Bare?", {}, "Bare?", {}, {{"Index", "1"}}},
        {"joined 127.0.0.1:4000", "Demo", "127.0.0.1:4000", {}, {}},
        {"query report-turn /tmp/mt1.tmp -> -1", "North", {}, "/tmp/mt1.tmp", {{"Turn", "3"}, {"Refused", "1"}}},
        {"archived /home/p/.zelp/archive/North/North_003.rep", "North", {}, "/home/p/.zelp/archive/North/North_003.rep",
         {}},
    };
    EXPECT_EQ(Printed(EventPrinter::Style::Readable, EventPrinter::Level::Normal, events),
              "new game Demo (players=3, turn=5), entry 0\n"
              "new game Bare, entry 1\n"
              "Demo: joined the game at 127.0.0.1:4000\n"
              "North: the report /tmp/mt1.tmp was refused: zelp could not keep a copy of it\n");
    // The archive line shows only at Verbose, with its path made relative to the home.
    EXPECT_NE(Printed(EventPrinter::Style::Readable, EventPrinter::Level::Verbose, events)
                  .find("North: kept a copy in archive/North/North_003.rep\n"),
              std::string::npos);
}

} // namespace
