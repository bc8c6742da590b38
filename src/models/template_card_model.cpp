/*
 * Converts writing-template cards and their categories between JSON objects and structs of
 * optional fields, and builds the query that asks for a note written from a card. Reading runs one
 * strict reader over the object, fills the fields, then hands reader and model to a shared closing
 * step that makes the result. Writing passes optional fields through orNull, so a key stays in the
 * object even when its field is unset. Both directions spell the keys out separately, so a renamed
 * key must change in both.
 */
#include "models/template_card_model.h"

namespace vorlen {

using model_read::orNull;

ReadResult<TemplateCardModel> TemplateCardModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    TemplateCardModel m;
    m.id = r.strictInt(QStringLiteral("id"));
    m.title = r.strictString(QStringLiteral("title"));
    m.subtitle = r.strictString(QStringLiteral("subtitle"));
    m.subtitleAlias = r.strictString(QStringLiteral("subtitle_alias"));
    m.emoji = r.strictString(QStringLiteral("emoji"));
    m.iconPath = r.strictString(QStringLiteral("icon_path"));
    m.content = r.strictString(QStringLiteral("content"));
    // Stays an optional number rather than a bool, so an absent flag remains distinct from 0 and
    // goes back out as null.
    m.isSystem = r.strictInt(QStringLiteral("is_system"));
    m.userId = r.strictInt(QStringLiteral("user_id"));
    m.display = r.strictInt(QStringLiteral("display"));
    m.cateId = r.strictInt(QStringLiteral("cate_id"));
    m.createdAt = r.strictString(QStringLiteral("created_at"));
    m.updatedAt = r.strictString(QStringLiteral("updated_at"));
    // Comes last because the reader can only tell how the reads went once they are all done; the
    // model is moved out here and must not be used afterwards.
    return model_read::finish(r, std::move(m));
}

QJsonObject TemplateCardModel::toJson() const {
    // The position of an entry has no effect on the output, since QJsonObject keeps its keys
    // sorted.
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("title"), orNull(title)},
            {QStringLiteral("subtitle"), orNull(subtitle)},
            {QStringLiteral("subtitle_alias"), orNull(subtitleAlias)},
            {QStringLiteral("emoji"), orNull(emoji)},
            {QStringLiteral("content"), orNull(content)},
            {QStringLiteral("is_system"), orNull(isSystem)},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("display"), orNull(display)},
            {QStringLiteral("cate_id"), orNull(cateId)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("updated_at"), orNull(updatedAt)},
            {QStringLiteral("icon_path"), orNull(iconPath)}};
}

ReadResult<TemplateCategoryModel> TemplateCategoryModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    TemplateCategoryModel m;
    m.id = r.strictInt(QStringLiteral("id"));
    m.name = r.strictString(QStringLiteral("name"));
    m.type = r.strictInt(QStringLiteral("type"));
    m.isDeleted = r.strictInt(QStringLiteral("is_deleted"));
    m.sort = r.strictInt(QStringLiteral("sort"));
    m.createdAt = r.strictString(QStringLiteral("created_at"));
    m.updatedAt = r.strictString(QStringLiteral("updated_at"));
    return model_read::finish(r, std::move(m));
}

QJsonObject TemplateCategoryModel::toJson() const {
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("name"), orNull(name)},
            {QStringLiteral("type"), orNull(type)},
            {QStringLiteral("is_deleted"), orNull(isDeleted)},
            {QStringLiteral("sort"), orNull(sort)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("updated_at"), orNull(updatedAt)}};
}

QJsonObject GenerateRewriteParams::toJson() const {
    // The card id and the new note's id are plain fields, so 0 and an empty text go out as they
    // stand when the caller has not filled them; only the source note may be null.
    return {{QStringLiteral("card_id"), cardId},
            {QStringLiteral("son_block_unique_id"), sonBlockUniqueId},
            {QStringLiteral("unique_id"), orNull(uniqueId)}};
}

}  // namespace vorlen
