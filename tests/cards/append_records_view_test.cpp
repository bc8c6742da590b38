// The append records drawn under their note in the painted list: the collapsed cut and its button,
// the run-long expanded state, the floating "收起", the record's actions under the pointer and the
// menu of its video or pictures, all through mouse events on the real view over the stored notes.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include "card_fixture.h"
#include "controls/card_expand_controller.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/content_controller.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

using namespace vorlen;
using notes::AppendRecordCardRules;
using notes::AppendRecordListRules;

namespace {

class AppendRecordsViewTest : public test::CardViewTest {
protected:
    void TearDown() override {
        // The expanded map lasts for the run: every test starts collapsed.
        for (const QString& uid : expandedParents) {
            AppendRecordListRules::setExpanded(uid, false);
        }
        test::CardViewTest::TearDown();
    }
    /// A parent and `count` records under it, the newest record created last; `extra` goes to
    /// every record row.
    void storeParent(const QString& uid, qint64 created, int count, db::RowMap extra = {}) {
        storeNote(uid, created, {{"content", R"([{"insert":"父笔记\n"}])"}});
        expandedParents << uid;
        for (int i = 0; i < count; ++i) {
            db::RowMap row = extra;
            row.set("parent_id", uid);
            if (!row.contains("content")) {
                row.set("content", QStringLiteral(R"([{"insert":"追记%1\n"}])").arg(i + 1));
            }
            storeNote(QStringLiteral("%1-r%2").arg(uid).arg(i + 1), created + 1 + i, row);
        }
    }
    int indexOf(const QString& uid) const {
        const auto& list = controller->contentList();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    notes::ui::CardLayout layout(const QString& uid) {
        view->viewport()->repaint();
        const auto l = view->cardLayout(indexOf(uid));
        EXPECT_TRUE(l.has_value());
        return l.value_or(notes::ui::CardLayout{});
    }
    QPoint onScreen(const QString& uid, const QRect& inCard) const {
        return inCard.translated(view->cardRect(indexOf(uid)).topLeft()).center();
    }
    QStringList shownRecords(const QString& uid) {
        QStringList keys;
        for (const auto& r : layout(uid).records) {
            keys << r.key;
        }
        return keys;
    }
    /// The entries of the menu a right click at `at` opens (closed again unchosen).
    QStringList menuAt(QPoint at, const QString& choose = {}) {
        QStringList entries;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QAction* chosen = nullptr;
                for (QAction* a : menu->actions()) {
                    if (!a->isSeparator()) {
                        entries << a->text();
                        if (a->text() == choose) {
                            chosen = a;
                        }
                    }
                }
                if (chosen) {
                    menu->setActiveAction(chosen);
                    QTest::keyClick(menu, Qt::Key_Return);
                } else {
                    menu->close();
                }
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        return entries;
    }
    QStringList expandedParents;
    QStringList edited;
    QList<ContentBean> resent;
};

}  // namespace

TEST_F(AppendRecordsViewTest, CollapsedRecordsAreCutAt160AndTheButtonOpensAllOfThemInPlace) {
    for (int i = 0; i < 6; ++i) {
        storeNote(QStringLiteral("old%1").arg(i), 1700000000 + i);
    }
    storeParent("p", 1710000000, 6);
    storeParent("fits", 1705000000, 1);
    loadStored();
    show();
    // Newest record first, four built while collapsed, the block cut at 160 under a fade.
    const notes::ui::CardLayout collapsed = layout("p");
    EXPECT_EQ(shownRecords("p"), (QStringList{"p-r6", "p-r5", "p-r4", "p-r3"}));
    EXPECT_EQ(collapsed.recordsBlock.height(), AppendRecordListRules::kCollapsedHeight);
    EXPECT_GT(collapsed.recordsContentHeight, AppendRecordListRules::kCollapsedHeight);
    EXPECT_FALSE(collapsed.recordsButton.isEmpty());
    EXPECT_FALSE(collapsed.recordsFade.isEmpty());
    EXPECT_GT(collapsed.recordsBlock.top(), collapsed.text.bottom()) << "under the note's own body";
    // A short record fits: it shows, no button and no fade.
    view->scrollToNote(indexOf("fits"));
    const notes::ui::CardLayout fits = layout("fits");
    EXPECT_EQ(shownRecords("fits"), QStringList{"fits-r1"});
    EXPECT_TRUE(fits.recordsButton.isEmpty());
    EXPECT_TRUE(fits.recordsFade.isEmpty());
    EXPECT_EQ(fits.recordsBlock.height(), fits.recordsContentHeight);

    // "  全部追记" at the newest end: every record shows and the card's top stays on screen.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->repaint();
    const int topBefore = view->cardRect(indexOf("p")).top();
    const int heightBefore = view->cardRect(indexOf("p")).height();
    click(onScreen("p", collapsed.recordsButton));
    const notes::ui::CardLayout open = layout("p");
    EXPECT_EQ(shownRecords("p").size(), 6);
    EXPECT_TRUE(open.recordsExpanded);
    EXPECT_EQ(open.recordsBlock.height(),
              open.recordsContentHeight + int(std::ceil(AppendRecordListRules::lineHeight(1.0))) + 8);
    EXPECT_EQ(view->cardRect(indexOf("p")).height(), heightBefore + open.recordsBlock.height() - 160)
        << "the height changes at once";
    EXPECT_EQ(view->cardRect(indexOf("p")).top(), topBefore) << "the card under the reader stays";

    // The state lasts through a new reading of the list, and only for this parent.
    controller->getPagedNoteData();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownRecords("p").size(), 6);
    EXPECT_FALSE(AppendRecordListRules::isExpanded("fits"));

