// zelp: the reference host of the transport plug-in. See CommandLine.h for the commands.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/ZelpError.h"

int main(int argc, char** argv)
{
    try {
        CommandLine commandLine(std::vector<std::string>(argv + 1, argv + argc));
        return commandLine.Execute(std::cout, std::cerr);
    } catch (const ZelpError& error) {
        std::cerr << "zelp: " << error.what() << std::endl;
        return error.ExitStatus();
    } catch (const std::exception& error) {
        std::cerr << "zelp: unexpected failure: " << error.what() << std::endl;
        return ZelpError::FailureStatus;
    }
}
