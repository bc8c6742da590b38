/*
 * Builds the JSON query map of a note search. The base keys are written in every case, and each
 * filter key is added afterwards only when its optional holds a value.
 */
#include "models/search_param.h"

namespace vorlen {

QJsonObject SearchParam::toJson() const {
    // Search type and sort order are written as fixed texts, since each enum has a single member;
    // a second member would need a mapping here.
    QJsonObject o{{QStringLiteral("enable_highlight"), enableHighlight},
                  {QStringLiteral("enable_type_stats"), enableTypeStats},
                  {QStringLiteral("page"), page},
                  {QStringLiteral("query"), query},
                  {QStringLiteral("search_type"), QStringLiteral("custom")},
                  {QStringLiteral("size"), size},
                  {QStringLiteral("sort_order"), QStringLiteral("desc")}};
    if (filterCreateTimeEnd) {
        o.insert(QStringLiteral("filter_create_time_end"), *filterCreateTimeEnd);
    }
    if (filterCreateTimeStart) {
        o.insert(QStringLiteral("filter_create_time_start"), *filterCreateTimeStart);
    }
    if (filterFolderId) {
        o.insert(QStringLiteral("filter_folder_id"), *filterFolderId);
    }
    // Tests whether the filter is set, not its value, so a set false is still sent as false.
    if (filterHasNoTags) {
        o.insert(QStringLiteral("filter_has_no_tags"), *filterHasNoTags);
    }
    if (filterTags) {
        o.insert(QStringLiteral("filter_tags"), *filterTags);
    }
    if (filterType) {
        o.insert(QStringLiteral("filter_type"), *filterType);
    }
    return o;
}

}  // namespace vorlen
