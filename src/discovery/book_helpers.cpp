/*
 * Prepares what a card draws: a shortened title and an ordered list of places its cover may come
 * from. Both chain builders load nothing; they sort the local path and the cover into a file, a
 * storage key or a web address, and end with the default cover, so a chain is never empty. The
 * cached book list lives as long as the process, whichever page uses it.
 */
#include "discovery/book_helpers.h"

#include <QTextBoundaryFinder>

namespace vorlen::discovery {

namespace {

bool isWeb(const QString& text) {
    return text.startsWith(QLatin1String("http"));
}

QString lastSegment(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

CoverSource placeholder() {
    return CoverSource{};
}

}  // namespace

// Returned by mutable reference, so callers fill and clear the one list in place.
QList<BookCover>& BookHelpers::cachedBookCoverDirs() {
    static QList<BookCover> books;
    return books;
}

QString cutTitle(const QString& name, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    // Holds the position after character number `limit`. With limit 8, a ninth character cuts the
    // name there, while a name of exactly 8 ends the loop first and is returned whole.
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit) {
            cut = finder.position();
        }
        if (count > limit) {
            return name.left(cut) + QStringLiteral("…");
        }
    }
    return name;
}

QList<CoverSource> bookCoverChain(const BookCover& book,
                                  const std::function<bool(const QString&)>& fileExists) {
    const QString local = book.localCoverPath.value_or(QString());
    const QString path = !local.isEmpty() ? local : book.cover.value_or(QString());
    if (path.isEmpty()) {
        return {placeholder()};
    }
    if (isWeb(path)) {
        return {CoverSource{CoverSource::Kind::web, path, std::nullopt, path}, placeholder()};
    }
    // Without a `fileExists` callback, a path that is not on the web is taken as a storage key.
    if (fileExists && fileExists(path)) {
        return {CoverSource{CoverSource::Kind::localFile, path, std::nullopt, path}, placeholder()};
    }
    return {CoverSource{CoverSource::Kind::storageKey, path, kBookCoverResizeWidth, lastSegment(path)},
            placeholder()};
}

QList<CoverSource> themeCoverChain(const ThemeCover& theme) {
    const QString local = theme.localCoverPath.value_or(QString());
    const QString cover = theme.cover.value_or(QString());
    const bool hasLocal = !local.isEmpty() && !isWeb(local);
    const bool hasKey = !cover.isEmpty() && !isWeb(cover);
    const QString stamp = theme.updatedAt.value_or(QString());
    const CoverSource localFile{CoverSource::Kind::localFile, local, std::nullopt,
                                local + QLatin1Char('-') + stamp};
    // A cover "a/b.png" with update time "5" gets the cache key "b.png-5".
    const CoverSource storage{CoverSource::Kind::storageKey, cover, std::nullopt,
                              lastSegment(cover) + QLatin1Char('-') + stamp};
    // A picked file comes first; whatever else the theme has follows it; a local path only
    // ever falls back to the storage key, since a picked file is never on the web.
    QList<CoverSource> chain;
    if (hasLocal) {
        chain << localFile;
        if (hasKey) {
            chain << storage;
        }
    } else if (hasKey) {
        chain << storage;
    } else if (!cover.isEmpty()) {
        // Only a web address reaches this branch, since other non-empty covers counted as a key
        // above.
        chain << CoverSource{CoverSource::Kind::web, cover, std::nullopt, cover};
    }
    chain << placeholder();
    return chain;
}

}  // namespace vorlen::discovery
