/*
 * ScriptLiteral escapes each script special character so a script run writes the text unchanged;
 * ScriptAnswerLine strips CR and LF from inside the text, escapes the rest and appends an escaped
 * CR LF.
 */
#include "devices/ScriptText.h"

CString ScriptLiteral(const CString& text)
{
    CString script;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': case '^': case '`': case '~': case '%': case '@':
            script += '\\';
            script += c;
            break;
        case '\r': script += "\\m"; break;
        case '\n': script += "\\j"; break;
        default: script += c; break;
        }
    }
    return script;
}

CString ScriptAnswerLine(const CString& text)
{
    CString line = text;
    line.Remove('\r');
    line.Remove('\n');
    return ScriptLiteral(line) + "\\m\\j";
}
