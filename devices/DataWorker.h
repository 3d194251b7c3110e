// Internal: the data worker (slot 2). It claims every received chunk whole and hands what it is
// delivered to the application with notification 2; it never accepts WriteEx texts, and reports
// idle after every quiet second.
#pragma once

#include "devices/DeviceWorker.h"

namespace portwell {

class DataWorker final : public DeviceWorker {
public:
    using DeviceWorker::DeviceWorker;

    void OnDataArrived() override;
    void OnSegment() override;
    BOOL OnWriteOffered() override;
    void OnWriteAssigned() override;
    void OnQuiet() override;
};

} // namespace portwell
