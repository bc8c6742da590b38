#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace vorlen::local {

/// The service's bounds on an uploaded export (the client's archive limits, mirrored).
struct FlomoImportLimits {
    static constexpr qint64 kMaxEntries = 5000;
    static constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kMaxHtmlBytes = 32LL * 1024 * 1024;
    static constexpr int kMaxHtmlDepth = 512;
};

/// One memo of a flomo export.
struct FlomoMemo {
    QString time;  // "2024-01-05 09:03:07" as the export writes it
    QString text;  // paragraphs joined by new lines
    QStringList tags;
    QStringList pictures;  // entry names inside the zip
};

struct FlomoExport {
    QList<FlomoMemo> memos;
    QHash<QString, QByteArray> pictures;  // by entry name
};

/// Reads a flomo export zip from memory: every entry is checked before anything is read (count,
/// sizes, names, encryption, links), the shallowest ".html" is parsed and every picture a memo
/// names must be an entry. The refusal's reason otherwise.
[[nodiscard]] std::variant<FlomoExport, QString> readFlomoExport(const QByteArray& zip);

/// Whether an entry name is refused ("\" read as "/"): empty, with NUL, absolute, with a drive,
/// or with a ".." component.
[[nodiscard]] bool isHostileEntryName(const QByteArray& name);

}  // namespace vorlen::local
