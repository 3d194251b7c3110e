/*
 * Queues script texts written while no wait is active, runs them line by line through ScriptLine
 * and, when a line declares a wait with an expected text, matches received bytes against it. The
 * match position in m_match carries over from one chunk to the next; OnDataArrived claims the
 * scanned bytes, and the match completes there or in OnSegment. OnQuiet, reached after
 * QuietTimeout of silence, runs queued lines, sends a retry or times the wait out. EndWait resets
 * the wait state on both a match and a time-out.
 */
#include "devices/ScriptWorker.h"

#include "devices/CDevice.h"
#include "devices/ScriptLine.h"

namespace portwell {

namespace {
constexpr DWORD kQuietMs = 1000;
}

void ScriptWorker::OnDataArrived()
{
    if (!Waiting() || m_slot.segmentLength == 0 || m_slot.segmentData == nullptr)
        return;
    const int length = m_expected.GetLength();
    if (m_match >= length) {
        // Matched in an earlier chunk whose bytes a higher-priority worker kept: done all the same.
        MatchSucceeded();
        return;
    }
    const BYTE* data = m_slot.segmentData;
    const char first = m_expected.GetAt(0);
    DWORD i = 0;
    while (i < m_slot.segmentLength && m_match < length) {
        char byte = static_cast<char>(data[i++]);
        if (byte == m_expected.GetAt(m_match))
            ++m_match;
        else
            m_match = byte == first ? 1 : 0;
    }
    m_slot.claimStart = 0;
    // Every scanned byte is claimed: the whole chunk while still unmatched, or up to and including
    // the byte that completed the match.
    m_slot.claimEnd = i;
}

void ScriptWorker::OnSegment()
{
    if (Waiting() && m_slot.segmentLength != 0 && m_slot.segmentData != nullptr && m_match >= m_expected.GetLength())
        MatchSucceeded();
}

void ScriptWorker::MatchSucceeded()
{
    EndWait();
    m_device.SendNotify(m_device.GetMessageA(NotifyScriptWait), 2, 0);
}

void ScriptWorker::EndWait()
{
    Publish(!m_queued.IsEmpty());
    m_expected.Empty();
    m_retry.Empty();
    m_wait = 0;
    m_retryInterval = 0;
    m_quietTimeout = kQuietMs;
    m_match = 0;
}

BOOL ScriptWorker::OnWriteOffered() { return Accepting() ? TRUE : FALSE; }

void ScriptWorker::OnWriteAssigned()
{
    if (Accepting() && m_slot.writeData != nullptr && m_slot.writeLength != 0) {
        // Published inside the write cycle, before any receive cycle can follow it.
        Publish(true);
        m_queued.AddTail(CString(m_slot.writeData, static_cast<int>(m_slot.writeLength)));
    }
}

void ScriptWorker::AfterWriteAssigned() { RunLines(); }

void ScriptWorker::OnQuiet()
{
    if (m_wait == 0) {
        RunLines();
        return;
    }
    // With wait 30000 and retry 5000, each 5000 ms quiet period leaves 25000, 20000 and so on down
    // to 5000 after five retries; at 5000 the test fails and the wait times out.
    if (m_retryInterval != 0 && m_wait > m_retryInterval) {
        m_wait -= m_retryInterval;
        CString retry = m_retry;
        ScriptLine(m_device, retry, ScriptTargets{}).Run();
        return;
    }
    m_queued.RemoveAll();
    EndWait();
    m_device.SendNotify(m_device.GetMessageA(NotifyScriptWait), 1, 0);
}

void ScriptWorker::RunLines()
{
    if (m_queued.IsEmpty()) {
        Publish(Waiting());
        m_slot.idle->SetEvent();
        if (m_lineNoticePosted) {
            m_device.PostNotify(m_device.GetMessageA(NotifyScriptLine), 0, 0);
            m_lineNoticePosted = false;
        }
        return;
    }
    while (m_wait == 0 && !m_queued.IsEmpty()) {
        CString line = m_queued.RemoveHead();
        // Only the first CR LF splits the text; the remainder goes back to the head so it runs
        // next, and a text without CR LF runs whole with no notice.
        int end = line.Find("\r\n");
        if (end >= 0) {
            CString rest = line.Mid(end + 2);
            if (!rest.IsEmpty())
                m_queued.AddHead(rest);
            line = line.Left(end);
            m_device.PostNotify(m_device.GetMessageA(NotifyScriptLine), 1, 0);
            m_lineNoticePosted = true;
        }
        ScriptTargets targets{&m_expected, &m_retry, &m_retryInterval, &m_wait};
        ScriptLine(m_device, line, targets).Run();
        // A retry interval takes precedence over the wait as the quiet period, so retries come on
        // schedule.
        if (m_retryInterval != 0)
            m_quietTimeout = m_retryInterval;
        else if (m_wait != 0)
            m_quietTimeout = m_wait;
    }
    Publish(Waiting() || !m_queued.IsEmpty());
}

} // namespace portwell
