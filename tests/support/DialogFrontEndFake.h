// A front-end for dialog tests: records every message box, answers folder choices from a queue
// (an empty queue: the person cancels), and runs a modal dialog with a script of the test's own.
// Installed for its lifetime.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/DialogFrontEnd.h"

class DialogFrontEndFake : public DialogFrontEnd {
public:
    DialogFrontEndFake();
    ~DialogFrontEndFake() override;

    int MessageBox(CWnd* owner, const char* text, const char* caption, UINT type) override;
    BOOL BrowseForFolder(CWnd* owner, const char* title, const char* startFolder, CString& chosen) override;
    int RunModal(CDialog& dialog) override;

    struct Browse {
        std::string title;
        std::string start;
    };
    std::vector<std::string> messages;
    std::vector<Browse> browses;
    std::deque<std::string> folders;
    std::function<void(CDialog&)> modalScript;

private:
    DialogFrontEnd* m_previous;
};
