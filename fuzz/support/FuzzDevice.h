// A device for the device library's fuzz targets: always connected, its writes and breaks kept
// (bounded) instead of sent, so a worker can be driven on the calling thread without a transport.
#pragma once

#include <string>

#include "devices/CDevice.h"

namespace fuzz {

class FuzzDevice : public CDevice {
public:
    BOOL Write(BYTE* data, DWORD length) override
    {
        if (m_written.size() < WrittenLimit)
            m_written.append(reinterpret_cast<const char*>(data), length);
        return TRUE;
    }
    void SendBreak() override { m_written += "<BRK>"; }
    BOOL IsConnected() override { return TRUE; }
    const std::string& Written() const { return m_written; }

    static constexpr size_t WrittenLimit = 1 << 20;

private:
    std::string m_written;
};

} // namespace fuzz
