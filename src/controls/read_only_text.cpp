/*
 * Prepares what read-only note texts show, computes where their list scrolls when one opens or
 * closes, and keeps a single selection among them. The coordinator holds one collapse callback per
 * key, and a press runs the callbacks registered under the other keys. Its key-taking methods
 * ignore an empty key.
 */
#include "controls/read_only_text.h"

#include <QJsonArray>

#include <limits>

#include "editor/embed_catalogue.h"

namespace vorlen::controls {
namespace read_only_text {

editor::Delta displayDelta(const std::optional<ContentList>& content) {
    QJsonArray ops;
    for (const ContentItem& item : content.value_or(ContentList())) {
        QJsonObject op = item.toShowJson();
        const QJsonObject attrs = op.value(QStringLiteral("attributes")).toObject();
        if (attrs.value(QStringLiteral("type")).toString() == QLatin1String("tag")) {
            // The tag's text moves under "name", so the insert becomes an object and no longer
            // counts as text in the line-break check below.
            op.insert(
                QStringLiteral("insert"),
                QJsonObject{{editor::embed_kind::kTag,
                             QJsonObject{{QStringLiteral("name"), op.value(QStringLiteral("insert"))}}}});
        }
        ops.append(op);
    }
    const QJsonValue last =
        ops.isEmpty() ? QJsonValue() : ops.last().toObject().value(QStringLiteral("insert"));
    // Missing content and a trailing chip get the break too, as an operation of its own.
    if (ops.isEmpty() || !last.isString() || !last.toString().endsWith(QLatin1Char('\n'))) {
        ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
    }
    return editor::Delta::fromJson(ops);
}

QString selectionKey(const QString& noteId, const QString& blockId) {
    if (!noteId.isEmpty()) {
        return noteId + QLatin1Char('|') + blockId;
    }
    return blockId;
}

std::optional<double> listTarget(const ListJump& j, bool expanding, bool reversed) {
    constexpr double kCollapsed = 150;
    std::optional<double> target;
    if (reversed) {
        if (expanding) {
            target = j.pixels + (j.textHeight - kCollapsed) + j.buttonLine;
        } else {
            // With pixels 1000, textHeight 400 and cutTop 100 this gives 1000 - 250 + 100 + 60 =
            // 910, or 750 when nothing is cut.
            target = j.cutTop > 0 ? j.pixels - (j.textHeight - kCollapsed) + j.cutTop + 60
                                  : j.pixels - (j.textHeight - kCollapsed);
        }
    } else if (!expanding && j.cutTop > 0) {
        // A normal list that expands, or has nothing cut off, gets no target at all.
        target = j.pixels - j.cutTop - 46;
    }
    if (target) {
        *target = std::clamp(*target, 0.0, std::numeric_limits<double>::max());
    }
    return target;
}

}  // namespace read_only_text

void ReadOnlySelectionCoordinator::registerText(const QString& key, std::function<void()> collapse) {
    if (!key.isEmpty()) {
        // Registering a key again replaces its earlier callback.
        _collapseByKey.insert(key, std::move(collapse));
    }
}

void ReadOnlySelectionCoordinator::unregisterText(const QString& key) {
    if (!key.isEmpty()) {
        _collapseByKey.remove(key);
    }
}

void ReadOnlySelectionCoordinator::collapseOthersExcept(const QString& key) {
    if (key.isEmpty()) {
        return;
    }
    const auto entries = _collapseByKey;  // a collapse may unregister
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() != key && it.value()) {
            it.value()();
        }
    }
}

}  // namespace vorlen::controls
