/*
 * Translates between note type names and numbers. One static list holds the pairs, and each lookup
 * direction builds its own hash from it on first use, so a new type is added in the list alone.
 */
#include "foundation/ui_cons.h"

#include <QHash>

namespace vorlen {

const QList<std::pair<QString, int>>& UICons::blockTypes() {
    // The numbers jump from 10 to 30, so they cannot serve as list indexes.
    static const QList<std::pair<QString, int>> table = {
        {QStringLiteral("text"), 1},          {QStringLiteral("image"), 2},
        {QStringLiteral("voice"), 3},         {QStringLiteral("video"), 4},
        {QStringLiteral("file"), 5},          {QStringLiteral("location"), 6},
        {QStringLiteral("audio"), 7},         {QStringLiteral("link"), 8},
        {QStringLiteral("longNote"), 9},      {QStringLiteral("folder"), 10},
        {QStringLiteral("textAndImage"), 30}, {QStringLiteral("textAndVideo"), 31},
        {QStringLiteral("textAndAudio"), 32},
    };
    return table;
}

int UICons::getBlockTypeInt(const QString& name) {
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> m;
        for (const auto& [n, v] : blockTypes()) {
            m.insert(n, v);
        }
        return m;
    }();
    // An unknown name gives 1, which getBlockTypeString() turns into "text", so a round trip does
    // not preserve such a name.
    return byName.value(name, 1);
}

QString UICons::getBlockTypeString(qint64 number) {
    // Built once by swapping the entries; the numbers are unique, so nothing is lost.
    static const QHash<qint64, QString> byNumber = [] {
        QHash<qint64, QString> m;
        for (const auto& [n, v] : blockTypes()) {
            m.insert(v, n);
        }
        return m;
    }();
    return byNumber.value(number, QStringLiteral("text"));
}

}  // namespace vorlen
