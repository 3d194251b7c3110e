// The Cyrillic letter-id table: for five code pages, the id of the Russian letter at each byte
// 0x80..0xFF (capitals 1..33 by their place in the alphabet, Ё 34 instead of 7; small letters
// 101..133, ё 134; 0 for every other character). Converting a byte looks up its id in the source
// page's row and searches the target page's row for it.
#pragma once

#include "platform/WinTypes.h"

class LetterIdTable {
public:
    // Rows, in table order. Windows-1251 and KOI8-R lie back to back and form one 256-entry table
    // indexed by a full byte (see Combined()).
    enum Row { Windows1251, Koi8R, Ibm866, MacCyrillic, Iso8859_5, RowCount };

    // The id of byte `b` of code page `row` (0 below 0x80 and for non-letters).
    static BYTE IdOf(Row row, BYTE b);
    // `b` from one code page to another; unchanged below 0x80, for non-letters, and for a letter
    // the target page lacks.
    static BYTE Convert(BYTE b, Row from, Row to);
    // The conversion the mail decoder uses.
    static BYTE Koi8ToWindows1251(BYTE b) { return Convert(b, Koi8R, Windows1251); }
    // Windows-1251 ids at indexes 0x00..0x7F, KOI8-R ids at 0x80..0xFF.
    static const BYTE* Combined();
};
