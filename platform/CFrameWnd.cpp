/*
 * Defines CFrameWnd's constructor and destructor, which add nothing to CWnd.
 */
#include "platform/CFrameWnd.h"

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;
