#include "host/HelpText.h"

namespace {

// The general usage, returned for an empty topic and for any first word that has no text of its
// own, such as "help" or an unknown command.
const char MainHelp[] =
    "Usage: zelp [--home DIR] [--plugin PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "The reference host of the Postrider transport plug-in: keeps the settings of your games,\n"
    "loads the plug-in, hands it your messages, and prints what it reports, one line per\n"
    "notification.\n"
    "\n"
    "Commands:\n"
    "  game set NAME KEY=VALUE...   store settings of a game (creates the game)\n"
    "  game show NAME               print a game's settings, one KEY=VALUE per line\n"
    "  game remove NAME             forget a game\n"
    "  game list                    print the names of all games\n"
    "  run [--for SECONDS] [--check]\n"
    "                               load the plug-in and serve it for a while, taking commands\n"
    "                               (check, send, cancel, quit) on the standard input\n"
    "  send GAME --id ID [--turn T] (--body TEXT | --body-file FILE) [--timeout SECONDS]\n"
    "                               send one message and wait until it is delivered\n"
    "  outbox [list]                list the messages that wait for delivery\n"
    "  outbox show ID               print the body of a waiting message\n"
    "  outbox remove ID             drop a waiting message\n"
    "  dialup list|add|remove|lines|next|log\n"
    "                               set up the dial-up phone book and line the plug-in uses\n"
    "  modem list|add|remove|test\n"
    "                               install modems and test one (dial, answers, hang-up)\n"
    "  net show | net set KEY=VALUE...\n"
    "                               the network settings: dial-up, proxy, game servers\n"
    "  settings GAME [--screenshot DIR]\n"
    "                               the plug-in's configuration pages of a game in a window\n"
    "  menu                         print the plug-in's conversion menu\n"
    "  convert ENTRY                convert the standard input as a menu entry says\n"
    "  help [COMMAND]               print this text, or the help of a command\n"
    "\n"
    "Options:\n"
    "  --home DIR      where zelp keeps its state; default $ZELP_HOME, else ~/.zelp\n"
    "  --plugin PATH   the plug-in to load; default $ZELP_PLUGIN, else libPostrider.so beside\n"
    "                  the zelp executable\n"
    "  -h, --help      print this text; `zelp COMMAND --help` describes one command\n"
    "\n"
    "The home holds games/ (one settings file per game), turns/ (the last report turn accepted\n"
    "per game), registry/ (the plug-in's registry), outbox/ (messages not yet delivered),\n"
    "ras-state (the dial-up phone book and line state), and reports/ and letters/ (the default\n"
    "folders for every game's reports and letters). Only one zelp at a time runs the plug-in\n"
    "for a home (run, send). `zelp run --help` tells how zelp answers the plug-in's questions,\n"
    "and how it reads the turn number of a report.\n"
    "\n"
    "Errors are printed on standard error as one line starting with \"zelp: \"; the exit status\n"
    "is 0 on success, 1 on a failure and 2 for a bad command line.\n";

const char GameHelp[] =
    "Usage: zelp [--home DIR] game set NAME KEY=VALUE...\n"
    "       zelp [--home DIR] game show NAME\n"
    "       zelp [--home DIR] game remove NAME\n"
    "       zelp [--home DIR] game list\n"
    "\n"
    "Each game has a settings map that the plug-in reads when a run starts and writes back when\n"
    "it ends (keys such as TRNMode, Race, Password, Reports, Letters, Direct, PortDirect).\n"
    "\n"
    "  set      stores the keys; each argument is split at its first \"=\", so a value may hold\n"
    "           \"=\" and may be empty. A new game is created. Other keys stay as they are.\n"
    "  show     prints the map, one KEY=VALUE per line, keys in byte order. Backslashes and\n"
    "           control bytes are escaped (\\\\ \\n \\r \\t \\xNN), so every entry is one line.\n"
    "  remove   deletes the game's settings and its remembered report turn.\n"
    "  list     prints every game's name, one per line, escaped the same way.\n"
    "\n"
    "A name may hold any bytes (blanks, \"/\", quotes, UTF-8); put \"--\" before a name that\n"
    "begins with \"-\". A settings file with lines zelp cannot read gives a warning naming the\n"
    "file and line; the good lines are kept, and before zelp rewrites such a file it keeps the\n"
    "old one as FILE.bak (or FILE.bak.N). Change settings while no run goes on: a run writes\n"
    "the maps back when it ends, and keeps a file changed meanwhile as a backup the same way.\n";

// Reached by "run". The registry path's "\\" prints as a single backslash, and the example body
// "Orders:\\r\\nmove 1 2" prints with the \r\n escapes visible, as a user would type them.
const char RunHelp[] =
    "Usage: zelp [--home DIR] [--plugin PATH] run [--for SECONDS] [--check]\n"
    "\n"
    "Loads the plug-in, hands it every game (Init, then its settings with OnRestore), asks for an\n"
    "immediate check of all games with --check, hands over every message waiting in the outbox\n"
    "(oldest first), and serves the plug-in for SECONDS (a number, fractions allowed) or, without\n"
    "--for, until SIGINT (Ctrl-C), SIGTERM or the command quit. Meanwhile the plug-in checks every\n"
    "game on its own schedule (the Every setting: minutes between checks). Then zelp takes back\n"
    "every game's settings (OnSave), writes them to the home, and stops and unloads the plug-in.\n"
    "The plug-in keeps its connection settings in the registry key\n"
    "HKEY_CURRENT_USER\\Software\\Zelp\\Transport, stored below HOME/registry. A game that\n"
    "the plug-in has never saved starts from the plug-in's defaults, with HOME/reports and\n"
    "HOME/letters as its folders, and the keys set with `zelp game set` on top.\n"
    "\n"
    "Commands on the standard input, one per line:\n"
    "  check                        check every game now\n"
    "  send GAME --id ID [--turn T] (--body TEXT | --body-file FILE)\n"
    "                               store a message in the outbox and hand it to the plug-in\n"
    "  cancel                       stop every send on its way; the messages stay queued and go\n"
    "                               again with the next send\n"
    "  quit                         end the run\n"
    "  help                         list these commands\n"
    "Blanks separate words; \"...\" keeps blanks together, and \\\\ \\\" \\n \\r \\t \\xNN are\n"
    "escapes, so a body can hold line ends: send Demo --id m1 --body \"Orders:\\r\\nmove 1 2\".\n"
    "Empty lines and lines starting with # are skipped. A bad command prints one line on\n"
    "standard error and the run goes on. The end of the standard input ends only the reading\n"
    "of commands: the run goes on until SECONDS pass, a signal comes, or quit.\n"
    "\n"
    "Every notification is printed on standard output as one line, at once:\n"
    "  status TEXT                      state N\n"
    "  sent KEY=VALUE;...               received KEY=VALUE;...\n"
    "  query race GAME -> ANSWER        query password GAME -> *****\n"
    "  query reports GAME -> FOLDER     query letters GAME -> FOLDER\n"
    "  query direct GAME -> HOST:PORT   query report-turn PATH -> N\n"
    "and each message zelp hands over as: handed GameName=GAME;ID=ID;Turn=T\n"
    "Control bytes and backslashes in values are escaped (\\n \\r \\t \\xNN \\\\); in the maps of\n"
    "sent, received and handed, \";\" is written \\x3B. Passwords are never printed.\n"
    "\n"
    "A message stays in the outbox until the plug-in reports it sent. One whose delivery failed\n"
    "is tried again after cancel and the next send, or by the next run.\n"
    "\n"
    "Answers come from the game's settings: Race, Password, Reports, Letters, Direct and\n"
    "PortDirect. When a setting is empty: no race, no password, the folders HOME/reports and\n"
    "HOME/letters (created when missing), and the direct server the plug-in already had.\n"
    "\n"
    "Report turns: the turn of a report is the first number that follows the word \"turn\" (any\n"
    "case, not the end of a longer word) in the first 200 lines of the file, with only blanks,\n"
    "tabs and : # = . - between them. When the file has none, the report belongs to the one game\n"
    "whose reports folder holds it, and its turn is the next after the last turn zelp accepted\n"
    "for that game (0 for its first). When no single game holds that folder, the report is\n"
    "refused (-1) and the plug-in leaves it under its temporary name.\n";

// Reached by "send". The two usage lines are one command split for width; the second is indented
// to line up with the first's arguments.
const char SendHelp[] =
    "Usage: zelp [--home DIR] [--plugin PATH] send GAME --id ID [--turn T]\n"
    "            (--body TEXT | --body-file FILE) [--timeout SECONDS]\n"
    "\n"
    "Sends one message: stores it in the outbox, starts the plug-in as `zelp run` does, hands\n"
    "the message over, and waits until the plug-in reports it sent, reports a failure, or\n"
    "SECONDS pass (default 120). The notifications are printed as `zelp run` prints them. ID\n"
    "names the message; no two messages in the outbox have the same ID. --body-file reads the\n"
    "body byte for byte (line ends, zero bytes and 8-bit bytes as they are); --body-file -\n"
    "reads the standard input.\n"
    "\n"
    "The exit status is 0 when the message was delivered. Otherwise one line on standard error\n"
    "says why, the exit status is 1, and the message waits in the outbox: the next `zelp run`\n"
    "hands it over again (`zelp outbox remove ID` drops it). While a message is on its way, a\n"
    "failure the plug-in reports for any of its transfers counts as the message's failure, since\n"
    "it reports one state for all. An unknown game is refused before anything is stored.\n"
    "Only one zelp at a time runs the plug-in for a home: while `zelp run` runs, type the send\n"
    "command on its standard input instead.\n";

// Reached by "outbox"; one text covers list, show and remove.
const char OutboxHelp[] =
    "Usage: zelp [--home DIR] outbox [list]\n"
    "       zelp [--home DIR] outbox show ID\n"
    "       zelp [--home DIR] outbox remove ID\n"
    "\n"
    "The outbox (HOME/outbox, one file per message) holds every message handed to the plug-in\n"
    "that it has not yet reported sent; `zelp run` hands them over again when it starts.\n"
    "\n"
    "  list     one line per message, oldest first: ID, game, turn and the body's size in bytes,\n"
    "           separated by tabs, escaped as `zelp game list` escapes names\n"
    "  show     writes the message's body to standard output, byte for byte\n"
    "  remove   drops the message; it is not handed over again\n";

// Shared by two topics: For returns it for both "convert" and "menu". The example's quoted entry
// is written with \" in the source.
const char ConvertHelp[] =
    "Usage: zelp [--plugin PATH] menu\n"
    "       zelp [--plugin PATH] convert ENTRY < IN > OUT\n"
    "\n"
    "The plug-in's conversion menu, as the desktop client offers it for a message on screen.\n"
    "`menu` prints its entries, one per line (the empty entry as an empty line). `convert`\n"
    "reads the standard input, has the plug-in convert it as the menu entry ENTRY says, and\n"
    "writes the result to standard output, byte for byte: \"DOS (866)\" turns DOS Cyrillic\n"
    "(code page 866) into Windows Cyrillic (1251); the other entries leave the text as it is.\n"
    "ENTRY must be written exactly as `menu` prints it, for example\n"
    "  zelp convert \"DOS (866)\" < report.txt > report-1251.txt\n"
    "Neither command starts the plug-in or touches the home.\n";

// Reached by "dialup". The numbers in parentheses are the result codes each named outcome stands
// for, as the text itself states.
const char DialupHelp[] =
    "Usage: zelp [--home DIR] dialup list\n"
    "       zelp [--home DIR] dialup add NAME [--user USER] [--password PASSWORD | --password -]\n"
    "                                    [--phone NUMBER] [--domain DOMAIN] [--replace]\n"
    "       zelp [--home DIR] dialup remove NAME\n"
    "       zelp [--home DIR] dialup lines\n"
    "       zelp [--home DIR] dialup next [OUTCOME...]\n"
    "       zelp [--home DIR] dialup log\n"
    "\n"
    "The plug-in dials through the remote-access library, which keeps its phone book, the\n"
    "connections that are up and what the next dials do in one file: HOME/ras-state, or the file\n"
    "named by $POSTRIDER_RAS_STATE. zelp run and zelp send point the plug-in at the same file.\n"
    "Changes are safe while a run goes on.\n"
    "\n"
    "  list     one line per phone-book entry: name, user, phone, domain, and \"password\" when\n"
    "           one is stored (it is never printed), separated by tabs\n"
    "  add      adds an entry; --password - reads the password from the first line of the\n"
    "           standard input, so it stays out of the process list. An entry of the same name\n"
    "           is refused unless --replace. Limits: name, user and password 256 bytes, phone\n"
    "           128, domain 15.\n"
    "  remove   removes an entry\n"
    "  lines    one line per connection: handle, entry, device and \"up\", or \"partial\" for the\n"
    "           half-made connection of a failed dial that is not yet hung up\n"
    "  next     without OUTCOME prints what the next dials do, one outcome per line (nothing:\n"
    "           every dial connects at once); with, replaces that list. Each dial takes the\n"
    "           first outcome, and the last one stays for every later dial. OUTCOME is RESULT or\n"
    "           RESULT/MS: RESULT is connect, busy (676), no-answer (678), no-carrier (679),\n"
    "           bad-password (691) or a number (0 connects, another fails with that code), and\n"
    "           MS the milliseconds the dial takes. Example: zelp dialup next no-answer connect/1500\n"
    "  log      the calls the library answered, oldest first (the last 1000)\n"
    "\n"
    "A dial connects only when the user and password it is given equal the entry's. The\n"
    "connection settings that make the plug-in dial (dial-up instead of a permanent connection,\n"
    "the entry to dial, automatic dialling) are kept in its registry key.\n";

// Reached by "modem". The <cr> and <#> markers are printed literally.
const char ModemHelp[] =
    "Usage: zelp [--home DIR] modem list\n"
    "       zelp [--home DIR] modem add NAME --port PATH [--speed BPS] [--init SETTING=VALUE]...\n"
    "       zelp [--home DIR] modem remove NAME\n"
    "       zelp [--home DIR] modem test [NAME] [--dial NUMBER] [--pulse]\n"
    "\n"
    "The modems of the machine registry (HOME/registry), as the device library finds them.\n"
    "  list     one line per modem: position, name, COM port, its device, and the reset, init,\n"
    "           tone dial and pulse dial commands (<cr> a carriage return, <#> the number),\n"
    "           separated by tabs\n"
    "  add      installs a modem on the serial device PATH (a serial port, a pseudo-terminal):\n"
    "           a COM name is mapped to PATH and the modem is attached to it. --speed sets the\n"
    "           line speed (57600; 8 data bits, no parity, one stop bit, hardware handshake).\n"
    "           --init changes one of the settings the commands are made of: Prefix,\n"
    "           CallSetupFailTimer, InactivityTimeout, SpeakerMode_Dial, SpeakerMode_OFF,\n"
    "           SpeakerVolume_Low, SpeakerVolume_Med, SpeakerVolume_High, ErrorControl_On,\n"
    "           Compression_On, FlowControl_Hard, Modulation_CCITT, Blind_Off, DialPrefix, Tone,\n"
    "           Pulse (an empty VALUE leaves that part out)\n"
    "  remove   removes a modem\n"
    "  test     opens the modem's port, resets and initialises the modem, dials NUMBER when\n"
    "           given (tone, or pulse with --pulse), prints every line the modem answers, hangs\n"
    "           up. Exit status 0 when the modem answered OK (CONNECT when dialling), else 1 with\n"
    "           the reason. NAME may be left out when one modem is installed; with several,\n"
    "           a window asks which when there is a display.\n"
    "Example: zelp modem add Office --port /dev/ttyUSB0 && zelp modem test --dial 5551234\n";

// Declared as a pointer rather than an array; For builds the same std::string from either.
const char* const NetHelp =
    "Usage: zelp [--home DIR] net show\n"
    "       zelp [--home DIR] net set KEY=VALUE...\n"
    "\n"
    "The plug-in's network settings, kept in the registry below HOME/registry and read by the\n"
    "plug-in when it starts. A running host writes its own copy back when it ends: change them\n"
    "between runs. Keys:\n"
    "  connection=lan|dialup    always on line, or through a dial-up entry\n"
    "  dial-entry=NAME          the phone-book entry to dial (see zelp dialup)\n"
    "  auto-dial=0|1            dial when a transfer needs the network\n"
    "  hang-up=0|1              hang up a line the plug-in dialled once no transfer needs it\n"
    "  use-proxy=0|1            web transfers go through the proxy\n"
    "  proxy-auth=0|1           send the proxy user and password (Basic authorisation)\n"
    "  proxy=HOST:PORT          the HTTP proxy\n"
    "  proxy-user=USER          the proxy user\n"
    "  proxy-password=PASSWORD  the proxy password (stored as plain text; shown as *****)\n"
    "  servers-port=N           the port of the game servers (default 3666)\n"
    "  servers=ADDR,ADDR,...    the game servers' addresses, in order (empty: none)\n"
    "Example: zelp net set use-proxy=1 proxy-auth=1 proxy=127.0.0.1:8888 proxy-user=me\n";

// Reached by "settings".
const char* const SettingsHelp =
    "Usage: zelp [--home DIR] [--plugin PATH] settings GAME [--screenshot DIR]\n"
    "\n"
    "Starts the plug-in as `zelp run` does and shows its configuration pages of GAME in a\n"
    "window: the page tree on the left (Transport, Connection, WEB, Proxy, SMTP/POP3, Direct),\n"
    "the page on the right, OK, Cancel and Apply below. Apply makes the changes live and writes\n"
    "the game's settings back; OK does the same and ends the run as `zelp run` ends (every game\n"
    "written back, the network settings stored); Cancel ends it without writing a game back.\n"
    "What was changed shows afterwards in `zelp game show GAME` and `zelp net show`.\n"
    "Without a display the command says so: use `zelp game set` and `zelp net set` instead.\n"
    "--screenshot DIR draws every page without a display into DIR/<page>.png and stores nothing.\n";

} // namespace


// Matches the topic's first word exactly and case-sensitively: "game set" gives the game text,
// while "Game" or "games" fall through to the general usage.
std::string HelpText::For(const std::string& topic)
{
    // With no blank, find gives npos and substr keeps the whole topic; a topic starting with a
    // blank gives an empty word and so the general usage.
    const std::string command = topic.substr(0, topic.find(' '));
    if (command == "game")
        return GameHelp;
    if (command == "run")
        return RunHelp;
    if (command == "send")
        return SendHelp;
    if (command == "outbox")
        return OutboxHelp;
    if (command == "convert" || command == "menu")
        return ConvertHelp;
    if (command == "dialup")
        return DialupHelp;
    if (command == "modem")
        return ModemHelp;
    if (command == "net")
        return NetHelp;
    if (command == "settings")
        return SettingsHelp;
    return MainHelp;
}
