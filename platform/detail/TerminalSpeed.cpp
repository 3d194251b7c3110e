// The custom-speed calls need the kernel's termios2, whose header cannot be combined with
// <termios.h>: they live alone here.
#include "platform/WinTypes.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::detail {

bool SetCustomSpeed(int fd, DWORD baud)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag &= ~CBAUD;
    settings.c_cflag |= BOTHER;
    settings.c_cflag &= ~(CBAUD << IBSHIFT); // input speed follows the output speed
    settings.c_ospeed = baud;
    settings.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

DWORD GetCustomSpeed(int fd)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}

} // namespace platform::detail