    // "  收起追记" away from the newest end closes it again, the card's top still where it was.
    view->verticalScrollBar()->setValue(0);
    view->viewport()->repaint();
    const int topOpen = view->cardRect(indexOf("p")).top();
    click(onScreen("p", layout("p").recordsButton));
    EXPECT_EQ(shownRecords("p").size(), 4);
    EXPECT_EQ(view->cardRect(indexOf("p")).top(), topOpen);
}

TEST_F(AppendRecordsViewTest, ARecordInTheBinAndATemplateTakeNoPlace) {
    storeParent("p", 1710000000, 1);
    storeNote("p-bin", 1710000100, {{"parent_id", "p"}, {"status", "2"}});
    storeNote(
        "p-tpl", 1710000200,
        {{"parent_id", "p"}, {"card_summary_status", QString::number(int(CardSummaryStatus::SUCCESS))}});
    storeParent("q", 1700000000, 0);
    storeNote("q-bin", 1700000100, {{"parent_id", "q"}, {"status", "2"}});
    loadStored();
    show();
    EXPECT_EQ(shownRecords("p"), QStringList{"p-r1"});
    const notes::ui::CardLayout onlyBinned = layout("q");
    EXPECT_TRUE(onlyBinned.records.isEmpty());
    EXPECT_TRUE(onlyBinned.recordsBlock.isEmpty()) << "no block, no button";
}

