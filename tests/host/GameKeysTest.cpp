// zelp's table of a game's keys against the plug-in's own: same keys, same order, same widths.
#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

#include "host/GameKeys.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ProfileSettings.h"

namespace {

TEST(GameKeysTest, MatchesThePlugInsTableKeyForKey)
{
    const auto plugin = ProfileSettings::All();
    const auto host = GameKeys::All();
    ASSERT_EQ(host.size(), plugin.size());
    for (size_t i = 0; i < plugin.size(); ++i) {
        SCOPED_TRACE(plugin[i].key);
        EXPECT_STREQ(host[i].name, plugin[i].key);
        const GameKeys::Width width = std::visit(
            [](auto member) {
                using Field = std::remove_reference_t<decltype(std::declval<CGameProfile&>().*member)>;
                if constexpr (std::is_same_v<Field, CString>)
                    return GameKeys::Width::Text;
                else if constexpr (sizeof(Field) == 2)
                    return GameKeys::Width::Bits16;
                else
                    return GameKeys::Width::Bits32;
            },
            plugin[i].member);
        EXPECT_EQ(host[i].width, width);
        // Every value zelp accepts survives the plug-in's field.
        if (width == GameKeys::Width::Bits16)
            EXPECT_LE(host[i].maximum, 65535u);
    }
}

} // namespace
