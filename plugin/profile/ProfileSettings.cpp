/*
 * Copying, saving and reading a profile's single-valued settings all walk one table that pairs
 * each key with a pointer to a member. std::visit picks text or number handling from the member's
 * type.
 */
#include "plugin/profile/ProfileSettings.h"

#include <array>

#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/SettingNumber.h"

namespace {

using P = CGameProfile;

// The array size must equal the number of entries; any unfilled slot would get a null key.
const std::array<ProfileSettings::Setting, 24> Table{{
    {"URL", &P::URL},
    {"BackURL", &P::BackURL},
    {"Game", &P::Game},
    {"Race", &P::Race},
    {"Password", &P::Password},
    {"Suffix", &P::Suffix},
    {"Reports", &P::Reports},
    {"Letters", &P::Letters},
    {"SrvSMTP", &P::SrvSMTP},
    {"SrvPOP3", &P::SrvPOP3},
    {"UsrPOP3", &P::UsrPOP3},
    {"PswdPOP3", &P::PswdPOP3},
    {"FrmPOP3", &P::FrmPOP3},
    {"FrmSMTP", &P::FrmSMTP},
    {"ToSMTP", &P::ToSMTP},
    {"SubjSMTP", &P::SubjSMTP},
    {"SubjPOP3", &P::SubjPOP3},
    {"Direct", &P::Direct},
    {"PortSMTP", &P::PortSMTP},
    {"PortPOP3", &P::PortPOP3},
    {"Days", &P::Days},
    {"Every", &P::Every},
    {"TRNMode", &P::TRNMode},
    {"PortDirect", &P::PortDirect},
}};

CString Text(const CGameProfile& profile, const ProfileSettings::Member& member)
{
    return std::visit(
        [&profile](auto field) -> CString {
            // A CString member is returned as it is; WORD and DWORD members go through
            // FormatSettingNumber.
            if constexpr (std::is_same_v<decltype(field), CString CGameProfile::*>)
                return profile.*field;
            else
                return FormatSettingNumber(profile.*field);
        },
        member);
}

} // namespace

std::span<const ProfileSettings::Setting> ProfileSettings::All()
{
    return Table;
}

void ProfileSettings::Copy(const CGameProfile& source, CGameProfile& target)
{
    for (const Setting& setting : Table)
        std::visit([&](auto field) { target.*field = source.*field; }, setting.member);
}

void ProfileSettings::Save(const CGameProfile& profile, CMapStringToString& settings)
{
    for (const Setting& setting : Table)
        settings[setting.key] = Text(profile, setting.member);
}

void ProfileSettings::Read(CGameProfile& profile, CMapStringToString& settings)
{
    for (const Setting& setting : Table) {
        // A missing key reads as empty and is added to settings, which is why settings is not
        // const.
        const CString value = settings[setting.key];
        std::visit(
            [&](auto field) {
                using Field = std::remove_reference_t<decltype(profile.*field)>;
                // Numbers are parsed and then cast to the member's type, so a WORD keeps only the
                // low 16 bits: 70000 becomes 4464.
                if constexpr (std::is_same_v<Field, CString>)
                    profile.*field = value;
                else
                    profile.*field = Field(ParseSettingNumber(value));
            },
            setting.member);
    }
}
