/*
 * Holds a fixed table of skins and turns it into JSON objects. builtinSkinMaps fills the table and
 * builds the picture base address, then toMap converts one row at a time, so the result keeps the
 * table's order. The structs are filled by position, so reordering their fields would shift the
 * values in the rows. The table is built anew on each call and nothing is shared between calls.
 */
#include "controls/builtin_skins.h"

#include <QJsonArray>

#include <optional>

#include "models/skin_enums.h"

namespace vorlen::controls {
namespace {

// One background colour. `position` and `stop` are independent: skin 3's second colour has a stop
// of 1.0 but no position, while the single-colour skins have a position and no stop.
struct Stop {
    const char* color;
    std::optional<SkinPosition> position;
    std::optional<double> stop;
    const char* button;
};

// One background picture. The last two fields may be left out of a row; a row that needs `scale`
// has to spell out `fullWidth` first, as skin 11 does with `false, 3.0`.
struct Picture {
    const char* file;
    SkinPosition position;
    SkinType type;
    SkinAdaptation fit;
    bool fullWidth = false;
    std::optional<double> scale;
};

struct Skin {
    int id;
    const char* title;
    int category;
    QList<Stop> stops;
    QList<Picture> pictures;
    const char* cover;
};

// An absent number becomes an explicit JSON null, so the key stays in the object.
QJsonValue orNull(std::optional<double> v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// `base` has to end in a slash, since file names are appended to it directly. Titles are read as
// UTF-8 because they hold Chinese text; colours and file names are plain ASCII, for which Latin-1
// is enough.
QJsonObject toMap(const Skin& s, const QString& base) {
    QJsonArray colors;
    for (const Stop& st : s.stops) {
        // Each colour is written with type `detail`; only pictures carry a type of their own.
        // Enums go out as their integer values, so renumbering them would change the JSON.
        colors.append(QJsonObject{
            {"color", QString::fromLatin1(st.color)},
            {"position", st.position ? QJsonValue(int(*st.position)) : QJsonValue(QJsonValue::Null)},
            {"stop", orNull(st.stop)},
            {"type", int(SkinType::detail)},
            {"button_color", QString::fromLatin1(st.button)}});
    }
    QJsonArray images;
    for (const Picture& p : s.pictures) {
        QJsonObject img{{"skin_url", base + QString::fromLatin1(p.file)},
                        {"position", int(p.position)},
                        {"type", int(p.type)},
                        {"skin_adaptation", int(p.fit)}};
        // Unlike a colour's empty fields, these two keys are left out altogether when unset: skin
        // 5's pictures have neither, skin 10's have only `is_full_width`, skin 11's only `scale`.
        if (p.fullWidth) {
            img.insert("is_full_width", true);
        }
        if (p.scale) {
            img.insert("scale", *p.scale);
        }
        images.append(img);
    }
    return QJsonObject{{"id", s.id},
                       {"title", QString::fromUtf8(s.title)},
                       {"category", s.category},
                       {"content", QJsonObject{{"skin_color", colors}, {"skin_image", images}}},
                       {"cover", base + QString::fromLatin1(s.cover)}};
}

}  // namespace

QList<QJsonObject> builtinSkinMaps(const QString& staticHost) {
    using P = SkinPosition;
    using T = SkinType;
    using A = SkinAdaptation;
    const QList<Skin> skins = {
        {1, "颜色", 1, {{"#F3FFEF", P::center, std::nullopt, "#78BC9A"}}, {}, "green_thumb.png"},
        {2, "颜色", 1, {{"#FFF8E4", P::center, std::nullopt, "#D4A96A"}}, {}, "light_yellow_thumb.png"},
        {3,
         "颜色",
         1,
         {{"#E8FFE0", P::topLeft, 0.0, "#48BD31"}, {"#C8F0C0", std::nullopt, 1.0, "#48BD31"}},
         {},
         "gradient_green_thumb.png"},
        {4,
         "颜色",
         1,
         {{"#CCF9FF", P::topLeft, 0.0, "#4296D5"}, {"#D2E4FF", P::bottomRight, 1.0, "#4296D5"}},
         {},
         "gradient_blue_thumb.png"},
        {5,
         "网格",
         2,
         {{"#F6F8FF", P::center, std::nullopt, "#8A9CCC"}},
         {{"dot.png", P::top, T::detail, A::repeat}, {"dot_list.png", P::left, T::list, A::repeat}},
         "dot_thumb.png"},
        {6,
         "网格",
         2,
         {{"#FEFBF0", P::center, std::nullopt, "#D7B178"}},
         {{"grid.png", P::left, T::detail, A::repeat}, {"grid_list.png", P::left, T::list, A::repeat}},
         "grid_thumb.png"},
        {7,
         "质感",
         3,
         {{"#DAEAF7", P::top, 0.2404, "#67AFCB"}, {"#F2FAF4", P::bottom, 1.0, "#67AFCB"}},
         {{"cloud.png", P::topRight, T::detail, A::contain}},
         "cloud_thumb.png"},
        {8,
         "质感",
         3,
         {{"#DAEFF7", P::top, 0.2442, "#4FA4C7"}, {"#F5FAFF", P::bottom, 1.0, "#4FA4C7"}},
         {{"mountain.png", P::topRight, T::detail, A::contain}},
         "mountain_thumb.png"},
        {9,
         "质感",
         3,
         {{"#E7F3F4", P::top, 0.2442, "#5CC2CA"}, {"#FAFFFC", P::bottom, 1.0, "#5CC2CA"}},
         {{"tree.png", P::topRight, T::detail, A::contain}},
         "tree_thumb.png"},
        {10,
         "质感",
         3,
         {{"#F4F4F1", P::top, std::nullopt, "#D9CD95"}},
         {{"sea.png", P::bottomRight, T::detail, A::fitWidth, true},
          {"see_list.png", P::bottomRight, T::list, A::fitWidth, true}},
         "sea_thumb.png"},
        {11,
         "质感",
         3,
         {{"#FDFCF8", P::center, std::nullopt, "#C2B680"}},
         {{"flowers_left.png", P::bottomLeft, T::detail, A::none, false, 3.0},
          {"flowers-right.png", P::bottomRight, T::detail, A::none, false, 3.0},
          {"flowers_list.png", P::bottomRight, T::list, A::none, false, 3.0}},
         "flowers_thumb.png"},
    };
    // The path brings its own leading slash, so `staticHost` is expected without a trailing one.
    // For skin 5 the first picture becomes `staticHost` + "/app/skin/dot.png".
    const QString base = staticHost + QStringLiteral("/app/skin/");
    QList<QJsonObject> out;
    out.reserve(skins.size());
    for (const Skin& s : skins) {
        out.append(toMap(s, base));
    }
    return out;
}

}  // namespace vorlen::controls
