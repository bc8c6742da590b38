/*
 * Filters a note's records, computes block geometry and scroll offsets as plain arithmetic, and
 * keeps the expanded flags. Apart from those flags, held in one static map, results depend on the
 * arguments alone. The caller measures the built cards and passes that height on to the geometry
 * and offset calculations.
 */
#include "notes/composer/append/append_record_list_rules.h"

#include <algorithm>
#include <cmath>

namespace vorlen::notes {

QList<ContentBean> AppendRecordListRules::shownRecords(const ContentBean& parent) {
    QList<ContentBean> out;
    for (const ContentBean& r : parent.normalAppendRecords()) {
        // A record without a status counts as 1 and is therefore listed.
        if (r.status.value_or(1) != 2) {
            out.append(r);
        }
    }
    return out;
}

int AppendRecordListRules::builtCount(int shown, bool expanded) {
    return expanded ? shown : std::min(shown, kCollapsedCards);
}

QString AppendRecordListRules::appendUniqueId(const ContentBean& parent) {
    return parent.unique_id.value_or(QString()) + QStringLiteral("_append");
}

double AppendRecordListRules::lineHeight(double textScale) {
    // A zero or negative scale falls back to 1.0, giving 16.8.
    return kFontSize * (textScale > 0 ? textScale : 1.0) * kLineHeightFactor;
}

AppendRecordListRules::Geometry AppendRecordListRules::geometry(int contentHeight, bool expanded,
                                                                double lineHeight) {
    Geometry g;
    // Rounded up so the button never cuts its text line: 16.8 becomes 17.
    const int line = int(std::ceil(lineHeight));
    if (expanded) {
        // The records whole, and under them the room of the collapse button.
        g.height = contentHeight + line + 8;
        g.buttonShown = g.height > kCollapsedHeight;
        g.buttonTop = contentHeight + 8;
        g.buttonHeight = line;
        return g;
    }
    g.height = std::min(contentHeight, kCollapsedHeight);
    g.buttonShown = contentHeight > kCollapsedHeight;
    g.buttonTop = kCollapsedHeight - line;
    g.buttonHeight = line;
    if (g.buttonShown) {
        // The fade runs behind the button down to the cut: with a line of 17 it starts at 83 and
        // is 77 high, ending at 160.
        g.fadeTop = kCollapsedHeight - line - kFadeHeight;
        g.fadeHeight = kFadeHeight + line;
    }
    return g;
}

double AppendRecordListRules::listOffset(double pixels, bool expanding, double measured, double lineHeight,
                                         double hiddenTop, bool reversed) {
    double target = pixels;
    if (reversed) {
        // Pixels count from the bottom, so growth below the reader must be added: 100 with 400
        // measured and a 16.8 line becomes 100 + 240 + 24.8 = 364.8.
        target = expanding ? pixels + (measured - kCollapsedHeight) + lineHeight + 8
                           : pixels - (measured - kCollapsedHeight) + std::max(0.0, hiddenTop);
    } else if (!expanding && hiddenTop > 0) {
        // Counted from the top the content above stays by itself; a list cut off above comes back.
        target = pixels - hiddenTop;
    }
    return std::max(0.0, target);
}

QHash<QString, bool>& AppendRecordListRules::expandListMap() {
    static QHash<QString, bool> map;
    return map;
}

bool AppendRecordListRules::isExpanded(const QString& parentUniqueId) {
    return expandListMap().value(parentUniqueId, false);
}

void AppendRecordListRules::setExpanded(const QString& parentUniqueId, bool expanded) {
    if (expanded) {
        expandListMap().insert(parentUniqueId, true);
    } else {
        // Removing the entry equals storing false, since lookups default to false, and keeps
        // collapsed parents out of the map.
        expandListMap().remove(parentUniqueId);
    }
}

}  // namespace vorlen::notes
