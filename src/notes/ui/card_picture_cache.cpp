/*
 * Keeps rendered pictures by key and counts their bytes against a budget. A counter stamps an
 * entry on each insert and find, and `trim` drops the lowest stamps first. `_bytes` has to change
 * with every entry added or removed, or trimming goes wrong.
 */
#include "notes/ui/card_picture_cache.h"

namespace vorlen::notes::ui {

// The pointer is for use at once: a later insert, trim or clear may remove the entry.
const CardPictureCache::Picture* CardPictureCache::find(const QString& key) {
    const auto it = _pictures.find(key);
    if (it == _pictures.end()) {
        return nullptr;
    }
    it->used = ++_clock;
    return &it->picture;
}

const CardPictureCache::Picture& CardPictureCache::insert(const QString& key, Picture picture) {
    const qint64 size = picture.image.sizeInBytes();
    if (const auto old = _pictures.constFind(key); old != _pictures.constEnd()) {
        _bytes -= old->picture.image.sizeInBytes();
        _pictures.erase(old);
    }
    // Room is made before the new picture goes in, so it can't be evicted by its own insert. With
    // a budget of 16 and a size of 5, the rest is cut to 11. A picture above the budget makes this
    // negative, which empties the cache, and is still kept.
    trim(_budget - size);
    _bytes += size;
    auto it = _pictures.insert(key, Entry{std::move(picture), ++_clock});
    return it->picture;
}

void CardPictureCache::clear() {
    _pictures.clear();
    _bytes = 0;
}

void CardPictureCache::setBudget(qint64 bytes) {
    _budget = bytes;
    trim(bytes);
}

// The test for an empty hash ends the loop when `keep` is negative, since 0 bytes would still be
// too many.
void CardPictureCache::trim(qint64 keep) {
    // A few dozen pictures at most: a scan for the oldest is cheaper than keeping an order.
    while (_bytes > keep && !_pictures.isEmpty()) {
        auto oldest = _pictures.begin();
        for (auto it = _pictures.begin(); it != _pictures.end(); ++it) {
            if (it->used < oldest->used) {
                oldest = it;
            }
        }
        _bytes -= oldest->picture.image.sizeInBytes();
        _pictures.erase(oldest);
    }
}

}  // namespace vorlen::notes::ui
