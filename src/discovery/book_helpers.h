#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "models/book_cover.h"
#include "models/theme_cover.h"

namespace vorlen::discovery {

/// The last books shown, copied into the next book list so that it shows at once; the process
/// keeps one list, emptied on sign-out.
class BookHelpers final {
public:
    [[nodiscard]] static QList<BookCover>& cachedBookCoverDirs();
    static void forgetCachedBookCovers() { cachedBookCoverDirs().clear(); }
};

/// A card title: up to `limit` user-perceived characters whole, else the first `limit` and "…".
[[nodiscard]] QString cutTitle(const QString& name, int limit = 8);

/// One place a cover picture may come from; a cover tries its chain in order.
struct CoverSource {
    enum class Kind { localFile, storageKey, web, placeholder };
    Kind kind = Kind::placeholder;
    QString value;  // the path, the storage key or the address
    /// The storage's resize width (none: the stored size).
    std::optional<int> resizeWidth;
    QString cacheKey;
    bool operator==(const CoverSource&) const = default;
};

/// The storage's resize width of book covers.
inline constexpr int kBookCoverResizeWidth = 280;

/// A book's cover chain: the local path when set (else the cover); an address on the web, an
/// existing file, or a storage key; the default cover last.
[[nodiscard]] QList<CoverSource> bookCoverChain(const BookCover& book,
                                                const std::function<bool(const QString&)>& fileExists);
/// A theme's cover chain: a picked local file (an "http…" path counts as none), the storage key
/// (cached under its name and the theme's update time, so a new time loads it anew), or the
/// web address; then the other local or storage source; the default cover last.
[[nodiscard]] QList<CoverSource> themeCoverChain(const ThemeCover& theme);

/// The "待同步" badge: the theme or book waits to be sent.
[[nodiscard]] inline bool waitsForSync(qint64 syncState) {
    return syncState == 1 || syncState == 3;
}

}  // namespace vorlen::discovery
