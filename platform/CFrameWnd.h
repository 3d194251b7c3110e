// The host's main window as the plug-in sees it: a CWnd and nothing more (the host hands its
// CFrameWnd to the plug-in, which only reads m_hWnd). Same contract as CWnd.
#pragma once

#include "platform/CWnd.h"

class PLATFORM_API CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;
};
