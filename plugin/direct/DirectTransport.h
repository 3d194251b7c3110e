// Puts the Direct transport's check and send threads in place for connection type Direct
// (TRNMode 2). Done once when the library is loaded; tests may call it again.
#pragma once

class DirectTransport {
public:
    static void Register();
};
