/*
 * Checks the layout, state, timing and data logic behind several controls without showing a
 * window. Most tests run a table of named cases through a pure calculation and compare exact
 * numbers. The tap recognizer gets its time as plain numbers from the test, so its delays are
 * simulated instead of waited for. The card controller is followed through its signals, and the
 * emoji model through JSON in both directions.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSignalSpy>

#include "controls/card_expand_controller.h"
#include "controls/double_tap_recognizer.h"
#include "controls/emoji_model.h"
#include "controls/expandable_text_layout.h"
#include "controls/popup_menu_layout.h"

using namespace vorlen::controls;
using Geometry = ExpandableTextGeometry;

TEST(ExpandableTextLayout, HeightsClipAndControlPlaceFollowTheCollapsedLimit) {
    struct Case {
        const char* name;
        std::optional<double> text;
        bool expanded;
        double height;
        double clipBottom;
        double buttonY;
        bool buttonShown;
    };
    const QSizeF button(60, 24);
    // The limit is 150 and the control is 24 high. At exactly 150 nothing overflows. At 151 the
    // collapsed form stays 150 high and gives its last 24 to the control, so the clip ends at 150
    // - 24 = 126. Expanded, the control goes below the text, making 151 + 24 = 175.
    const Case cases[] = {
        {"150 collapsed", 150, false, 150, 150, 150, false},
        {"150 expanded", 150, true, 150, 150, 150, false},
        {"151 collapsed", 151, false, 150, 126, 126, true},
        {"151 expanded", 151, true, 175, 151, 151, true},
        {"no text collapsed", std::nullopt, false, 0, 0, 0, false},
        {"no text expanded", std::nullopt, true, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const Geometry g = Geometry::layout(300, c.text, button, c.expanded);
        EXPECT_DOUBLE_EQ(g.height, c.height) << c.name;
        EXPECT_DOUBLE_EQ(g.textClip.bottom(), c.clipBottom) << c.name;
        EXPECT_DOUBLE_EQ(g.buttonOffset.y(), c.buttonY) << c.name;
        EXPECT_EQ(g.buttonShown, c.buttonShown) << c.name;
        // Overflow starts strictly above 150 and does not depend on whether the text is expanded.
        EXPECT_EQ(g.overflow, c.text.value_or(0) > 150) << c.name;
    }
    EXPECT_TRUE(Geometry::layout(300, std::nullopt, button, true).textClip.isEmpty()) << "nothing painted";
    const Geometry noButton = Geometry::layout(300, 400, std::nullopt, false);
    EXPECT_DOUBLE_EQ(noButton.height, 150);
    EXPECT_DOUBLE_EQ(noButton.textClip.bottom(), 150) << "without a control the clip is the full 150";
}

TEST(ExpandableTextLayout, HitTestingOfTheCollapsedAndExpandedForms) {
    // Collapsed, the control covers x from 0 to 60 and y from 126 to 150, with the far edges
    // excluded. The points below probe inside it, beside it and on those edges.
    const Geometry collapsed = Geometry::layout(300, 400, QSizeF(60, 24), false);
    EXPECT_EQ(collapsed.hitTest({10, 150}), Geometry::Hit::nothing) << "below the collapsed height";
    EXPECT_EQ(collapsed.hitTest({10, 130}), Geometry::Hit::button);
    EXPECT_EQ(collapsed.hitTest({100, 130}), Geometry::Hit::text) << "beside the control: the hidden text";
    EXPECT_EQ(collapsed.hitTest({60, 130}), Geometry::Hit::text) << "the control's right edge is exclusive";
    const Geometry exact = Geometry::layout(300, 150, QSizeF(60, 24), false);
    EXPECT_EQ(exact.hitTest({10, 149}), Geometry::Hit::text) << "no overflow: the control is never hit";
    // The control now sits under the full text, from 400 to 424, so y = 410 hits it and y = 200
    // hits the text.
    const Geometry expanded = Geometry::layout(300, 400, QSizeF(60, 24), true);
    EXPECT_EQ(expanded.hitTest({10, 410}), Geometry::Hit::button);
    EXPECT_EQ(expanded.hitTest({10, 200}), Geometry::Hit::text);
}

TEST(CardExpandController, StatesRequestsAndTheFloatingButton) {
    CardExpandController c;
    QSignalSpy floating(&c, &CardExpandController::floatingChanged);
    QSignalSpy collapse(&c, &CardExpandController::collapseRequested);
    QSignalSpy expand(&c, &CardExpandController::expandRequested);

    // Asking about an unknown note gives false and stores nothing, as the count of 1 after setting
    // "a" shows.
    EXPECT_FALSE(c.isExpanded("never"));
    c.setExpanded("a", true);
    c.setExpanded("a", true);
    EXPECT_TRUE(c.isExpanded("a"));
    EXPECT_EQ(c.stateCount(), 1);
    c.setExpanded("b", false);
    EXPECT_EQ(c.stateCount(), 2) << "a stored false counts as a state";

    c.executeFloatingCollapse();
    EXPECT_EQ(collapse.count(), 0) << "no floating note";
    c.registerFloatingNote("a");
    EXPECT_TRUE(c.showFloatingButton());
    c.unregisterFloatingNote("b");
    EXPECT_TRUE(c.showFloatingButton()) << "another note's id keeps it";
    // With a floating note set, this sends one collapse request for it and also clears it, so the
    // button disappears without a separate call.
    c.executeFloatingCollapse();
    ASSERT_EQ(collapse.count(), 1);
    EXPECT_EQ(collapse.first().first().toString(), "a");
    EXPECT_FALSE(c.showFloatingButton());
    EXPECT_FALSE(c.floatingNoteId());

    c.registerFloatingNote("b");
    c.hideFloatingButton();
    EXPECT_FALSE(c.showFloatingButton()) << "hidden whatever note it belongs to";
    c.expandCard("z");
    ASSERT_EQ(expand.count(), 1);
    EXPECT_EQ(expand.first().first().toString(), "z");
    // The four changes are registering a, collapsing it, registering b and hiding it.
    // Unregistering an id that is not the floating one, collapsing with none set and expanding a
    // card must not signal.
    EXPECT_EQ(floating.count(), 4);
    c.registerFloatingNote("c");
    // Drops the floating note together with the stored states.
    c.clearAllStates();
    EXPECT_EQ(c.stateCount(), 0);
    EXPECT_FALSE(c.showFloatingButton());
    EXPECT_TRUE(c.listReversed());
}

TEST(PopupMenuLayout, PlacementTable) {
    const QSizeF overlay(800, 600);
    struct Case {
        const char* name;
        QRectF face;
        QPointF offset;
        QSizeF menu;
        QPointF expected;
        bool fromRight;
    };
    // The offset moves the face and the result is kept 8 away from the overlay's edges. At the
    // right the menu lines up with the face's right edge: 700 + 24 - 150 = 574. The tall menu
    // would start at 530 and is moved up to 600 - 8 - 300 = 292. In the right bound case 796 - 100
    // = 696 is cut to 800 - 8 - 100 = 692.
    const Case cases[] = {
        {"face at the left: left edges", {20, 50, 24, 24}, {0, 30}, {150, 200}, {20, 80}, false},
        {"face at the right: right edges", {700, 50, 24, 24}, {0, 30}, {150, 200}, {574, 80}, true},
        {"tall menu moves up to 8 above the bottom",
         {20, 500, 24, 24},
         {0, 30},
         {150, 300},
         {20, 292},
         false},
        {"left bound", {2, 50, 24, 24}, {0, 30}, {150, 100}, {8, 80}, false},
        {"right bound", {740, 50, 56, 24}, {0, 30}, {100, 100}, {692, 80}, true},
        {"top bound", {20, -40, 24, 24}, {0, 0}, {100, 100}, {20, 8}, false},
        {"offset 40", {20, 50, 24, 24}, {0, 40}, {100, 100}, {20, 90}, false},
    };
    for (const Case& c : cases) {
        const QRectF anchor = PopupMenuLayout::anchor(c.face, c.offset);
        EXPECT_EQ(PopupMenuLayout::position(anchor, overlay, c.menu), c.expected) << c.name;
        EXPECT_EQ(PopupMenuLayout::growsFromRight(anchor, overlay), c.fromRight) << c.name;
    }
    // A 24-high face with offset (0, 30): the menu's top is 6 below the face's bottom.
    const QRectF face(100, 100, 24, 24);
    // The top is 100 + 30 = 130 and the face ends at 124, which leaves 6.
    EXPECT_DOUBLE_EQ(
        PopupMenuLayout::position(PopupMenuLayout::anchor(face, {0, 30}), overlay, {120, 80}).y() -
            face.bottom(),
        6);
    EXPECT_EQ(PopupMenuLayout::maxSize(overlay), QSizeF(784, 584)) << "taller menus are cut and scroll";
    // The results fit rounding up to the next multiple of 56: 60 gives 112 and 113 gives 168. The
    // given maximum wins over the rounding, so 500 ends at 252.
    EXPECT_DOUBLE_EQ(PopupMenuLayout::menuWidth(60), 112);
    EXPECT_DOUBLE_EQ(PopupMenuLayout::menuWidth(113), 168);
    EXPECT_DOUBLE_EQ(PopupMenuLayout::menuWidth(500, 80, 252), 252);
    EXPECT_DOUBLE_EQ(PopupMenuLayout::menuWidth(57, 80, 252), 112);
    // The face spans 388 to 412, so 388 is free on both sides of the 800 wide overlay. Only in
    // such a tie does the last argument decide.
    EXPECT_TRUE(PopupMenuLayout::growsFromRight(QRectF(388, 0, 24, 24), overlay, true))
        << "equal: right to left";
    EXPECT_FALSE(PopupMenuLayout::growsFromRight(QRectF(388, 0, 24, 24), overlay, false));
    // With split areas the area nearest the anchor bounds the menu.
    const QList<QRectF> areas{QRectF(0, 0, 400, 600), QRectF(400, 0, 400, 600)};
    // In the whole overlay the menu would fit at x = 300. The left half ends at 400, so it is
    // moved to 400 - 8 - 150 = 242.
    EXPECT_EQ(PopupMenuLayout::position(QRectF(300, 50, 24, 24), overlay, {150, 100}, false, {}, areas),
              QPointF(242, 50));
}

TEST(DoubleTapRecognizer, TimingTable) {
    struct Press {
        qint64 down;
        qint64 up;
        QPointF at;
        Qt::MouseButtons buttons = Qt::LeftButton;
        // A negative x means the pointer is released where it was pressed. Only the case that
        // moves too far sets a real point.
        QPointF upAt = {-1, -1};
    };
    struct Case {
        const char* name;
        QList<Press> presses;
        QString expected;  // "t" single tap, "d" double tap, with the time reported
    };
    // A single tap is reported 150 after the release, unless a second press arrives in time.
    // Released at 50, the deadline is 200: a press at 150 makes a double tap, reported on its
    // release at 200, while a press at 250 comes too late. A press only 30 after the first one
    // settles the first tap at once and starts a new one, due at 60 + 150 = 210. A press far away
    // is ignored, and the first tap still comes at 200.
    const Case cases[] = {
        {"second press 100 after the first release", {{0, 50, {10, 10}}, {150, 200, {12, 12}}}, "d@200"},
        {"second press 200 after the first release",
         {{0, 50, {10, 10}}, {250, 300, {10, 10}}},
         "t@200 t@450"},
        {"second press under 40 after the first press",
         {{0, 10, {10, 10}}, {30, 60, {10, 10}}},
         "t@30 t@210"},
        {"second press far away", {{0, 50, {10, 10}}, {100, 150, {200, 10}}}, "t@200"},
        {"first press moves too far", {{0, 50, {10, 10}, Qt::LeftButton, {40, 10}}}, ""},
        {"right button", {{0, 50, {10, 10}, Qt::RightButton}, {100, 150, {10, 10}, Qt::RightButton}}, ""},
    };
    for (const Case& c : cases) {
        DoubleTapRecognizer r(150);
        QStringList events;
        qint64 now = 0;
        r.onTap = [&] { events << QStringLiteral("t@%1").arg(now); };
        r.onDoubleTap = [&] { events << QStringLiteral("d@%1").arg(now); };
        // Fires each deadline up to and including t before moving the clock there, so a tap is
        // logged with the time it was due. The loop relies on advance clearing or moving the
        // deadline, or it would not end.
        auto runTo = [&](qint64 t) {
            while (r.deadline() && *r.deadline() <= t) {
                now = *r.deadline();
                r.advance(now);
            }
            now = t;
        };
        for (const Press& p : c.presses) {
            runTo(p.down);
            r.press(p.at, p.buttons, now);
            runTo(p.up);
            r.release(p.upAt.x() < 0 ? p.at : p.upAt, now);
        }
        // Far beyond the last deadline of every case, so a tap still pending is reported before
        // the comparison.
        runTo(10000);
        EXPECT_EQ(events.join(QLatin1Char(' ')), c.expected) << c.name;
    }
}

TEST(EmojiModel, ReadsWritesAndRefusesOtherKinds) {
    // 128521 is U+1F609, which lies above U+FFFF and therefore takes two UTF-16 units in a
    // QString. The check on the character covers that conversion.
    const QJsonObject winking{{"name", "WINKING FACE"}, {"unicode", 128521}};
    const auto read = EmojiModel::fromJson(winking);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().toJson(), winking);
    EXPECT_EQ(read.value().character(), QString::fromUtf8("\xF0\x9F\x98\x89"));
    EXPECT_FALSE(EmojiModel::fromJson({{"name", 5}}).ok());
    EXPECT_FALSE(EmojiModel::fromJson({{"unicode", "128521"}}).ok());
    // Missing fields are accepted, unlike fields of the wrong kind, and are written back as
    // explicit nulls instead of being left out.
    const auto empty = EmojiModel::fromJson({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().toJson(),
              (QJsonObject{{"name", QJsonValue::Null}, {"unicode", QJsonValue::Null}}));
    EXPECT_TRUE(empty.value().character().isEmpty());
    EXPECT_TRUE((EmojiModel{std::nullopt, 0xD800}).character().isEmpty())
        << "a lone surrogate is no character";
}
