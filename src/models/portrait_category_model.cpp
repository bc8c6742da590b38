/*
 * Reads and writes the questionnaire's category tree and the socket event that asks for it.
 * Categories read their children and portraits through a shared list helper, and a portrait may
 * hold a further category, so the two types' fromJson methods call each other down to the leaves.
 * A failure at any depth fails the whole read, and each level puts its own key in front of the
 * error's key on the way up.
 */
#include "models/portrait_category_model.h"

#include "models/model_json.h"
#include "models/required_reads.h"

#include <QJsonArray>

namespace vorlen {

using model_json::orNull;

namespace {

// Stops at the first bad entry and records the error in the caller's reader. Entries read before
// it stay in the output list, so the caller must check the reader before using the list.
template <typename T>
bool readList(const QJsonArray& array, const QString& key, QList<T>& out, json::Reader& r) {
    for (const QJsonValue& v : array) {
        if (!v.isObject()) {
            r.fail(key, QStringLiteral("list of maps"), json::kindName(v));
            return false;
        }
        auto item = T::fromJson(v.toObject());
        if (!item.ok()) {
            const json::ReadError e = item.error();
            // Prefixes the list's key to the entry's error. A bad "name" in a portrait's category
            // is thus reported as "portraits.relation.name"; the path carries no list index.
            r.fail(key + QLatin1Char('.') + e.key, e.expected, e.found);
            return false;
        }
        out.append(std::move(item).value());
    }
    return true;
}

template <typename T>
QJsonArray listJson(const QList<T>& list) {
    QJsonArray a;
    for (const auto& e : list) {
        a.append(e.toJson());
    }
    return a;
}

}  // namespace

ReadResult<PortraitCategoryModel> PortraitCategoryModel::fromJson(const QJsonObject& json) {
    using namespace model_json;
    json::Reader r(json);
    PortraitCategoryModel m;
    // The fallback values merely let reading go on after a failed field; the reader's check
    // further down keeps such a model from being returned.
    m.id = requiredInt(r, QStringLiteral("id")).value_or(0);
    m.name = requiredString(r, QStringLiteral("name")).value_or(QString());
    m.title = requiredString(r, QStringLiteral("title")).value_or(QString());
    m.inputTitle = r.strictString(QStringLiteral("input_title"));
    m.parentId = requiredInt(r, QStringLiteral("parent_id")).value_or(0);
    m.level = requiredInt(r, QStringLiteral("level")).value_or(0);
    m.sort = requiredInt(r, QStringLiteral("sort")).value_or(0);
    const auto children = r.strictArray(QStringLiteral("children"));
    const auto portraits = requiredArray(r, QStringLiteral("portraits"));
    // Nested lists are read only while the reader is still without error, so a bad field of this
    // category is reported before anything below it, and a bad child before a bad portrait.
    // Without "children" the list stays empty.
    if (r.ok() && children) {
        readList(*children, QStringLiteral("children"), m.children, r);
    }
    if (r.ok() && portraits) {
        readList(*portraits, QStringLiteral("portraits"), m.portraits, r);
    }
    if (!r.ok()) {
        return ReadResult<PortraitCategoryModel>::failure(*r.error());
    }
    return ReadResult<PortraitCategoryModel>::success(std::move(m));
}

// Leaves are written with empty lists rather than without the keys, which matters for "portraits",
// as fromJson requires it.
QJsonObject PortraitCategoryModel::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("title"), title},
        {QStringLiteral("parent_id"), parentId},
        {QStringLiteral("level"), level},
        {QStringLiteral("sort"), sort},
        {QStringLiteral("children"), listJson(children)},
        {QStringLiteral("portraits"), listJson(portraits)},
        {QStringLiteral("input_title"), orNull(inputTitle)},
    };
}

ReadResult<PortraitItem> PortraitItem::fromJson(const QJsonObject& json) {
    using namespace model_json;
    json::Reader r(json);
    PortraitItem item;
    item.id = requiredInt(r, QStringLiteral("id")).value_or(0);
    item.name = requiredString(r, QStringLiteral("name")).value_or(QString());
    item.type = requiredInt(r, QStringLiteral("type")).value_or(0);
    item.icon = requiredString(r, QStringLiteral("icon")).value_or(QString());
    if (!r.ok()) {
        return ReadResult<PortraitItem>::failure(*r.error());
    }
    // Read straight from the map rather than through the reader, so a relation that is absent,
    // null or of another kind leaves the field unset without an error. A map that is not a valid
    // category does fail the item.
    const QJsonValue relation = json.value(QStringLiteral("relation"));
    if (relation.isObject()) {
        auto category = PortraitCategoryModel::fromJson(relation.toObject());
        if (!category.ok()) {
            const json::ReadError e = category.error();
            return ReadResult<PortraitItem>::failure(
                {QStringLiteral("relation.") + e.key, e.expected, e.found});
        }
        item.relation = std::move(category).value();
    }
    return ReadResult<PortraitItem>::success(std::move(item));
}

QJsonObject PortraitItem::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), type},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("relation"),
         relation ? QJsonValue(relation->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}

// Both fields may be unset after a successful read, so an absent flag stays distinct from false.
ReadResult<UserPortraitWSModel> UserPortraitWSModel::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    UserPortraitWSModel m;
    m.uniqueId = r.strictString(QStringLiteral("unique_id"));
    m.isShowPortrait = r.strictBool(QStringLiteral("is_show_portrait"));
    if (!r.ok()) {
        return ReadResult<UserPortraitWSModel>::failure(*r.error());
    }
    return ReadResult<UserPortraitWSModel>::success(std::move(m));
}

QJsonObject UserPortraitWSModel::toJson() const {
    return QJsonObject{
        {QStringLiteral("unique_id"), orNull(uniqueId)},
        {QStringLiteral("is_show_portrait"), isShowPortrait ? QJsonValue(*isShowPortrait) : QJsonValue()},
    };
}

}  // namespace vorlen
