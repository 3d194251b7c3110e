// What the directory tests share: a host window on the test's thread that records every
// WM_COPYDATA entry it is given, a pump, and the broadcast pointed at loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/CWnd.h"
#include "platform/WindowMessages.h"
#include "platform/Winsock.h"

class EntryWindow {
public:
    struct Delivered {
        ULONG_PTR index;
        std::string text;
        WPARAM wParam;
    };

    EntryWindow()
    {
        // Datagrams to 255.255.255.255 go to loopback only, whatever the environment says.
        winsock::WSASetBroadcastAddress(htonl(INADDR_LOOPBACK));
        Wnd.CreateMessageWindow(&EntryWindow::Proc, this);
    }

    HWND Handle() const { return Wnd.m_hWnd; }

    // Handles messages until `done` holds or `timeoutMs` passed.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
        }
        return true;
    }
    void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

    std::vector<Delivered> Entries;
    int Posted = 0;   // WM_USER messages dispatched to the window
    CWnd Wnd;

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<EntryWindow*>(GetWindowUserData(window));
        if (self == nullptr)
            return 0;
        if (message == WM_USER)
            ++self->Posted;
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            self->Entries.push_back({data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData), wParam});
        }
        return 0;
    }
};
