/*
 * Keeps the skins in memory and in the key-value store, and derives share template styles from
 * them. A fetch builds an ordered map, writes it to the store and then refreshes the memory cache;
 * getLocalCache goes the other way, from store to memory. Every change of the memory cache passes
 * through replaceCache, which raises the counter and emits the signal. Comparisons go through JSON
 * objects, so a different order alone is not a change.
 */
#include "controls/set_note_skin_services.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

#include "controls/builtin_skins.h"
#include "controls/note_skin_service.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"

namespace vorlen::controls {
namespace {

// The object sorts by key, so the list order is lost here, and a repeated key keeps its last
// value.
QJsonObject toObject(const SkinJsonMap& map) {
    QJsonObject o;
    for (const auto& [k, v] : map) {
        o.insert(k, v);
    }
    return o;
}

/// Relative luminance of an sRGB colour.
double luminance(const QColor& c) {
    // Channels are made linear before weighting, so black gives 0, white 1, and a mid grey of 0.5
    // only about 0.21.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

const QColor& kDarkText = Theme::current().colors.shareDarkText;
const QColor& kLightText = Theme::current().colors.shareLightText;

QColor fallbackAccent() {
    return Theme::current().colors.shareFallbackAccent;
}

}  // namespace

SetNoteSkinServices::SetNoteSkinServices(KeyValueStore& store, QString staticHost, DioManager* client,
                                         QObject* parent)
    : QObject(parent), _store(store), _staticHost(std::move(staticHost)), _client(client) {}

// The pointer is a parameter, not a capture: the coroutine frame keeps its own copy of parameters,
// while captures would die with the temporary lambda.
void SetNoteSkinServices::init() {
    // Not awaited: the task keeps itself alive and re-checks this object when it resumes.
    [](QPointer<SetNoteSkinServices> self) -> QCoro::Task<> {
        if (self) {
            co_await self->getNoteSkinList();
        }
    }(this);
}

QCoro::Task<> SetNoteSkinServices::getNoteSkinList() {
    QPointer<SetNoteSkinServices> self(this);
    const std::optional<QList<NoteSkinList>> list = co_await NoteSkinService::getNoteSkinList(_client);
    // The object may have been destroyed during the await, so self is tested before any member is
    // used.
    if (!self || !list || list->isEmpty()) {
        co_return;
    }
    SkinJsonMap map;
    for (const NoteSkinList& skin : *list) {
        // Skins without an id share the key "null", so only the last of them remains.
        const QString id = skin.id ? QString::number(*skin.id) : QStringLiteral("null");
        const auto at = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == id; });
        if (at != map.end()) {
            // A repeated id takes the newer skin but keeps its first position.
            at->second = skin.toJson();
        } else {
            map.append({id, skin.toJson()});
        }
    }
    setLocalCache(map);
    refreshSkinData(map);
}

void SetNoteSkinServices::getLocalCache() {
    const QJsonValue stored = _store.get(kCacheKey, QJsonObject());
    if (!_cache.isEmpty() && stored.isObject() && skinCacheToJson(_cache) == stored.toObject()) {
        return;
    }
    // A stored value that is not an object parses to an empty cache, which then replaces the
    // current one.
    replaceCache(parseToSkinCache(stored));
}

void SetNoteSkinServices::setLocalCache(const SkinJsonMap& map) {
    _store.put(kCacheKey, toObject(map));
}

void SetNoteSkinServices::refreshSkinData(const SkinJsonMap& map) {
    if (skinCacheToJson(_cache) == toObject(map)) {
        return;
    }
    replaceCache(parseToSkinCache(map));
}

// A look-up on an empty cache changes state: it stores the built-in skins and emits the change
// signal. Once the cache holds anything, an unknown id gives nullopt without consulting the
// built-in skins.
std::optional<NoteSkinList> SetNoteSkinServices::getSkinDataById(const QString& skinId) {
    if (_cache.isEmpty()) {
        SkinCache builtin;
        for (const QJsonObject& m : builtinSkinMaps(_staticHost)) {
            auto skin = NoteSkinList::fromJson(m);
            if (skin.ok() && skin.value().id) {
                builtin.append({QString::number(*skin.value().id), skin.value()});
            }
        }
        replaceCache(std::move(builtin));
    }
    for (const auto& [id, skin] : _cache) {
        if (id == skinId) {
            return skin;
        }
    }
    return std::nullopt;
}

