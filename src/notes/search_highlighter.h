#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "models/content_bean.h"

namespace vorlen::notes {

/// Marks search matches in notes' text operations, in memory only.
class SearchHighlighter final {
public:
    /// Highlights the notes and their append records for the search text.
    static void setBlockSearchStr(QList<ContentBean>& notes, const QString& searchText);
    static void setSearchStr(QList<ContentBean>& notes, const QString& searchText);
    static void setApendRecordSearchStr(QList<ContentBean>& notes, const QString& searchText);
    /// Highlights one note by the given terms (the server's), in their order.
    static void applyTerms(ContentBean& note, const QStringList& terms);

    /// The case-insensitive pattern of the distinct words, matched literally; invalid when none.
    [[nodiscard]] static QRegularExpression patternOf(const QStringList& words);
    [[nodiscard]] static ContentList processContentItems(const ContentList& items,
                                                         const QRegularExpression& pattern);
};

}  // namespace vorlen::notes