TEST_F(AppendRecordsViewTest, TheFloatingCollapseShowsWhileTheListsOwnButtonIsScrolledOffAndClosesIt) {
    for (int i = 0; i < 2; ++i) {
        storeNote(QStringLiteral("old%1").arg(i), 1700000000 + i);
    }
    storeParent("p", 1710000000, 9);
    for (int i = 0; i < 10; ++i) {
        storeNote(QStringLiteral("new%1").arg(i), 1720000000 + i);
    }
    loadStored();
    show();
    QScrollBar* bar = view->verticalScrollBar();
    const auto settled = [&](bool shown) {
        // The floating button follows the frames painted after a scroll.
        return test::waitUntil(
            [&] {
                view->viewport()->repaint();
                return (view->floatingCollapse() != nullptr) == shown;
            },
            2000);
    };
    view->scrollToNote(indexOf("p"));
    view->viewport()->repaint();
    EXPECT_TRUE(settled(false)) << "nothing is expanded";
    click(onScreen("p", layout("p").recordsButton));
    ASSERT_TRUE(layout("p").recordsExpanded);
    // The records in view, their "  收起追记" below the viewport.
    const QRect button = layout("p").recordsButton.translated(view->cardRect(indexOf("p")).topLeft());
    ASSERT_GT(button.top(), view->viewport()->height());
    ASSERT_TRUE(settled(true));
    EXPECT_EQ(view->expandController().floatingNoteId().value_or(QString()), "p_append");

    // The list's own button back in view: the floating one goes.
    bar->setValue(bar->value() + (button.bottom() - view->viewport()->height()) + 40);
    ASSERT_TRUE(settled(false));

    // Off again; a click on the floating "收起" closes this list, the content above it in place.
    const QRect shown = layout("p").recordsButton.translated(view->cardRect(indexOf("p")).topLeft());
    bar->setValue(bar->value() - (view->viewport()->height() - shown.top()) - 40);
    ASSERT_TRUE(settled(true));
    const int topBefore = view->cardRect(indexOf("p")).top();
    QTest::mouseClick(view->floatingCollapse(), Qt::LeftButton);
    EXPECT_FALSE(AppendRecordListRules::isExpanded("p"));
    EXPECT_EQ(shownRecords("p").size(), 4);
    EXPECT_EQ(view->cardRect(indexOf("p")).top(), topBefore);
    ASSERT_TRUE(settled(false));
}

TEST_F(AppendRecordsViewTest, AnExpandedLongTextOffersTheFloatingCollapseAndItClosesTheText) {
    QString lines;
    for (int i = 0; i < 40; ++i) {
        lines += QStringLiteral("第%1行\\n").arg(i);
    }
    storeNote("long", 1710000000, {{"content", QStringLiteral(R"([{"insert":"%1"}])").arg(lines)}});
    for (int i = 0; i < 10; ++i) {
        storeNote(QStringLiteral("new%1").arg(i), 1710000100 + i);
    }
    loadStored();
    show();
    QScrollBar* bar = view->verticalScrollBar();
    const notes::ui::CardLayout before = layout("long");
    ASSERT_TRUE(before.textGeometry.buttonShown);
    const QPointF expandAt =
        QPointF(before.text.topLeft()) + before.textGeometry.buttonOffset + QPointF(4, 12);
    view->scrollToNote(indexOf("long"));
    view->viewport()->repaint();
    const int topBefore = view->cardRect(indexOf("long")).top();
    click(view->cardRect(indexOf("long")).topLeft() + expandAt.toPoint());
    ASSERT_TRUE(view->expandController().isExpanded("long"));
    view->viewport()->repaint();
    EXPECT_NEAR(view->cardRect(indexOf("long")).top(), topBefore, 1) << "the note stays where it was";
    // Its "收起" below the viewport while the text shows.
    const notes::ui::CardLayout open = layout("long");
    const QPoint collapseAt = view->cardRect(indexOf("long")).topLeft() + open.text.topLeft() +
                              open.textGeometry.buttonOffset.toPoint();
    if (collapseAt.y() < view->viewport()->height()) {
        bar->setValue(bar->value() - (view->viewport()->height() - collapseAt.y()) - 40);
    }
    view->viewport()->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return view->floatingCollapse() != nullptr; }, 15000));
    EXPECT_EQ(view->expandController().floatingNoteId().value_or(QString()), "long");
    QTest::mouseClick(view->floatingCollapse(), Qt::LeftButton);
    EXPECT_FALSE(view->expandController().isExpanded("long"));
    EXPECT_FALSE(layout("long").textGeometry.expanded);
}

