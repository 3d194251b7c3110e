/*
 * Handlers of the data worker: it claims every offered chunk whole, forwards its delivered segment
 * with NotifyData, refuses writes and signals idle when quiet.
 */
#include "devices/DataWorker.h"

#include "devices/CDevice.h"

namespace portwell {

void DataWorker::OnDataArrived()
{
    m_slot.claimStart = 0;
    m_slot.claimEnd = m_slot.segmentLength;
}

void DataWorker::OnSegment()
{
    // An empty segment, or none this cycle, sends nothing.
    if (m_slot.segmentLength != 0 && m_slot.segmentData != nullptr)
        m_device.SendNotify(m_device.GetMessageA(NotifyData), m_slot.segmentLength,
                            reinterpret_cast<LPARAM>(m_slot.segmentData));
}

BOOL DataWorker::OnWriteOffered() { return FALSE; }

void DataWorker::OnWriteAssigned() {}

void DataWorker::OnQuiet() { m_slot.idle->SetEvent(); }

} // namespace portwell
