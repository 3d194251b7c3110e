// Puts the web transport's check and send threads in place for connection type WEB-Interface
// (TRNMode 0). Done once when the library is loaded; tests may call it again.
#pragma once

class WebTransport {
public:
    static void Register();
};