TEST_F(AppendRecordsViewTest, ARecordsActionsShowUnderThePointerAndCopyEditAndResendReachTheirPorts) {
    test::RecordingToastNotifier toasts;
    storeParent("p", 1710000000, 1, {{"content", R"([{"insert":"复制这条追记\n"}])"}});
    storeNote("p-failed", 1710000500,
              {{"parent_id", "p"}, {"isUploadSuccess", "3"}, {"content", R"([{"insert":"没传上\n"}])"}});
    loadStored();
    auto d = deps();
    d.appendRecords.edit = [this](const ContentBean& parent, const ContentBean& record) {
        edited << parent.unique_id.value_or(QString()) + "/" + record.unique_id.value_or(QString());
    };
    d.appendRecords.reUpload = [this](const ContentBean& record) { resent << record; };
    show(d);
    ASSERT_EQ(shownRecords("p"), (QStringList{"p-failed", "p-r1"}));

    const auto recordOf = [&](const QString& key) {
        for (const auto& r : layout("p").records) {
            if (r.key == key) {
                return r;
            }
        }
        return notes::ui::RecordLayout{};
    };
    // "上传失败" shows without the pointer and a click on it sends the record again.
    const notes::ui::RecordLayout failed = recordOf("p-failed");
    EXPECT_EQ(failed.state, AppendRecordCardRules::State::failed);
    EXPECT_EQ(recordOf("p-r1").state, AppendRecordCardRules::State::none);
    click(onScreen("p", failed.stateRect));
    ASSERT_EQ(resent.size(), 1);
    EXPECT_EQ(resent.first().unique_id, "p-failed");

    // The pointer over the record: its actions answer; "复制" copies its text with the toast.
    const notes::ui::RecordLayout record = recordOf("p-r1");
    QTest::mouseMove(view->viewport(), QPoint(1, 1));  // a move to where the pointer is reports nothing
    QTest::mouseMove(view->viewport(), onScreen("p", record.header));
    QRect copyRect;
    for (const auto& a : record.actions) {
        if (a.action.kind == AppendRecordCardRules::ActionKind::copy) {
            copyRect = a.rect;
        }
    }
    ASSERT_FALSE(copyRect.isEmpty());
    click(onScreen("p", copyRect));
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "复制这条追记");
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains("复制成功"); }));
    EXPECT_TRUE(ops.opened.isEmpty());

    // A double click on a record edits it and never opens the note's detail.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onScreen("p", failed.text));
    clock.advance(1000);
    EXPECT_EQ(edited, QStringList{"p/p-failed"});
    EXPECT_TRUE(ops.opened.isEmpty());
    // A single click on it is a tap on the note: its detail opens.
    click(onScreen("p", failed.text));
    clock.advance(1000);
    EXPECT_EQ(ops.opened, QStringList{"p"});
}

TEST_F(AppendRecordsViewTest, ARecordsVideoAndPicturesOpenTheirOwnMenuAndTheNotesMenuStaysClosed) {
    storeParent("p", 1710000000, 0);
    storeNote("p-video", 1710000001,
              {{"parent_id", "p"}, {"type", "4"}, {"content", R"([{"insert":"\n"}])"}});
    storeNote("p-picture", 1710000002,
              {{"parent_id", "p"}, {"type", "30"}, {"attachment", R"([{"id":"f1","path":"a.png"}])"}});
    loadStored();
    show();
    AppendRecordListRules::setExpanded("p", true);  // both records whole
    view->reload();
    const auto partOf = [&](const QString& key, notes::ui::MediaPart part) {
        for (const auto& r : layout("p").records) {
            for (const auto& pr : r.parts) {
                if (r.key == key && pr.part == part) {
                    return pr.rect;
                }
            }
        }
        return QRect();
    };
    const QRect video = partOf("p-video", notes::ui::MediaPart::video);
    const QRect pictures = partOf("p-picture", notes::ui::MediaPart::pictures);
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(pictures.isEmpty());
    view->scrollToNote(indexOf("p"));
    view->viewport()->repaint();
    struct Case {
        QRect at;
        QStringList entries;
        QString choose;
        QString operation;
    } cases[] = {
        {video, {"附件另存为"}, "附件另存为", "p-video:downOther"},
        {pictures, {"复制", "附件另存为"}, "复制", "p-picture:copy"},
    };
    for (const Case& c : cases) {
        ops.operations.clear();
        EXPECT_EQ(menuAt(onScreen("p", c.at), c.choose), c.entries);
        EXPECT_TRUE(test::waitUntil([&] { return !ops.operations.isEmpty(); }));
        EXPECT_EQ(ops.operations, QStringList{c.operation});
    }
    // A right click on a record's text opens neither its menu nor the note's.
    const QRect text = layout("p").records.first().header;
    EXPECT_TRUE(menuAt(onScreen("p", text)).isEmpty());
}

