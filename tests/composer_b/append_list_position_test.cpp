// Where the page list goes when a record list under a card opens or closes: counted from the
// bottom end for the bottom-up home list, from the top otherwise.
#include <gtest/gtest.h>

#include "notes/composer/append/append_record_list_rules.h"

using vorlen::notes::AppendRecordListRules;

namespace {

struct OffsetCase {
    const char* name;
    double pixels;
    bool expanding;
    double measured;
    double hiddenTop;
    bool reversed;
    double expected;
};

}  // namespace

TEST(AppendListPosition, TheOffsetKeepsTheContentAboveTheListInPlace) {
    const double line = AppendRecordListRules::lineHeight(1.0);  // 16.8
    const OffsetCase cases[] = {
        // Opening grows the list by what the cut hid and the button's room.
        {"bottom-up open", 100, true, 500, 0, true, 100 + 340 + line + 8},
        // Closing gives back what the open list held beyond 160.
        {"bottom-up close", 600, false, 525, 0, true, 600 - 365},
        // A list whose top lay above the viewport comes back by that part too.
        {"bottom-up close, top hidden", 600, false, 525, 40, true, 600 - 365 + 40},
        {"bottom-up close below 0", 100, false, 525, 0, true, 0},
        // Counted from the top, only a list cut off above moves the position.
        {"top-down open", 300, true, 500, 0, false, 300},
        {"top-down close", 300, false, 525, 0, false, 300},
        {"top-down close, top hidden", 300, false, 525, 40, false, 260},
    };
    for (const OffsetCase& c : cases) {
        EXPECT_DOUBLE_EQ(AppendRecordListRules::listOffset(c.pixels, c.expanding, c.measured, line,
                                                           c.hiddenTop, c.reversed),
                         c.expected)
            << c.name;
    }
}

TEST(AppendListPosition, TheBlockIsCutAt160WithItsFadeOnlyWhenTheRecordsDoNotFit) {
    const double line = AppendRecordListRules::lineHeight(1.0);
    const auto fits = AppendRecordListRules::geometry(160, false, line);
    EXPECT_EQ(fits.height, 160);
    EXPECT_FALSE(fits.buttonShown);
    EXPECT_EQ(fits.fadeHeight, 0);
    const auto cut = AppendRecordListRules::geometry(161, false, line);
    EXPECT_EQ(cut.height, 160);
    EXPECT_TRUE(cut.buttonShown);
    EXPECT_EQ(cut.buttonTop, 160 - 17);
    EXPECT_EQ(cut.fadeTop, 160 - 17 - 60);
    EXPECT_EQ(cut.fadeHeight, 60 + 17);
    // Open: the records whole and the button's room under them.
    const auto open = AppendRecordListRules::geometry(400, true, line);
    EXPECT_EQ(open.height, 400 + 17 + 8);
    EXPECT_TRUE(open.buttonShown);
    EXPECT_EQ(open.buttonTop, 408);
    EXPECT_EQ(open.fadeHeight, 0);
}
