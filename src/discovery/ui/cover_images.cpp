/*
 * Turns a chain of sources into one picture and remembers the outcome by key. A key moves from
 * unknown to pending, then to loaded or failed; reload takes a failed one back to pending. image
 * answers at once from this state, so it can be called while painting, and load does the waiting.
 * Its end is announced by changed, after which the caller asks again.
 */
#include "discovery/ui/cover_images.h"

#include <QFileInfo>

#include <algorithm>

#include "controls/media/media_image_source.h"
#include "foundation/local_log.h"

namespace vorlen::discovery::ui {

namespace {

// Chains with the same cache keys in the same order share one picture and one load.
QString chainKey(const QList<CoverSource>& chain) {
    QStringList keys;
    for (const CoverSource& s : chain) {
        keys << s.cacheKey;
    }
    return keys.join(QLatin1Char('|'));
}

}  // namespace

CoverImages::CoverImages(controls::MediaImageSource* source, QObject* parent)
    : QObject(parent), _source(source) {}

std::optional<QImage> CoverImages::image(const QList<CoverSource>& chain) {
    const QString key = chainKey(chain);
    if (const auto it = _loaded.constFind(key); it != _loaded.constEnd()) {
        return *it;
    }
    // The failed check matters as much as the pending one: a failure emits changed, the grid
    // repaints and asks again, and without it a broken cover would be loaded over and over.
    if (!_pending.contains(key) && !_failed.contains(key)) {
        // Must come before the load, which runs at once up to its first wait and may already
        // remove the key; inserting afterwards would leave the key pending for good.
        _pending.insert(key);
        load(chain, key);
        // A local file may load before the load returns.
        if (const auto it = _loaded.constFind(key); it != _loaded.constEnd()) {
            return *it;
        }
    }
    return std::nullopt;
}

bool CoverImages::reloadable(const QList<CoverSource>& chain) const {
    return _failed.contains(chainKey(chain)) &&
           std::any_of(chain.cbegin(), chain.cend(),
                       [](const CoverSource& s) { return s.kind == CoverSource::Kind::storageKey; });
}

void CoverImages::reload(const QList<CoverSource>& chain) {
    const QString key = chainKey(chain);
    // Acts on a failed chain alone, so a second tap during a reload does nothing.
    if (!_failed.remove(key) || _pending.contains(key)) {
        return;
    }
    _pending.insert(key);
    load(chain, key, true);
}

// A coroutine outlives the call that started it, so the chain and the key are taken by value.
QCoro::Task<> CoverImages::load(QList<CoverSource> chain, QString key, bool freshSignature) {
    QPointer<CoverImages> self(this);
    for (const CoverSource& source : chain) {
        // A placeholder ends the chain: sources after it are not tried, and the key goes to the
        // failed set.
        if (source.kind == CoverSource::Kind::placeholder) {
            break;
        }
        const std::optional<QImage> picture = co_await loadOne(source, freshSignature);
        // This object may have been destroyed during the wait; no member may be touched before
        // this check.
        if (!self) {
            co_return;
        }
        if (picture && !picture->isNull()) {
            // The sets are settled before the signal, so a slot that calls image directly gets the
            // picture.
            _pending.remove(key);
            _loaded.insert(key, *picture);
            Q_EMIT changed();
            co_return;
        }
        LogUtils::i(QStringLiteral("封面加载错误：") + source.cacheKey);
    }
    _pending.remove(key);
    _failed.insert(key);
    Q_EMIT changed();
}

QCoro::Task<std::optional<QImage>> CoverImages::loadOne(CoverSource source, bool freshSignature) {
    QPointer<controls::MediaImageSource> images = _source;
    switch (source.kind) {
        case CoverSource::Kind::localFile: {
            if (!QFileInfo::exists(source.value)) {
                co_return std::nullopt;
            }
            // Nothing is awaited in this branch, which is why image can return a local picture on
            // the first ask.
            co_return controls::MediaImageSource::readLocal(source.value, source.resizeWidth);
        }
        case CoverSource::Kind::storageKey: {
            if (!images) {
                co_return std::nullopt;
            }
            // Takes the part after the last slash: "a/b/c.jpg" gives "c.jpg". Without a slash
            // lastIndexOf returns -1, so mid(0) keeps the whole value.
            const QString name = source.value.mid(source.value.lastIndexOf(QLatin1Char('/')) + 1);
            controls::MediaImageRequest request;
            request.media.id = name;
            request.media.name = name;
            request.media.path = source.value;
            request.resizeWidth = source.resizeWidth;
            request.cacheKey = source.cacheKey;
            const std::optional<QString> address = co_await images->signAddress(request, freshSignature);
            // The image source may go away while the address is being signed, so the guard is
            // checked again before the fetch.
            if (!images || !address) {
                co_return std::nullopt;
            }
            const Result<QImage> picture =
                co_await images->fetch(*address, source.cacheKey, source.resizeWidth);
            co_return picture.ok() ? std::optional<QImage>(picture.value()) : std::nullopt;
        }
        case CoverSource::Kind::web: {
            if (!images) {
                co_return std::nullopt;
            }
            const Result<QImage> picture =
                co_await images->fetch(source.value, source.cacheKey, source.resizeWidth);
            co_return picture.ok() ? std::optional<QImage>(picture.value()) : std::nullopt;
        }
        case CoverSource::Kind::placeholder:
            break;
    }
    co_return std::nullopt;
}

}  // namespace vorlen::discovery::ui
