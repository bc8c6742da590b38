// The theme icon in a card's corner, on the real painted list: which notes show it, a tap on it,
// and the icons following the themes' changes. The themes come from a stand-in for the theme
// manager of the discovery page, which a later part of the window owns.
#include "card_fixture.h"
#include "foundation/environment.h"
#include "notes/cards/note_with_theme_logic.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::notes::ui;

namespace {

class ScriptedThemes final : public notes::cards::ThemeSource {
public:
    QCoro::Task<QHash<QString, ThemeCover>> getNoteWithThemeMap() override {
        ++reads;
        co_return map;
    }
    int subscribe(std::function<void(const std::optional<ThemeCover>&)> f) override {
        listener = std::move(f);
        return 7;
    }
    void unsubscribe(int id) override { unsubscribed << id; }

    QHash<QString, ThemeCover> map;
    std::function<void(const std::optional<ThemeCover>&)> listener;
    QList<int> unsubscribed;
    int reads = 0;
};

ThemeCover theme(const QString& id, const QString& symbol, QStringList blocks = {}) {
    ThemeCover t;
    t.uniqueId = id;
    t.themeSymbol = symbol;
    t.blocks = blocks;
    return t;
}

class ThemeIconTest : public test::CardViewTest {
protected:
    void showWithThemes() {
        logic = std::make_unique<notes::cards::NoteWithThemeLogic>(
            source, [this](const ThemeCover& t) { openedThemes << t.uniqueId; });
        logic->onInit();
        auto d = deps();
        d.themes = logic.get();
        show(std::move(d));
    }
    int indexOf(const QString& uid) const {
        const auto& l = controller->contentList();
        for (int i = 0; i < l.size(); ++i) {
            if (l[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    QRect iconOf(const QString& uid) {
        const int i = indexOf(uid);
        view->scrollToNote(i);
        view->viewport()->repaint();
        const auto l = view->cardLayout(i);
        return l->themeIcon.isValid() ? l->themeIcon.translated(view->cardRect(i).topLeft()) : QRect();
    }
    void TearDown() override {
        CardViewTest::TearDown();
        logic.reset();
    }

    // A picture link on the local service: never the internet.
    const QString picture = Environment::instance().baseHost() + QStringLiteral("/theme/symbol.png");
    ScriptedThemes source;
    std::unique_ptr<notes::cards::NoteWithThemeLogic> logic;
    QStringList openedThemes;
};

}  // namespace

TEST_F(ThemeIconTest, OnlyNormalNotesOfAThemeWithAPictureSymbolShowTheIconAndATapOpensTheTheme) {
    storeNote("plain", 1720000000);
    storeNote("emoji", 1720000100);
    storeNote("vault", 1720000200, db::RowMap{{"is_vault", 1}});
    storeNote("archived", 1720000300, db::RowMap{{"is_archive", 1}});
    storeNote("none", 1720000400);
    source.map = {{"plain", theme("t1", picture)},
                  {"emoji", theme("t2", QStringLiteral("🌊"))},
                  {"vault", theme("t1", picture)},
                  {"archived", theme("t1", picture)}};
    loadStored();
    showWithThemes();
    struct Case {
        const char* uid;
        bool icon;
    };
    for (const Case& c : {Case{"plain", true}, Case{"emoji", false}, Case{"vault", false},
                          Case{"archived", false}, Case{"none", false}}) {
        if (indexOf(c.uid) < 0) {
            continue;  // the main list does not show this one at all
        }
        EXPECT_EQ(iconOf(c.uid).isValid(), c.icon) << c.uid;
    }
    const QRect icon = iconOf("plain");
    const QRect card = view->cardRect(indexOf("plain"));
    EXPECT_LT(icon.right(), card.right() - NoteCardPainter::kMarginRight)
        << "in the card's lower right corner";
    EXPECT_GT(icon.top(), card.center().y());
    click(icon.center());
    clock.advance(500);
    EXPECT_EQ(openedThemes, QStringList{"t1"});
    EXPECT_TRUE(ops.opened.isEmpty()) << "the icon's tap never also opens the note";
}

TEST_F(ThemeIconTest, TheIconsFollowTheThemesChanges) {
    storeNote("a", 1720000000);
    storeNote("b", 1720000100);
    source.map = {{"a", theme("t1", picture)}};
    loadStored();
    showWithThemes();
    ASSERT_TRUE(iconOf("a").isValid());
    ASSERT_FALSE(iconOf("b").isValid());
    ASSERT_TRUE(source.listener);

    // A theme with notes: its icon appears on them at once, without reading the whole map.
    const int reads = source.reads;
    source.listener(theme("t3", picture, {"b"}));
    EXPECT_TRUE(iconOf("b").isValid());
    EXPECT_EQ(source.reads, reads);

    // Nothing: the whole map is read again and icons that no longer apply go.
    source.map = {{"b", theme("t3", picture)}};
    source.listener(std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return !iconOf("a").isValid(); }, 15000));
    EXPECT_TRUE(iconOf("b").isValid());

    logic->onClose();
    EXPECT_EQ(source.unsubscribed, QList<int>{7});
    EXPECT_FALSE(logic->getWithTheme("b").has_value());
}