TEST_F(AppendRecordsViewTest, ARecordAddedOrDeletedChangesTheCardsHeightAtOnce) {
    storeNote("other", 1700000000);
    storeParent("p", 1710000000, 1);
    loadStored();
    show();
    const int before = view->cardRect(indexOf("p")).height();
    ContentBean parent = controller->contentList().value(indexOf("p"));
    ContentBean added = parent.appendRecords.first();
    added.unique_id = added.id = QStringLiteral("p-new");
    parent.appendRecords.prepend(added);
    controller->hostUpdateContentListItem(parent);
    view->viewport()->repaint();
    EXPECT_EQ(shownRecords("p"), (QStringList{"p-new", "p-r1"}));
    const int grown = view->cardRect(indexOf("p")).height();
    EXPECT_GT(grown, before);
    parent.appendRecords.removeFirst();
    parent.appendRecords.removeFirst();
    controller->hostUpdateContentListItem(parent);
    view->viewport()->repaint();
    EXPECT_TRUE(layout("p").records.isEmpty());
    EXPECT_LT(view->cardRect(indexOf("p")).height(), before);
}

TEST_F(AppendRecordsViewTest, ARecordHeaderUnder380WideShowsItsActionsAsIconsOnly) {
    storeParent("p", 1710000000, 1);
    loadStored();
    show();
    for (const auto& [inner, labels] : {std::pair{379, false}, std::pair{380, true}}) {
        // The record's header: the row less the card's margins and paddings and the record's own.
        const int rowWidth = inner + 2 * notes::ui::NoteCardPainter::kRecordPadX +
                             notes::ui::NoteCardPainter::kMarginLeft +
                             notes::ui::NoteCardPainter::kMarginRight + 2 * notes::ui::NoteCardPainter::kPadX;
        view->resize(rowWidth + view->width() - view->viewport()->width(), 800);
        const notes::ui::CardLayout l = layout("p");
        ASSERT_EQ(l.records.size(), 1);
        ASSERT_EQ(l.records.first().header.width(), inner);
        EXPECT_EQ(l.records.first().compact, !labels) << inner;
        for (const auto& a : l.records.first().actions) {
            EXPECT_EQ(a.rect.width() > 16, labels) << inner << " " << a.action.label.toStdString();
        }
    }
    // This list has no record ports (as the quotes dialog's): no actions under the pointer, so a
    // click where "删除" would be asks nothing.
    const notes::ui::RecordLayout record = layout("p").records.first();
    QTest::mouseMove(view->viewport(), QPoint(1, 1));
    QTest::mouseMove(view->viewport(), onScreen("p", record.header));
    for (const auto& a : record.actions) {
        if (a.action.kind == AppendRecordCardRules::ActionKind::remove) {
            click(onScreen("p", a.rect));
        }
    }
    EXPECT_EQ(window->findChild<controls::AffirmDialogWidget*>(), nullptr);
}
