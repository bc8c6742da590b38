/*
 * Exercises the tab that shows a note's viewpoints as chips, against the local service and real
 * button clicks. Opening the tab fetches the list; clicking a chip whose summary is not generated
 * opens an event stream, and the end of that stream fetches the list again for the finished text.
 * A test must therefore script both the stream and the list's next answer before it clicks.
 * Requests are counted by path, which is how the tests tell a refetch or a retry from no action.
 * The last test needs no tab and checks the operations of a new note directly.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "detail/detail_fixture.h"
#include "detail/ui/summary_tab.h"
#include "local_service/routes/server_state.h"
#include "sync/centrifuge_manager.h"

namespace vorlen::test {
namespace {

using detail::ui::SummaryTab;

const QString kList = QStringLiteral("/v1/summary/perspetive-summary-list");
const QString kStream = QStringLiteral("/v1/summary/generate-perspetive-summary");

QJsonObject perspective(qint64 id, const char* name, qint64 status, const char* summary = "") {
    return {{"id", id}, {"name", name}, {"summary_status", status}, {"summary", summary}};
}

// One server-sent event: the empty line after the data ends it, and without it the reader would
// keep waiting for more of the same event.
QByteArray part(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

class SummaryTabTest : public DetailTest {
protected:
    // Builds and shows a tab with a fresh own-summary widget, so own refers to the tab made last.
    // The show() matters because isVisible() is true only when the widget and its parents are
    // shown. No note saver is set in the dependencies, which is what keeps the save button hidden.
    std::unique_ptr<SummaryTab> makeTab(QString uid = QStringLiteral("n1")) {
        detail::SummaryTabDeps d;
        d.api = client.get();
        // The id is captured by value because the callback is called after makeTab has returned.
        d.noteUniqueId = [uid] { return uid; };
        d.notify = &notify;
        own = new QWidget;
        own->setObjectName("ownSummary");
        auto tab = std::make_unique<SummaryTab>(std::move(d), own);
        tab->resize(600, 400);
        tab->show();
        return tab;
    }
    // Null until the list has arrived and the chips are built, so tests poll for a chip before
    // they click it.
    QPushButton* chip(SummaryTab& tab, int i) {
        return tab.findChild<QPushButton*>(QStringLiteral("perspectiveChip_%1").arg(i));
    }
    // Replaces the stream's answer for requests made from now on; call it before the click that
    // opens the stream. A status other than 200 makes the opening itself fail.
    void script(QList<QByteArray> chunks, int status = 200) {
        local::SseScript s;
        s.status = status;
        s.chunks = std::move(chunks);
        service->state<local::SseState>().byPath[kStream] = s;
    }

    CentrifugeManager notify;
    QWidget* own = nullptr;
};

TEST_F(SummaryTabTest, NoteWithoutViewpointsShowsOnlyItsOwnSummary) {
    auto tab = makeTab();
    ASSERT_TRUE(waitAsked(kList, 1));
    EXPECT_EQ(chip(*tab, 0), nullptr);
    EXPECT_TRUE(own->isVisible());
}

TEST_F(SummaryTabTest, ChipOfAViewpointNotGeneratedStreamsItsSummary) {
    state().perspectives["n1"] = {perspective(1, "默认", 2, "# 会议\n\n结论"), perspective(2, "销售", 0)};
    // Four parts, of which only the first and last carry text, so streamed fires twice.
    script({part({{"code", 200}, {"msg", "第一"}}), part({{"code", 200}, {"msg", ""}}), part({{"code", 200}}),
            part({{"code", 200}, {"msg", "段"}})});
    auto tab = makeTab();
    ASSERT_TRUE(waitFor([&] { return chip(*tab, 1) != nullptr; }));
    // The first chip never generates; it shows the note's own summary.
    QTest::mouseClick(chip(*tab, 0), Qt::LeftButton);
    EXPECT_EQ(asked(kStream), 0);
    EXPECT_TRUE(own->isVisible());
    // Set before the click: the refetch at the end of the stream must already find viewpoint 2
    // finished, with status 2 and its text.
    state().perspectives["n1"] = {perspective(1, "默认", 2, "# 会议\n\n结论"),
                                  perspective(2, "销售", 2, "第一段")};
    QSignalSpy streamed(&tab->logic(), &detail::SummaryTabLogic::streamed);
    QTest::mouseClick(chip(*tab, 1), Qt::LeftButton);
    ASSERT_TRUE(waitAsked(kStream, 1));
    const auto& request = service->requestsTo(kStream).front();
    EXPECT_EQ(request.queryValue("block_unique_id"), QStringLiteral("n1"));
    EXPECT_EQ(request.queryValue("perspective_id"), QStringLiteral("2"));
    // The end of the stream fetches the list again, which brings the finished summary.
    ASSERT_TRUE(waitAsked(kList, 2));
    EXPECT_EQ(streamed.size(), 2) << "parts without \"msg\" or with an empty one change nothing";
    ASSERT_TRUE(waitFor([&] { return tab->shownText().trimmed() == QStringLiteral("第一段"); }))
        << tab->shownText().toStdString();
    EXPECT_FALSE(tab->findChild<QPushButton*>("perspectiveCopy")->isHidden());
    EXPECT_TRUE(tab->findChild<QPushButton*>("perspectiveSave")->isHidden()) << "no note saver given";
}

TEST_F(SummaryTabTest, StreamThatFailsOffersRetry) {
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        int status;
    };
    const Case cases[] = {
        {"an error part",
         {part({{"code", 200}, {"msg", "半"}}), part({{"code", 500}, {"msg", "生成失败"}})},
         200},
        {"an HTTP 500 open", {}, 500},
    };
    for (const Case& c : cases) {
        // Both cases share one service, so the counts start again at zero: the failing click is
        // then request 1 and the retry request 2.
        service->clearRequests();
        state().perspectives["n1"] = {perspective(1, "默认", 2, "总结"), perspective(2, "销售", 0)};
        script(c.chunks, c.status);
        auto tab = makeTab();
        ASSERT_TRUE(waitFor([&] { return chip(*tab, 1) != nullptr; })) << c.name;
        QTest::mouseClick(chip(*tab, 1), Qt::LeftButton);
        // In the first case the half text that had already arrived gives way to the failure
        // message.
        ASSERT_TRUE(waitFor([&] { return tab->shownText() == QStringLiteral("生成失败，点击重试"); }))
            << c.name << ": " << tab->shownText().toStdString();
        auto* retry = tab->findChild<QPushButton*>("perspectiveRetry");
        EXPECT_FALSE(retry->isHidden()) << c.name;
        // The script is swapped before the retry, which opens a new stream and does not go on with
        // the failed one.
        script({part({{"code", 200}, {"msg", "重来"}})});
        QTest::mouseClick(retry, Qt::LeftButton);
        EXPECT_TRUE(waitAsked(kStream, 2)) << c.name;
    }
}

TEST_F(SummaryTabTest, NotificationForThisNoteRefetchesAnotherNotesDoesNot) {
    state().perspectives["n1"] = {perspective(1, "默认", 2, "总结")};
    auto tab = makeTab();
    ASSERT_TRUE(waitFor([&] { return chip(*tab, 0) != nullptr; }));
    const auto publication = [](const char* uid) {
        return QJsonDocument(QJsonObject{{"version", "1"},
                                         {"message_id", QString::fromLatin1(uid)},
                                         {"timestamp", 1720000000},
                                         {"type", "notify"},
                                         {"event_type", "perspective"},
                                         {"subtype", "ws_publish_subtype_for_perspective"},
                                         {"data", QJsonObject{{"block", QJsonObject{{"unique_id", uid}}}}}})
            .toJson(QJsonDocument::Compact);
    };
    // The other note's message goes first. The two list requests waited for below are the one made
    // on opening and the one for n1.
    notify.handleMessage(publication("other"));
    notify.handleMessage(publication("n1"));
    ASSERT_TRUE(waitAsked(kList, 2));
    EXPECT_EQ(service->requestsTo(kList).back().queryValue("block_unique_id"), QStringLiteral("n1"));
}

TEST(SummaryTabSave, NewNoteCarriesTagEmbedsAndEndsWithALineBreak) {
    const ContentList ops = detail::SummaryTabLogic::newNoteOperations(QStringLiteral("会议 #复盘"));
    ASSERT_FALSE(ops.isEmpty());
    EXPECT_EQ(ops.last().insert, QStringLiteral("\n"));
    bool tag = false;
    for (const ContentItem& op : ops) {
        // An embed travels as JSON text inside insert, so the tag is found by its key and then
        // parsed. The name keeps its leading #.
        if (op.insert && op.insert->contains(QStringLiteral("styled-tag"))) {
            tag = QJsonDocument::fromJson(op.insert->toUtf8())
                      .object()
                      .value("styled-tag")
                      .toObject()
                      .value("name") == QStringLiteral("#复盘");
        }
    }
    EXPECT_TRUE(tag);
}

}  // namespace
}  // namespace vorlen::test
