// The plain-text form of an embed (Embeds::plainTextOf). It lives apart from the catalogue's
// builders because it writes tables through the Markdown converter, which itself reads the catalogue.
#include "editor/delta_to_markdown.h"
#include "editor/embed_catalogue.h"
#include "editor/json_text.h"
#include "foundation/json_util.h"

#include <QJsonDocument>

namespace vorlen::editor {

QString Embeds::plainTextOf(const QJsonObject& embed) {
    const QString kind = kindOf(embed);
    const QJsonValue data = embed.value(kind);
    // Map data may also arrive as its JSON text.
    const auto object = [&data] {
        return data.isString() ? QJsonDocument::fromJson(data.toString().toUtf8()).object() : data.toObject();
    };
    if (kind == embed_kind::kMention) {
        return QStringLiteral("@") + json::textForm(object().value(QStringLiteral("title")));
    }
    if (kind == embed_kind::kTag) {
        return json::textForm(object().value(QStringLiteral("name")));
    }
    if (kind == embed_kind::kTable) {
        return DeltaToMarkdownConverter::convertTableToMarkdown(data);
    }
    if (kind == embed_kind::kLatexMath) {
        return QStringLiteral("[数学公式: ") + json::textForm(data) + QStringLiteral("]");
    }
    return QString(QChar(0xFFFC));
}

}  // namespace vorlen::editor
