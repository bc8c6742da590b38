#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "models/content_bean.h"

namespace vorlen::notes {

/// What the append records under a note show: the records (templates are never listed), how
/// many a collapsed list builds, and which parents are expanded for the rest of the run.
class AppendRecordListRules final {
public:
    static constexpr int kCollapsedHeight = 160;
    static constexpr int kCollapsedCards = 4;
    static constexpr int kFontSize = 14;
    static constexpr double kLineHeightFactor = 1.2;
    static constexpr int kFadeHeight = 60;

    /// The records shown, in the parent's order; a record with status 2 takes no space.
    [[nodiscard]] static QList<ContentBean> shownRecords(const ContentBean& parent);
    /// Cards built: all when expanded, else at most four.
    [[nodiscard]] static int builtCount(int shown, bool expanded);
    /// The parent's unique id and "_append": the list's name towards the floating collapse.
    [[nodiscard]] static QString appendUniqueId(const ContentBean& parent);
    /// One line of the expand button: 14 scaled by the text scale, times 1.2.
    [[nodiscard]] static double lineHeight(double textScale);

    /// Where a list of records lies under its card: the block's height, the fade over the cut
    /// and the expand button (in the block's own coordinates).
    struct Geometry {
        int height = 0;
        bool buttonShown = false;
        int buttonTop = 0;
        int buttonHeight = 0;
        int fadeTop = 0;
        int fadeHeight = 0;  // 0: no fade
    };
    /// `contentHeight` is the built cards' natural height (without the expanded padding).
    [[nodiscard]] static Geometry geometry(int contentHeight, bool expanded, double lineHeight);

    /// The list's scroll position after it opened or closed, so that the content above it stays
    /// where the reader sees it. `pixels` counts from the list's bottom end when `reversed`, from
    /// its top otherwise; `measured` is the block's height before the change (the cards' natural
    /// height when expanding, with the button's room when collapsing); `hiddenTop` how much of
    /// the block lay above the viewport. Never below 0.
    [[nodiscard]] static double listOffset(double pixels, bool expanding, double measured, double lineHeight,
                                           double hiddenTop, bool reversed);

    /// One map for the whole program: a parent is expanded while it holds true for its id.
    [[nodiscard]] static bool isExpanded(const QString& parentUniqueId);
    static void setExpanded(const QString& parentUniqueId, bool expanded);

private:
    static QHash<QString, bool>& expandListMap();
};

}  // namespace vorlen::notes
