#include "notes/composer/append/append_record_list_rules.h"

#include <algorithm>

namespace vorlen::notes {

QList<ContentBean> AppendRecordListRules::shownRecords(const ContentBean& parent) {
    QList<ContentBean> out;
    for (const ContentBean& r : parent.normalAppendRecords()) {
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
    return kFontSize * (textScale > 0 ? textScale : 1.0) * kLineHeightFactor;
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
        expandListMap().remove(parentUniqueId);
    }
}

}  // namespace vorlen::notes
