// Dials and hangs up an entry of the state file named by POSTRIDER_RAS_STATE, COUNT times
// (argument 1), with the entry name and user in arguments 2 and 3. Exits 0 when every call
// succeeded; otherwise prints the failing call and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ras/RasLine.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ras_state_writer COUNT ENTRY USER\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const RasLine line{RasStateFile()};
    for (int i = 0; i < count; ++i) {
        RasDialParameters params {};
        params.Size = sizeof params;
        std::snprintf(params.EntryName, sizeof params.EntryName, "%s", argv[2]);
        std::snprintf(params.UserName, sizeof params.UserName, "%s", argv[3]);
        HRASCONN connection = 0;
        DWORD result = line.Dial(nullptr, nullptr, &params, 0, nullptr, &connection);
        if (result != 0) {
            std::fprintf(stderr, "dial %d: %lu\n", i, static_cast<unsigned long>(result));
            return 1;
        }
        result = line.HangUp(connection);
        if (result != 0) {
            std::fprintf(stderr, "hang-up %d: %lu\n", i, static_cast<unsigned long>(result));
            return 1;
        }
    }
    return 0;
}
