/*
 * Checks BuildCommDCBA on short comma mode strings, on the key=value form and on strings with a
 * leading port name. A good string fills baud, parity, data bits, stop bits and flow control. A
 * bad string fails with ERROR_INVALID_PARAMETER and leaves the DCB as it was. Fields a string does
 * not name keep their old values.
 */
#include "platform/CommPort.h"

#include <gtest/gtest.h>

namespace {

// One expected result per mode string; dtr and rts hold DTR_CONTROL_ and RTS_CONTROL_ values, and
// xon is checked against both the output and input XON/XOFF flags.
struct Case {
    const char* text;
    DWORD baud;
    BYTE parity, data, stop;
    bool cts, dsr, xon;
    DWORD dtr, rts;
};

TEST(BuildCommDcb, ReadsTheModeTexts)
{
    // A trailing p turns on CTS and DSR output flow with DTR and RTS handshaking. A trailing x
    // turns on XON/XOFF. Without either, DTR and RTS are just enabled. The third row expects the
    // short baud 96 to be read as 9600.
    const Case cases[] = {
        // text                         baud   par data stop  cts    dsr    xon    dtr                    rts
        {"57600,m,8,2,p", 57600, MARKPARITY, 8, TWOSTOPBITS, true, true, false, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE},
        {"9600,n,8,1", 9600, NOPARITY, 8, ONESTOPBIT, false, false, false, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
        {"96,e,7,1.5,x", 9600, EVENPARITY, 7, ONE5STOPBITS, false, false, true, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
        {"COM2: 19200,O,5,1", 19200, ODDPARITY, 5, ONESTOPBIT, false, false, false, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
        {"baud=1200 parity=S data=6 stop=2 octs=on dtr=hs rts=tg", 1200, SPACEPARITY, 6, TWOSTOPBITS, true, false, false,
         DTR_CONTROL_HANDSHAKE, RTS_CONTROL_TOGGLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DCB dcb{};
        ASSERT_TRUE(BuildCommDCBA(c.text, &dcb));
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.ByteSize, c.data);
        EXPECT_EQ(dcb.StopBits, c.stop);
        EXPECT_EQ(dcb.fOutxCtsFlow != 0, c.cts);
        EXPECT_EQ(dcb.fOutxDsrFlow != 0, c.dsr);
        EXPECT_EQ(dcb.fOutX != 0, c.xon);
        EXPECT_EQ(dcb.fInX != 0, c.xon);
        EXPECT_EQ(dcb.fDtrControl, c.dtr);
        EXPECT_EQ(dcb.fRtsControl, c.rts);
    }
}

TEST(BuildCommDcb, RefusesOtherTextsAndChangesNothing)
{
    // Each string is refused for one reason: no mode, a word, an unknown parity letter, nine data
    // bits, three stop bits, an unknown flow letter, an unknown key, a sixth field, baud 40, or a
    // non-numeric value.
    for (const char* text : {"", "fast", "9600,q,8,1", "9600,n,9,1", "9600,n,8,3", "9600,n,8,1,z", "baud=9600 color=red",
                             "9600,n,8,1,p,extra", "40,n,8,1", "baud=x"}) {
        SCOPED_TRACE(text);
        DCB dcb{};
        // The preset baud shows that a failed parse leaves the DCB untouched.
        dcb.BaudRate = 4800;
        // Clearing the last error first proves the failure itself sets ERROR_INVALID_PARAMETER.
        SetLastError(0);
        EXPECT_FALSE(BuildCommDCBA(text, &dcb));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(dcb.BaudRate, 4800u);
    }
}

TEST(BuildCommDcb, KeepsWhatTheTextDoesNotName)
{
    DCB dcb{};
    dcb.XonChar = 17;
    dcb.ByteSize = 7;
    // Only the baud is named, so the ByteSize of 7 and XonChar of 17 set beforehand survive.
    ASSERT_TRUE(BuildCommDCBA("baud=2400", &dcb));
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.XonChar, 17);
}

} // namespace