QList<NoteSkinList> SetNoteSkinServices::getShareTemplateSkinList() const {
    QList<NoteSkinList> out;
    for (const auto& entry : _cache) {
        out.append(entry.second);
    }
    return out;
}

void SetNoteSkinServices::replaceCache(SkinCache cache) {
    _cache = std::move(cache);
    // Cache and counter are both updated before the signal, so a slot that reads either sees the
    // new state.
    ++_notifier;
    Q_EMIT skinCacheNotifierChanged(_notifier);
}

SkinCache SetNoteSkinServices::parseToSkinCache(const QJsonValue& value) {
    if (!value.isObject()) {
        return {};
    }
    SkinJsonMap map;
    const QJsonObject o = value.toObject();
    // Iteration follows the key text, so a cache read from the store has "10" before "9", unlike
    // one built from a fetched list.
    for (auto it = o.begin(); it != o.end(); ++it) {
        map.append({it.key(), it.value()});
    }
    return parseToSkinCache(map);
}

SkinCache SetNoteSkinServices::parseToSkinCache(const SkinJsonMap& map) {
    SkinCache out;
    for (const auto& [key, value] : map) {
        if (key.isEmpty() || !value.isObject()) {
            continue;
        }
        auto skin = NoteSkinList::fromJson(value.toObject());
        if (!skin.ok()) {
            continue;
        }
        const auto at = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
        if (at != out.end()) {
            at->second = skin.value();
        } else {
            out.append({key, skin.value()});
        }
    }
    return out;
}

QJsonObject SetNoteSkinServices::skinCacheToJson(const SkinCache& cache) {
    QJsonObject o;
    for (const auto& [id, skin] : cache) {
        o.insert(id, skin.toJson());
    }
    return o;
}

ShareTemplateStyle SetNoteSkinServices::skinToShareTemplateStyle(const NoteSkinList& skin) {
    const QColor& white = Theme::current().colors.shareCard;
    if (!skin.content || skin.content->skinColor.isEmpty()) {
        return {kDarkText, {kLightText, kLightText}, white, fallbackAccent(), fallbackAccent()};
    }
    const QList<SkinColor>& stops = skin.content->skinColor;
    QList<SkinColor> eligible;
    for (const SkinColor& s : stops) {
        // Untyped stops count as detail stops.
        if (!s.type || *s.type == SkinType::detail) {
            eligible.append(s);
        }
    }
    // With no usable stop, the first stop of another type supplies the background, card and
    // accent.
    if (eligible.isEmpty()) {
        const QColor c = stops.first().parsedColor().value_or(kLightText);
        const QColor accent = stops.first().parsedColorDarkened().value_or(fallbackAccent());
        return {kDarkText, {c, c}, c, accent, accent};
    }
    std::stable_sort(eligible.begin(), eligible.end(), [](const SkinColor& a, const SkinColor& b) {
        return a.stop.value_or(0) < b.stop.value_or(0);
    });
    QList<QColor> colors;
    for (const SkinColor& s : eligible) {
        colors.append(s.parsedColor().value_or(QColor(Qt::transparent)));
    }
    const QColor text = luminance(colors.first()) > 0.5 ? kDarkText : kLightText;
    // The card takes the midpoint of the outer colours; stops between them do not influence it.
    const QColor card = colors.size() >= 2 ? blend(colors.first(), colors.last(), 0.5) : colors.first();
    // A single colour is doubled, so the style carries at least two background colours in every
    // case.
    if (colors.size() == 1) {
        colors.append(colors.first());
    }
    const QColor accent = eligible.first().parsedColorDarkened().value_or(fallbackAccent());
    return {text, colors, card, accent, accent};
}

}  // namespace vorlen::controls
