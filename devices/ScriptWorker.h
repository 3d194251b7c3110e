// Internal: the script worker (slot 1). It runs WriteEx texts as device scripts (ScriptLine.h),
// line by line, and waits for expected texts in the received bytes with periodic retries and a
// time-out.
//
// While a wait with an expected text runs, it claims the received bytes up to the match (the
// application does not see them) and refuses WriteEx texts (they are dropped, or taken by the
// packet worker in packet mode). A wait's time counts from the last event of any kind. A timed-out
// wait (notification 6, wParam 1) drops the queued lines; a matched one (wParam 2) lets them go on
// after the next quiet second or WriteEx. Lines ended by CR LF are announced with a posted
// notification 9 (wParam 1), and the return to idle after them with wParam 0.
#pragma once

#include "devices/DeviceWorker.h"
#include "platform/CStringList.h"

namespace portwell {

class ScriptWorker final : public DeviceWorker {
public:
    using DeviceWorker::DeviceWorker;

    void OnDataArrived() override;
    void OnSegment() override;
    BOOL OnWriteOffered() override;
    void OnWriteAssigned() override;
    void AfterWriteAssigned() override;
    void OnQuiet() override;
    DWORD QuietTimeout() const override { return m_quietTimeout; }

private:
    bool Waiting() const { return !m_expected.IsEmpty() && m_wait != 0; }
    bool Accepting() const { return m_expected.IsEmpty() || m_wait == 0; }
    void EndWait();
    void MatchSucceeded();
    void RunLines();
    // Tells the dispatcher whether this worker could claim received bytes (DeviceCore.h).
    void Publish(bool mayClaim) { m_slot.mayClaim.store(mayClaim); }

    CString m_expected;
    CString m_retry;
    DWORD m_wait = 0;
    DWORD m_retryInterval = 0;
    DWORD m_quietTimeout = 1000;
    int m_match = 0;
    CStringList m_queued{10};
    bool m_lineNoticePosted = false;
};

} // namespace portwell
