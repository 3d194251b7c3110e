// `zelp modem ...`: the modems of the machine registry (HOME/registry, the layer's
// HKEY_LOCAL_MACHINE) as the device library's modem manager finds them, and a test of one modem.
//
//   list                 one line per installed modem, in the manager's order: position, name,
//                        port, the port's device, and the composed reset, init, tone and pulse
//                        dial commands, separated by tabs (escaped with TextEscape)
//   add NAME --port PATH [--speed BPS] [--init SETTING=VALUE]...
//                        installs a modem the way a modem installation does: a modem section
//                        with Model, DriverDesc, AttachedTo (a COM name mapped to PATH in the
//                        serial device map), Reset, DCB (BPS, 8 data bits, no parity, one stop
//                        bit, hardware handshake; 57600 by default) and the Settings the
//                        commands are composed of; --init changes one of those Settings
//   remove NAME          removes the modem's section (and its COM mapping when no other modem
//                        uses it)
//   test [NAME] [--dial NUMBER] [--pulse]
//                        connects the modem, resets and initialises it, dials when asked (tone,
//                        or pulse), prints every line the modem answers, hangs up; exit 0 when
//                        it answered as expected (OK, or CONNECT when dialling), else 1 with the
//                        reason in one line. Without NAME the only modem is taken; with several,
//                        at a display the modem pick dialog asks which (Cancel: exit 1, "no modem
//                        chosen"), and without one NAME is needed (a usage error).
//
// Each returns the exit status; bad arguments throw a usage ZelpError, an unknown modem or a
// registry that cannot be written ZelpError. Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class ModemCommand {
public:
    struct Installation {
        std::string name;
        std::string port;
        unsigned long speed = 57600;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    struct Test {
        std::optional<std::string> name;
        std::optional<std::string> number;
        bool pulse = false;
    };

    ModemCommand(std::string homePath, std::ostream& out);

    int List();
    int Add(const Installation& installation);
    int Remove(const std::string& name);
    int RunTest(const Test& test);

private:
    std::string m_homePath;
    std::ostream& m_out;
};
