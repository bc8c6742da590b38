/*
 * Paints the built-in skins into off-screen images and checks single pixels, so each expectation
 * is a colour at a chosen point rather than a stored picture. The fixture runs a real local
 * service, and the skin settings and the picture cache get their data through one HTTP client
 * pointed at it. A skin id is first resolved to a background and then painted; pictures load
 * later, so a render made before they arrive shows the colours alone. The remaining tests check
 * how gradient stops are chosen, how a table embed takes over a skin's colours, and which picture
 * names give no image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include "controls/set_note_skin_services.h"
#include "controls/skin_background.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/skin_background_painter.h"
#include "editor/ui/embed_presenter.h"
#include "editor/ui/table_embed_builder.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/local_service.h"
#include "platform/secret_protector.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

/// Built-in skins painted as a card paints them; pictures come from the local service.
class BackgroundPaintingTest : public ::testing::Test {
protected:
    // The order matters: the base URL is read only once the service is listening, and the skins
    // and the picture cache are built on the client and the store made before them. The fatal
    // assertions end the set-up early, so no test body runs on a half-built fixture.
    void SetUp() override {
        ASSERT_NE(service.listen(0), 0);
        client = std::make_unique<DioManager>(service.baseUrl() + QStringLiteral("/"));
        kv = std::make_unique<KeyValueStore>(home.filePath("kv.json"), nullptr);
        ASSERT_TRUE(kv->open());
        skins = std::make_unique<SetNoteSkinServices>(*kv, service.baseUrl(), client.get());
        pictures = std::make_unique<SkinPictureCache>(client.get());
    }
    /// The skin as the note card paints it under its text.
    QImage render(const QString& skinId, bool dark, qint64 mode = 1, QSize size = {200, 200}) {
        const SkinBackground background = skin_background::resolve(*skins, skinId, mode, dark);
        QImage img(size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so it is cleared first; otherwise places the
        // skin leaves unpainted would show random colours.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paintSkinBackground(p, QRectF(QPointF(0, 0), QSizeF(size)), background, pictures.get());
        // Painting ends before the image is handed out, so the result has no painter active on it.
        p.end();
        return img;
    }
    // Forces the alpha to opaque so that printed values read like the expected 0xFF... constants.
    // A pixel nobody painted therefore comes back as black, which no expected colour here is close
    // to.
    static QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

    // Members are destroyed in reverse order: the picture cache and the skins go before the store
    // and the client they were given, and the service and the temporary home go last. Keep that
    // order when adding a member.
    vorlen::test::TempHome home;
    local::LocalService service;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SetNoteSkinServices> skins;
    std::unique_ptr<SkinPictureCache> pictures;
};

// Compares channel by channel and ignores alpha. With the default tolerance 0xF3 matches 0xF0 but
// not 0xEF, which leaves room for rounding in gradients and blending.
bool near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb veiled(QRgb c) {
    auto v = [](int ch) { return int(ch * (1 - 26 / 255.0) + 0.5); };
    return qRgb(v(qRed(c)), v(qGreen(c)), v(qBlue(c)));
}

}  // namespace

TEST_F(BackgroundPaintingTest, PlainAndGradientSkinsLightAndDark) {
    struct Case {
        const char* skin;
        bool dark;
        qint64 mode;
        QRgb topLeft;
        QRgb bottomRight;
    };
    // Skin 0 turns grey only when dark comes together with mode 2; dark with mode 1 stays white.
    // Skins 1 and 4 keep their own colours in the dark and are veiled. The unknown id 999 ends up
    // white like skin 0.
    const Case cases[] = {
        {"0", false, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"0", true, 2, 0xFFF9F9F9, 0xFFF9F9F9},
        {"0", true, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"1", false, 1, 0xFFF3FFEF, 0xFFF3FFEF},
        {"1", true, 1, veiled(0xFFF3FFEF), veiled(0xFFF3FFEF)},
        {"4", false, 1, 0xFFCCF9FF, 0xFFD2E4FF},
        {"4", true, 1, veiled(0xFFCCF9FF), veiled(0xFFD2E4FF)},
        {"999", false, 1, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const QImage img = render(QString::fromLatin1(c.skin), c.dark, c.mode);
        // Sampled one pixel in from the corners, to stay off the antialiased edge. On a 200 pixel
        // diagonal gradient that is under 1% of the way, so even skin 4's widest channel
        // difference, 0xF9 to 0xE4, moves by far less than the tolerance.
        EXPECT_TRUE(near(at(img, 1, 1), c.topLeft))
            << c.skin << " dark " << c.dark << " got " << std::hex << at(img, 1, 1);
        EXPECT_TRUE(near(at(img, 198, 198), c.bottomRight))
            << c.skin << " dark " << c.dark << " got " << std::hex << at(img, 198, 198);
    }
    // Skin 7: top centre to bottom centre with the first colour held down to 0.2404.
    const QImage seven = render("7", false);
    // Row 30 of 200 is at 0.15, still above the 0.2404 stop (about row 48), so the first colour
    // must be unchanged there.
    EXPECT_TRUE(near(at(seven, 100, 30), 0xFFDAEAF7));
    EXPECT_TRUE(near(at(seven, 100, 199), 0xFFF2FAF4, 4));
    EXPECT_TRUE(near(at(seven, 2, 100), at(seven, 197, 100))) << "no change across the width";
}

TEST_F(BackgroundPaintingTest, ScopeColoursAndPictureLayers) {
    const SkinBackground one = skin_background::resolve(*skins, "1", 1, false);
    EXPECT_TRUE(one.scope.hasSkin);
    EXPECT_EQ(one.scope.baseColor->rgba(), 0xFFF3FFEF);
    EXPECT_EQ(one.scope.gradientStartColor, one.scope.gradientEndColor);
    // Alpha may be stored in coarse steps: 0.14 in 8 bits is 36/255, about 0.1412, hence the small
    // tolerance.
    EXPECT_NEAR(one.scope.accentColor->alphaF(), 0.14, 0.005);
    EXPECT_FALSE(skin_background::resolve(*skins, "0", 1, false).scope.hasSkin);

    // Skin 5 on a card: only the list picture, repeated over the whole layer.
    const SkinBackground five = skin_background::resolve(*skins, "5", 1, false);
    ASSERT_EQ(five.config.images.size(), 1);
    EXPECT_TRUE(five.config.images.first().skinUrl->endsWith("dot_list.png"));
    EXPECT_EQ(skin_background::pictureBox(five.config.images.first(), QRectF(0, 0, 100, 50)),
              QRectF(0, 0, 100, 50));
    // Skin 7: the cloud in the top-right corner of a box of 0.92 x 0.92.
    const SkinBackground seven = skin_background::resolve(*skins, "7", 1, false);
    ASSERT_EQ(seven.config.images.size(), 1);
    // 0.92 of 100 gives a box 92 wide and high; aligned to the top right it starts at x = 100 - 92
    // = 8 and y = 0.
    EXPECT_EQ(skin_background::pictureBox(seven.config.images.first(), QRectF(0, 0, 100, 100)),
              QRectF(8, 0, 92, 92));

    // The picture arrives from the local service and is painted over the colours.
    const QImage before = render("5", false);
    (void)pictures->picture(five.config.images.first().skinUrl.value());
    // The cache hands back a null image until the download is done, so the wait asks for it again
    // on each round. The first render has to be taken ahead of this, or it would already contain
    // the picture.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return !pictures->picture(five.config.images.first().skinUrl.value()).isNull(); }));
    const QImage after = render("5", false);
    const QRgb tile = pictures->picture(five.config.images.first().skinUrl.value()).pixel(0, 0) | 0xFF000000u;
    EXPECT_TRUE(near(at(after, 50, 50), tile)) << std::hex << at(after, 50, 50) << " tile " << tile;
    EXPECT_TRUE(near(at(before, 50, 50), 0xFFF6F8FF)) << "before it arrived: the colour alone";
}

TEST_F(BackgroundPaintingTest, ChoosingStopsByType) {
    auto stop = [](const char* c, std::optional<SkinType> t, double at) {
        SkinColor s;
        s.color = QString::fromLatin1(c);
        s.type = t;
        s.stop = at;
        return s;
    };
    // The detail stop in the middle is dropped because list and untyped stops are present, leaving
    // the colours at 0.0 and 1.0.
    NoteSkinItem mixed{{stop("#111111", SkinType::list, 0.0), stop("#222222", SkinType::detail, 0.5),
                        stop("#333333", std::nullopt, 1.0)},
                       {}};
    const SkinConfig c = skin_background::parseSkinConfig(mixed);
    EXPECT_EQ(c.gradientColors, (QList<QColor>{QColor(0x11, 0x11, 0x11), QColor(0x33, 0x33, 0x33)}))
        << "list stops and untyped ones";
    // With nothing but detail stops they are used after all. They are given in reverse, so sorting
    // by stop puts #222222 (0.0) first, and the centre position set on that entry becomes the
    // start of the gradient.
    NoteSkinItem centre{{stop("#111111", SkinType::detail, 1.0), stop("#222222", SkinType::detail, 0.0)}, {}};
    centre.skinColor[1].position = SkinPosition::center;
    const SkinConfig cc = skin_background::parseSkinConfig(centre);
    EXPECT_EQ(*cc.gradientBegin, BoxAlignment(0, 0)) << "the first sorted stop's position";
    EXPECT_EQ(cc.gradientColors.first(), QColor(0x22, 0x22, 0x22));
    SkinImage noUrl;
    noUrl.skinUrl = QString();
    NoteSkinItem pics{{}, {noUrl}};
    EXPECT_EQ(skin_background::parseSkinConfig(pics).images.size(), 1);
}

TEST_F(BackgroundPaintingTest, ATableInASkinnedNoteTakesTheDarkenedColour) {
    const SkinBackground four = skin_background::resolve(*skins, "4", 1, false);
    const QJsonObject table{{"headers", QJsonArray{"A", "B"}},
                            {"rows", QJsonArray{QJsonArray{"1", "2"}, QJsonArray{"3", "4"}}}};
    // Paints the same table at width 300 with the given skin colours, over white, so two results
    // differ only by the skin.
    auto paint = [&](const editor::EmbedSkinColors& skin) {
        editor::EmbedEnvironment env;
        env.readOnly = true;
        env.skin = skin;
        auto embed = editor::makeTableEmbed(table, env);
        const QSizeF size = embed->size(300);
        QImage img(size.toSize(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        embed->paint(p, QRectF(QPointF(0, 0), size));
        p.end();
        return img;
    };
    editor::EmbedSkinColors skin{four.scope.hasSkin, four.scope.baseColor, four.scope.accentColor};
    ASSERT_TRUE(skin.complete());
    const QImage skinned = paint(skin);
    const QImage plain = paint({});
    // The header row sits under the 32-high title bar; sample its middle left of the text.
    const QRgb expectedHeader = [&] {
        QImage one(1, 1, QImage::Format_ARGB32);
        one.fill(Qt::white);
        QPainter p(&one);
        p.fillRect(0, 0, 1, 1, *skin.darkened);
        return one.pixel(0, 0);
    }();
    EXPECT_TRUE(near(skinned.pixel(3, 40), expectedHeader)) << std::hex << skinned.pixel(3, 40);
    // Guards the check above: if the plain header had the same colour, a match would prove
    // nothing.
    EXPECT_FALSE(near(plain.pixel(3, 40), expectedHeader));
    EXPECT_TRUE(near(plain.pixel(3, 40), 0xFFF5F6F7)) << "without a skin: light grey";
}

TEST_F(BackgroundPaintingTest, APictureNameNeverReachesFilesOutsideTheAssets) {
    // A real image is saved first, so an empty result cannot be put down to a missing file.
    QImage secret(4, 4, QImage::Format_RGB32);
    secret.fill(Qt::red);
    const QString path = home.filePath("secret.png");
    ASSERT_TRUE(secret.save(path));
    EXPECT_TRUE(pictures->picture(path).isNull()) << "an absolute path";
    EXPECT_TRUE(pictures->picture("../../" + path).isNull()) << "a way out of the asset folder";
}
