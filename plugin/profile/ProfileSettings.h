// The twenty-four single-valued settings of a game profile, as one table of key, member and kind
// in the order saving writes them. Copying, saving and reading a profile all walk this table, so a
// setting added here reaches all three.
//
// Texts are stored as they are; numbers as unsigned decimal, read back by ParseSettingNumber (the
// 16-bit ones keep the low 16 bits). A missing key reads as empty or 0 and is added to the map
// empty, as the map's look-up does.
//
// Thread-safe (no state); the profiles passed in are the caller's to guard.
#pragma once

#include <span>
#include <variant>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class CGameProfile;

class ProfileSettings {
public:
    using Member = std::variant<CString CGameProfile::*, WORD CGameProfile::*, DWORD CGameProfile::*>;
    struct Setting {
        const char* key;
        Member member;
    };

    static std::span<const Setting> All();
    static void Copy(const CGameProfile& source, CGameProfile& target);
    static void Save(const CGameProfile& profile, CMapStringToString& settings);
    static void Read(CGameProfile& profile, CMapStringToString& settings);
};
