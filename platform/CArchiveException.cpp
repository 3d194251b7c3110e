/*
 * Maps each cause code of an archive failure to a fixed message for what(); any other code,
 * including none, gives the general message.
 */
#include "platform/CArchiveException.h"

CArchiveException::CArchiveException(int cause) noexcept : m_cause(cause) {}

const char* CArchiveException::what() const noexcept
{
    switch (m_cause) {
    case generic: return "The archive holds malformed data.";
    case readOnly: return "The archive is open for loading, not storing.";
    case endOfFile: return "The archive ended unexpectedly.";
    case writeOnly: return "The archive is open for storing, not loading.";
    default: return "Archive error.";
    }
}
