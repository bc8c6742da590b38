// Card titles cut by user-perceived characters, the cover chains of books and themes, and the
// discovery page's menu rules.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "discovery/book_helpers.h"
#include "discovery/discovery_page_controller.h"

using namespace vorlen;
using discovery::CoverSource;
using Kind = discovery::CoverSource::Kind;

// Eight characters stay whole; from the ninth on, the first eight are kept and an ellipsis is
// added.
TEST(CardTitle, CutsAfterEightUserPerceivedCharacters) {
    const QString family = QString::fromUtf8("👨‍👩‍👧");  // one character of five code points
    // The family emoji alone takes eight UTF-16 units, three surrogate pairs and two joiners, so
    // counting QChars would cut right after it. The e with its combining accent is likewise one
    // character of two units, which puts the cut after h.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"", ""},
        {"一二三四五六七八", "一二三四五六七八"},
        {"一二三四五六七八九", "一二三四五六七八…"},
        {family + "二三四五六七八", family + "二三四五六七八"},
        {family + "二三四五六七八九", family + "二三四五六七八…"},
        {QString::fromUtf8("e\u0301bcdefghi"), QString::fromUtf8("e\u0301bcdefgh…")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(discovery::cutTitle(c.name), c.shown) << c.name.toStdString();
    }
}

TEST(CoverChain, BooksTryTheirOneSourceThenTheDefault) {
    // Stands in for the disk: one path exists, so the local file case needs no real file.
    const auto exists = [](const QString& p) { return p == QLatin1String("/pics/local.png"); };
    BookCover book;
    // A default-constructed source is the built-in cover. It ends the chain and is the whole chain
    // when the book names no cover.
    EXPECT_EQ(discovery::bookCoverChain(book, exists), QList<CoverSource>{CoverSource{}});
    book.cover = QStringLiteral("vorlen/u1/block/20240101/abc.png");
    const QList<CoverSource> storage = discovery::bookCoverChain(book, exists);
    ASSERT_EQ(storage.size(), 2);
    // The cache key of a stored cover is the last part of its storage key.
    EXPECT_EQ(storage[0], (CoverSource{Kind::storageKey, *book.cover, 280, "abc.png"}));
    book.localCoverPath = QStringLiteral("/pics/local.png");
    EXPECT_EQ(discovery::bookCoverChain(book, exists)[0].kind, Kind::localFile)
        << "the local path comes first";
    // A web address in the local field is used as a web source for a book, without the file having
    // to exist. Themes skip such a value.
    book.localCoverPath = QStringLiteral("https://img.example/x.png");
    EXPECT_EQ(discovery::bookCoverChain(book, exists)[0].kind, Kind::web);
}

TEST(CoverChain, ThemesFallBackAlongTheirSourcesAndReloadOnANewUpdateTime) {
    ThemeCover theme;
    theme.updatedAt = QStringLiteral("2024-03-05T10:00:00");
    EXPECT_EQ(discovery::themeCoverChain(theme), QList<CoverSource>{CoverSource{}});

    theme.cover = QStringLiteral("vorlen/u1/block/k.png");
    theme.localCoverPath = QStringLiteral("/home/u/pick.png");
    // The order is local pick, stored cover, default. No existence check is passed in, so a
    // missing pick is left for the next source to cover.
    QList<CoverSource> chain = discovery::themeCoverChain(theme);
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[0].kind, Kind::localFile);
    EXPECT_EQ(chain[1].kind, Kind::storageKey);
    // The update time is part of the key, so an edited theme misses the old cache entry even when
    // its storage key stays the same.
    EXPECT_EQ(chain[1].cacheKey, "k.png-2024-03-05T10:00:00");
    theme.updatedAt = QStringLiteral("2024-03-05T10:00:01");
    EXPECT_NE(discovery::themeCoverChain(theme)[1].cacheKey, chain[1].cacheKey) << "a new time loads anew";

    theme.localCoverPath = QStringLiteral("http://x/pick.png");
    chain = discovery::themeCoverChain(theme);
    EXPECT_EQ(chain[0].kind, Kind::storageKey) << "an address in the local field is no file";
    theme.cover = QStringLiteral("https://cdn/c.png");
    chain = discovery::themeCoverChain(theme);
    // A web cover has no size and uses its whole address as cache key, without the update time.
    // Since the local address is dropped, only the default follows.
    EXPECT_EQ(chain[0], (CoverSource{Kind::web, "https://cdn/c.png", std::nullopt, "https://cdn/c.png"}));
    EXPECT_EQ(chain.size(), 2);
}

TEST(DiscoveryMenu, ANarrowAreaClosesItAndOpeningWidensANarrowWindow) {
    QSize window(900, 700);
    QList<QSize> resizes;
    // The resize callback records the request but leaves the window at 900, so later steps start
    // from the same width.
    discovery::DiscoveryPageController page(
        {[&window] { return window; }, [&resizes](const QSize& s) { resizes << s; }, {}});
    QSignalSpy folds(&page, &discovery::DiscoveryPageController::leftOpenChanged);
    page.onRightWidgetSizeChanged(QSize(400, 600));
    EXPECT_TRUE(page.leftOpen());
    // The menu stays open at 400 and closes at 365; a later wide area does not undo that.
    page.onRightWidgetSizeChanged(QSize(365, 600));
    EXPECT_FALSE(page.leftOpen());
    page.onRightWidgetSizeChanged(QSize(800, 600));
    EXPECT_FALSE(page.leftOpen()) << "never reopened by the rule";

    page.onRightWidgetSizeChanged(QSize(500, 600));
    page.changeLeft();
    EXPECT_TRUE(page.leftOpen());
    // Opening over an area 500 wide asks for 67 more pixels, 900 to 967, and keeps the height. At
    // 566 below, opening asks for nothing.
    EXPECT_EQ(resizes, QList<QSize>{QSize(967, 700)});
    page.changeLeft();  // closing never touches the window
    page.onRightWidgetSizeChanged(QSize(566, 600));
    page.changeLeft();
    EXPECT_EQ(resizes.size(), 1);
    // Closed at 365, opened, closed and opened by changeLeft(): four changes. Size reports that
    // leave the menu as it was send no signal.
    EXPECT_EQ(folds.count(), 4);
}

TEST(DiscoveryMenu, SelectingTheShownFeatureAnnouncesItAgain) {
    discovery::DiscoveryPageController page;
    QSignalSpy selected(&page, &discovery::DiscoveryPageController::featureSelected);
    EXPECT_EQ(page.selected(), discovery::DiscoveryFeature::safetyBox);
    page.selectFeature(discovery::DiscoveryFeature::books);
    // The signal is not held back for an equal value, so choosing the shown feature twice counts
    // two.
    page.selectFeature(discovery::DiscoveryFeature::books);
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(discovery::featureTitle(discovery::DiscoveryFeature::themeRecord), "主题记录");
}
