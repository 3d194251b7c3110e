/*
 * Turns an internet exception into a status text of a single line.
 */
#include "plugin/web/WebFailure.h"

CString WebFailure::Text(const CInternetException& failure)
{
    char message[256];
    failure.GetErrorMessage(message, sizeof message);
    CString text(message);
    text.Replace("\r\n", "");
    return text;
}
