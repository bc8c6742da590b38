/*
 * Checks the template writing flow from its pure rules up to the page. The first two tests call
 * the rules directly with fields and forms parsed from JSON. The others run a real controller and
 * service client against the local test service: they script answers in served(), open a template,
 * start a generation, then wait in the event loop for a status and compare toasts, usage actions
 * and recorded requests. Scripts must be set before the call that triggers the request. The last
 * test adds the real page and editor and destroys them while edits are still unsaved.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "editor/ui/my_quill_editor.h"
#include "foundation/ulid.h"
#include "local_service/routes/note_op_state.h"
#include "support/recording_toast_notifier.h"
#include "writing/government_document_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/template_writing_rules.h"
#include "writing/ui/government_document_editor.h"
#include "writing/ui/template_writing_page.h"
#include "writing_fixture.h"

using namespace vorlen;
using namespace vorlen::writing;
namespace rules = vorlen::writing::writing_rules;

namespace {

// Fields come from JSON as the service would send them, so the table below also depends on
// fromJson, including its handling of "radio" and "INPUT" in different case.
GovernmentWritingField fieldOf(const QJsonObject& json) {
    return GovernmentWritingField::fromJson(json);
}

TEST(TemplateWritingRules, FieldValidationTable) {
    const GovernmentWritingField radio =
        fieldOf({{"key", "level"},
                 {"label", QStringLiteral("紧急程度")},
                 {"type", "radio"},
                 {"required", true},
                 {"options", QJsonArray{QJsonObject{{"label", "a"}, {"value", "a"}},
                                        QJsonObject{{"label", "b"}, {"value", "b"}, {"customize", true}}}}});
    // The field is optional but its one option asks for free text. Ticking it makes that text
    // mandatory, while leaving the box empty passes.
    const GovernmentWritingField optionalBox =
        fieldOf({{"key", "box"},
                 {"label", QStringLiteral("范围")},
                 {"type", "CHECKBOX"},
                 {"required", false},
                 {"options", QJsonArray{QJsonObject{{"label", "x"}, {"value", "x"}, {"customize", true}}}}});
    // A minimum without a message of its own: "0" is below 1 and gives the general text built from
    // the label. The next field is the same with errorMessage set, and that text replaces the
    // general one.
    const GovernmentWritingField integer =
        fieldOf({{"key", "n"},
                 {"label", QStringLiteral("人数")},
                 {"type", "INPUT"},
                 {"inputConfig", QJsonObject{{"inputType", "INTEGER"}, {"minValue", 1}}}});
    const GovernmentWritingField integerWithMessage = fieldOf(
        {{"key", "n"},
         {"label", QStringLiteral("人数")},
         {"type", "INPUT"},
         {"inputConfig", QJsonObject{{"inputType", "INTEGER"}, {"minValue", 1}, {"errorMessage", "1起"}}}});
    // DATE stands for a type this form cannot show. When required it blocks with the upgrade
    // message, since the user could never fill it; when optional it is passed over.
    const GovernmentWritingField unsupportedRequired =
        fieldOf({{"key", "d"}, {"label", "d"}, {"type", "DATE"}, {"required", true}});
    const GovernmentWritingField unsupportedOptional =
        fieldOf({{"key", "d"}, {"label", "d"}, {"type", "DATE"}});
    // values holds the chosen or typed entries and custom the free text of customize options, both
    // under the field's key. An expected nullopt means the field is valid.
    struct Case {
        const char* name;
        GovernmentWritingField field;
        QJsonObject values;
        QJsonObject custom;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"required radio empty", radio, {{"level", ""}}, {}, QStringLiteral("请填写紧急程度")},
        {"radio chosen", radio, {{"level", "a"}}, {}, std::nullopt},
        {"radio customize blank",
         radio,
         {{"level", "b"}},
         {{"level", "  "}},
         QStringLiteral("请填写紧急程度的自定义内容")},
        {"optional checkbox customize blank",
         optionalBox,
         {{"box", QJsonArray{"x"}}},
         {{"box", " "}},
         QStringLiteral("请填写范围的自定义内容")},
        {"optional checkbox empty", optionalBox, {{"box", QJsonArray{}}}, {}, std::nullopt},
        {"integer 0 below min", integer, {{"n", "0"}}, {}, QStringLiteral("请正确填写人数")},
        {"integer configured message", integerWithMessage, {{"n", "0"}}, {}, QStringLiteral("1起")},
        {"integer empty optional", integer, {{"n", ""}}, {}, std::nullopt},
        {"integer fine", integer, {{"n", "12"}}, {}, std::nullopt},
        {"unsupported required", unsupportedRequired, {}, {}, QStringLiteral("该表单需要升级新版本使用")},
        {"unsupported optional", unsupportedOptional, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rules::validateField(c.field, c.values, c.custom), c.expected) << c.name;
    }
}

TEST(TemplateWritingRules, ChangedFormTitleAndInsertion) {
    GovernmentWritingForm form = GovernmentWritingForm::fromJson(
        {{"id", "f"},
         {"basicFields",
          QJsonArray{QJsonObject{{"key", "t"}, {"label", "t"}, {"type", "INPUT"}, {"defaultValue", "abc"}},
                     QJsonObject{{"key", "c"}, {"label", "c"}, {"type", "CHECKBOX"}}}}});
    // The defaults are the baseline for the change check. A checkbox without a default gets an
    // empty array, so later comparisons are between arrays.
    const QJsonObject defaults = rules::defaultValues(form);
    EXPECT_EQ(defaults.value("t").toString(), QStringLiteral("abc"));
    EXPECT_TRUE(defaults.value("c").isArray());
    EXPECT_FALSE(rules::hasChangedFormData(form, defaults, {}));
    QJsonObject typed = defaults;
    typed.insert("t", " abc ");  // the same once trimmed
    EXPECT_FALSE(rules::hasChangedFormData(form, typed, {}));
    typed.insert("t", "abcd");
    EXPECT_TRUE(rules::hasChangedFormData(form, typed, {}));
    QJsonObject ticked = defaults;
    ticked.insert("c", QJsonArray{"x"});
    EXPECT_TRUE(rules::hasChangedFormData(form, ticked, {}));
    // Free text counts as a change by itself, even though the values still equal the defaults.
    EXPECT_TRUE(rules::hasChangedFormData(form, defaults, {{"t", "free"}}));

    // The title is the first line without its heading marks. If that line is empty the given name
    // is used, even though text follows further down, and with neither the general word for a
    // document remains.
    EXPECT_EQ(rules::documentTitle(QStringLiteral("## 关于通知\n正文"), QStringLiteral("通知")),
              QStringLiteral("关于通知"));
    EXPECT_EQ(rules::documentTitle(QStringLiteral("\n正文"), QStringLiteral("通知")), QStringLiteral("通知"));
    EXPECT_EQ(rules::documentTitle(QString(), std::nullopt), QStringLiteral("公文"));

    // Caret after the third of six characters; then characters 2 to 4 selected.
    int caret = 0;
    // The two numbers are the ends of the selection; equal ends mean a plain caret. Inserting two
    // characters at 3 moves the caret to 5.
    auto at = rules::VoiceInsertion::at(QStringLiteral("abcdef"), 3, 3);
    EXPECT_EQ(at.apply(QStringLiteral("XY"), std::nullopt, rules::LengthUnit::codePoints, &caret),
              QStringLiteral("abcXYdef"));
    EXPECT_EQ(caret, 5);
    // The ends may come in reverse order: 4 and 1 still select "bcd", which the new text replaces.
    at = rules::VoiceInsertion::at(QStringLiteral("abcdef"), 4, 1);
    EXPECT_EQ(at.apply(QStringLiteral("Z"), std::nullopt, rules::LengthUnit::codePoints),
              QStringLiteral("aZef"));
    // Negative positions mean that no caret is known, and the text goes to the end.
    at = rules::VoiceInsertion::at(QStringLiteral("abc"), -1, -1);
    EXPECT_EQ(at.apply(QStringLiteral("Z"), std::nullopt, rules::LengthUnit::codePoints),
              QStringLiteral("abcZ"));
    // A limit of 10 with 4 + 4 around: 2 of a 20-character sentence; a full text takes nothing.
    at = rules::VoiceInsertion::at(QStringLiteral("12345678"), 4, 4);
    EXPECT_EQ(at.apply(QString(20, QLatin1Char('x')), 10, rules::LengthUnit::codePoints),
              QStringLiteral("1234xx5678"));
    // Replacing "345" leaves seven characters, which already fill the limit of 7. The selection is
    // still removed, but nothing is inserted.
    at = rules::VoiceInsertion::at(QStringLiteral("1234567890"), 2, 5);
    EXPECT_EQ(at.apply(QStringLiteral("yy"), 7, rules::LengthUnit::codePoints), QStringLiteral("1267890"));
    // A character outside the basic plane is one code point; a flag is one grapheme.
    const QString emoji = QString::fromUcs4(U"😀😀😀");
    EXPECT_EQ(rules::lengthIn(emoji, rules::LengthUnit::codePoints), 3);
    EXPECT_EQ(rules::leftIn(emoji, 2, rules::LengthUnit::codePoints), QString::fromUcs4(U"😀😀"));
    // The flag consists of two code points that form one grapheme; with the letter that makes 2.
    EXPECT_EQ(rules::lengthIn(QString::fromUcs4(U"🇨🇳a"), rules::LengthUnit::graphemes), 2);
}

// Builds controllers on the fixture's client and records what they send out. The callbacks capture
// the fixture, so a controller must not outlive it; the tests keep theirs in local variables.
class TemplateWritingControllerTest : public vorlen::writing::test::WritingServiceTest {
protected:
    std::unique_ptr<TemplateWritingController> make(bool active = true) {
        TemplateWritingDeps deps;
        deps.service = std::make_shared<GovernmentWritingService>(*client);
        // A ULID has 26 characters, so with the suffix a note id has 29. The generation test
        // checks this length.
        deps.createNoteUniqueId = [] { return Ulid::generate() + QStringLiteral("ns1"); };
        deps.sendAction = [this](const QString& id) { actions << id; };
        // Reads the member when asked, not when built, so a test can set the answer after the
        // controller exists.
        deps.askFeedback = [this]() -> QCoro::Task<std::optional<QString>> { co_return feedback; };
        auto c = std::make_unique<TemplateWritingController>(std::move(deps), active);
        return c;
    }
    // Looks for the text right after a '|' in a recorded call. Whatever follows is not compared,
    // so a longer toast that begins with the text matches too.
    bool toasted(const QString& text) const {
        for (const QString& call : toasts.calls) {
            if (call.contains(QLatin1Char('|') + text)) {
                return true;
            }
        }
        return false;
    }
    /// A controller with the notice template open and its form valid.
    std::unique_ptr<TemplateWritingController> openNotice(bool active = true) {
        auto c = make(active);
        // The controller loads the catalogue without being told to; opening a template has to wait
        // for it. EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c->templates().has_value(); }, 15000));
        vorlen::test::runTask(c->selectTemplate(c->templates()->first()));
        EXPECT_NE(c->currentForm(), nullptr);
        // Topic and level are the two required fields of this form; without them startGeneration()
        // stops at validation.
        c->updateValue("topic", QStringLiteral("第三季度工作总结会议"));
        c->updateValue("level", "normal");
        return c;
    }
    // Runs the event loop until the status is reached. It returns at once if the status already
    // holds, so it cannot tell a second completion from the first.
    static bool waitStatus(TemplateWritingController& c, GenerationStatus status) {
        return QTest::qWaitFor([&] { return c.generationStatus() == status; }, 15000);
    }

    vorlen::test::RecordingToastNotifier toasts;
    QStringList actions;
    // What askFeedback returns; nullopt stands for no answer given.
    std::optional<QString> feedback;
};

TEST_F(TemplateWritingControllerTest, CatalogueSelectsTheHotCategoryAndFailureShowsTheMessage) {
    // The first template has a blank category and must be filed under the general one. The hot
    // category is second in the list, so being selected at the start cannot come from its
    // position.
    served().templatesData = QJsonObject{
        {"templates",
         QJsonArray{
             QJsonObject{{"template_code", "a"}, {"name", "A"}, {"category", "   "}},
             QJsonObject{{"template_code", "b"}, {"name", "B"}, {"category", QStringLiteral("热门")}},
             QJsonObject{{"template_code", "c"}, {"name", "C"}, {"category", QStringLiteral("公文")}}}}};
    auto c = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->templates().has_value(); }, 15000));
    EXPECT_EQ(c->categories(),
              (QStringList{QStringLiteral("其他"), QStringLiteral("热门"), QStringLiteral("公文")}));
    EXPECT_EQ(c->effectiveCategory(), QStringLiteral("热门"));
    ASSERT_EQ(c->visibleTemplates().size(), 1);
    c->selectCategory(QStringLiteral("热门"));  // the selected chip: no usage event
    EXPECT_FALSE(actions.contains("1192"));
    c->selectCategory(QStringLiteral("其他"));
    EXPECT_TRUE(actions.contains("1192"));
    EXPECT_EQ(c->visibleTemplates().first().templateCode, QStringLiteral("a"));

    // The service now answers with a failing envelope. A failed load leaves an empty list and not
    // an unset one, so the earlier templates are gone and "loaded" can be told from "still
    // loading" by has_value().
    service->setBehaviour(QStringLiteral("/v1/government-writing/templates"), {.envelopeCode = 500});
    vorlen::test::runTask(c->loadTemplates());
    ASSERT_TRUE(c->templatesError().has_value());
    EXPECT_TRUE(c->templates()->isEmpty());
}

TEST_F(TemplateWritingControllerTest, ALateTemplateAnswerAfterOpeningAnotherIsIgnored) {
    // Gives the second template a loadable form by reusing that of the first.
    served().templateData.insert("report", served().templateData.value("notice"));
    auto c = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->templates().has_value(); }, 15000));
    // A copy, so that the entries used below do not depend on the controller's own list.
    const auto templates = *c->templates();
    service->setBehaviour(QStringLiteral("/v1/government-writing/templates/notice"),
                          {.delayMs = 600, .times = 1});
    // The task is kept but not waited for: its answer is delayed by 600 ms, which leaves time to
    // go back and open the other template. Keeping it also lets the test see when the late answer
    // has been handled.
    QCoro::Task<> first = c->selectTemplate(templates.at(0));
    ASSERT_TRUE(vorlen::test::runTask(c->backToTemplates()));
    vorlen::test::runTask(c->selectTemplate(templates.at(1)));
    ASSERT_TRUE(c->loadedTemplate().has_value());
    // The delayed answer of the first template arrives and is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isReady(); }, 15000));
    EXPECT_EQ(c->selectedTemplate()->templateCode, QStringLiteral("report"));
    // Both openings count as usage, including the one whose answer was dropped.
    EXPECT_TRUE(actions.count("1193") == 2);
}

TEST_F(TemplateWritingControllerTest, ValidationBlocksGenerationAndNamesTheFirstField) {
    auto c = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->templates().has_value(); }, 15000));
    vorlen::test::runTask(c->selectTemplate(c->templates()->first()));
    QSignalSpy first(c.get(), &TemplateWritingController::firstInvalidField);
    // Topic and level stay empty and count is out of range, so three fields fail together. The
    // checks below expect an error for each of them but a single signal, naming the first.
    c->updateValue("count", "0");
    c->startGeneration();
    EXPECT_EQ(c->generationStatus(), GenerationStatus::idle);
    EXPECT_EQ(c->fieldErrors().value("topic").toString(), QStringLiteral("请填写会议主题"));
    EXPECT_EQ(c->fieldErrors().value("level").toString(), QStringLiteral("请填写紧急程度"));
    EXPECT_EQ(c->fieldErrors().value("count").toString(), QStringLiteral("请输入1到500之间的整数"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.at(0).at(0).toString(), QStringLiteral("topic"));
    EXPECT_TRUE(toasted(QStringLiteral("请检查并完善填写内容")));
    // Validation stops the run before any request leaves, which is also why the status above is
    // still idle.
    EXPECT_TRUE(service->requestsTo(QStringLiteral("/v1/government-writing/generate")).empty());
    // An edit clears only that field's error.
    c->updateValue("topic", "x");
    EXPECT_FALSE(c->fieldErrors().contains("topic"));
    EXPECT_TRUE(c->fieldErrors().contains("level"));
    // An example fills every field; the form then counts as changed.
    c->applyExample("meeting", "ex-1");
    // The example replaces the invalid "0" and clears the errors left over from the failed start.
    EXPECT_EQ(c->values().value("count").toString(), QStringLiteral("40"));
    EXPECT_TRUE(c->fieldErrors().isEmpty());
    EXPECT_TRUE(c->hasChangedFormData());
}

TEST_F(TemplateWritingControllerTest, AGenerationPostsTheFormAndCompletesOnce) {
    auto c = openNotice();
    c->startGeneration();
    // The status changes inside the call, before any answer. That is what makes the second press
    // below harmless.
    EXPECT_EQ(c->generationStatus(), GenerationStatus::generating);
    c->startGeneration();  // a second press while generating sends nothing
    ASSERT_TRUE(waitStatus(*c, GenerationStatus::complete));
    const auto posts = service->requestsTo(QStringLiteral("/v1/government-writing/generate"));
    ASSERT_EQ(posts.size(), 1u);
    const QJsonObject body = posts.front().jsonBody();
    EXPECT_TRUE(Ulid::isValid(body.value("request_id").toString()));
    // The id is made on the client and sent along. The completed note must carry this same id,
    // which is compared below.
    const QString noteId = body.value("note_unique_id").toString();
    EXPECT_EQ(noteId.size(), 29);
    EXPECT_TRUE(noteId.endsWith("ns1"));
    EXPECT_EQ(body.value("template_code").toString(), QStringLiteral("notice"));
    EXPECT_EQ(body.value("template_version").toInt(), 3);
    EXPECT_EQ(body.value("form_id").toString(), QStringLiteral("meeting"));
    EXPECT_EQ(body.value("values").toObject().value("level").toString(), QStringLiteral("normal"));
    EXPECT_TRUE(body.value("custom_values").isObject());
    EXPECT_EQ(c->completedNoteUniqueId(), noteId);
    EXPECT_TRUE(c->document()->plainText().startsWith(QStringLiteral("关于召开第三季度工作总结会议的通知")));
    EXPECT_TRUE(toasted(QStringLiteral("生成完成，已保存为笔记")));
    EXPECT_TRUE(actions.contains("1195"));
    EXPECT_TRUE(actions.contains("1197"));
    EXPECT_EQ(c->documentTitle(), QStringLiteral("关于召开第三季度工作总结会议的通知"));
}

TEST_F(TemplateWritingControllerTest, RecoveryTable) {
    // How a broken or refused stream ends. dropAfter 0 breaks it before the first delta, and the
    // other rows use -1. statuses script the answers to the status polls; left empty, the service
    // answers by itself. polls is a lower bound, because timing may add more.
    struct Case {
        const char* name;
        int dropAfter;
        int refuse;  // HTTP status of the stream's answer, 0 for a stream
        QList<QJsonObject> statuses;
        GenerationStatus expected;
        QString error;
        int polls;                      // at least this many status requests
        QList<QByteArray> chunks = {};  // the stream as written, when scripted
    };
    // The server's refusal as a stream event, after the generation was announced.
    const QList<QByteArray> conflictAfterMeta = {
        "event: meta\ndata: {\"code\":200,\"type\":\"meta\",\"data\":{\"generation_id\":\"gen-x\"}}\n\n",
        "event: error\ndata: {\"code\":409,\"type\":\"error\",\"msg\":\"生成任务冲突\"}\n\n"};
    const QJsonObject notFound{{"refuse", 404}};
    const QJsonObject processing{{"status", "generating"}};
    // A 409 as the HTTP answer is final and needs no poll, while the same code after the meta
    // event leads to polling, since a generation is known to exist. Three 404s in a row give up.
    // In the last row the processing answer restarts that count, so the two 404s after it are
    // tolerated: five scripted answers, then a sixth poll that finds the result.
    const std::vector<Case> cases = {
        {"drop after meta, then succeeded", 0, 0, {}, GenerationStatus::complete, {}, 1},
        {"409 before meta", -1, 409, {}, GenerationStatus::error, QStringLiteral("生成服务暂不可用"), 0},
        {"409 after meta recovers", -1, 0, {}, GenerationStatus::complete, {}, 1, conflictAfterMeta},
        {"three 404 polls",
         0,
         0,
         {notFound, notFound, notFound},
         GenerationStatus::error,
         QStringLiteral("生成任务未成功创建，请重试"),
         3},
        {"two 404s, processing, two 404s",
         0,
         0,
         {notFound, notFound, processing, notFound, notFound},
         GenerationStatus::complete,
         {},
         6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The poll count below is taken over all recorded requests, so those of the previous case
        // have to go first.
        service->clearRequests();
        served().generation = {};
        served().generation.dropAfterDeltas = k.dropAfter;
        served().generation.chunks = k.chunks;
        if (k.refuse) {
            served().generation.status = k.refuse;
        }
        served().nextStatusSequences.clear();
        if (!k.statuses.isEmpty()) {
            served().nextStatusSequences << k.statuses;
        }
        auto c = openNotice();
        c->startGeneration();
        // Waits for either end state, so a wrong outcome shows up in the comparison below and not
        // as a timeout. The longer limit leaves room for repeated polls.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return c->generationStatus() == GenerationStatus::complete ||
                       c->generationStatus() == GenerationStatus::error;
            },
            30000));
        EXPECT_EQ(c->generationStatus(), k.expected);
        EXPECT_EQ(c->generationError().value_or(QString()), k.error);
        EXPECT_GE(int(service->requestsTo(QStringLiteral("/v1/government-writing/generation-status")).size()),
                  k.polls);
    }
}

TEST_F(TemplateWritingControllerTest, AFirstGenerationRefusedWith400GoesBackToTheForm) {
    // Unlike the 409 in the table above, a 400 on a first generation leaves no error status: the
    // message goes to a toast and the form comes back with its values, ready to be corrected.
    served().generation.status = 400;
    served().generation.errorBody = R"({"code":400,"msg":"主题不合规"})";
    auto c = openNotice();
    c->startGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->step() == 0; }, 15000));
    EXPECT_EQ(c->generationStatus(), GenerationStatus::idle);
    EXPECT_TRUE(toasted(QStringLiteral("主题不合规")));
    EXPECT_EQ(c->values().value("topic").toString(), QStringLiteral("第三季度工作总结会议"));
}

TEST_F(TemplateWritingControllerTest, LeavingThePageWhileGeneratingRecoversWithoutASuccessToast) {
    // Slows the stream so that it is still running when the page is left.
    served().generation.chunkDelayMs = 40;
    auto c = openNotice();
    c->startGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->document()->plainText().isEmpty(); }, 15000));
    c->setActive(false);
    // The switch happens inside setActive(). From here the rest of the document has to come
    // through recovery and not through the stream.
    EXPECT_EQ(c->generationStatus(), GenerationStatus::recovering);
    ASSERT_TRUE(waitStatus(*c, GenerationStatus::complete));
    EXPECT_FALSE(toasted(QStringLiteral("生成完成，已保存为笔记")));
    // The closing sentence proves that the partial text was completed and not just kept.
    EXPECT_TRUE(c->document()->plainText().endsWith(QStringLiteral("特此通知。")));
}

TEST_F(TemplateWritingControllerTest, AFailedRegenerationRestoresTheFinishedDocument) {
    auto c = openNotice();
    c->startGeneration();
    ASSERT_TRUE(waitStatus(*c, GenerationStatus::complete));
    // The state that must survive the failed second run: the text, the note id and the generation
    // id.
    const QString before = c->document()->plainText();
    const auto noteId = c->completedNoteUniqueId();
    const auto generationId = c->completedGenerationId();
    ASSERT_TRUE(generationId.has_value());
    // Blank or too long feedback starts nothing.
    c->startGeneration(*generationId, QStringLiteral("   "));
    c->startGeneration(*generationId, QString(3001, QLatin1Char('x')));
    EXPECT_EQ(c->generationStatus(), GenerationStatus::complete);
    // Set after the first run has completed, so that just the regeneration is refused.
    served().generation.status = 404;
    feedback = QStringLiteral("  语气更正式  ");
    vorlen::test::runTask(c->showRegenerationDialog());
    // The status is of no use for waiting here: it is complete before the run and again after the
    // restore. The error is what marks the end of the failed attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->generationError().has_value(); }, 15000));
    EXPECT_EQ(c->generationStatus(), GenerationStatus::complete);
    EXPECT_EQ(c->document()->plainText(), before);
    EXPECT_EQ(c->completedNoteUniqueId(), noteId);
    EXPECT_EQ(c->completedGenerationId(), generationId);
    const auto posts = service->requestsTo(QStringLiteral("/v1/government-writing/generate"));
    // One post for the first run and one for the regeneration, so the blank and the overlong
    // feedback sent nothing. The feedback that was sent has lost its outer spaces.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts.back().jsonBody().value("feedback").toString(), QStringLiteral("语气更正式"));
    EXPECT_EQ(posts.back().jsonBody().value("source_generation_id").toString(), *generationId);
    EXPECT_TRUE(actions.contains("1196"));
}

}  // namespace

namespace {

/// Types `text` as a keyboard with an input method does: one key event per character.
void type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// The window closing takes the page and its controller with it while the commit of the edited
// document is on its way (or before it left): the service gets the newest text once per revision,
// the listed note follows once with it, and nothing of the gone controller is touched (the suite
// runs this under valgrind too).
TEST_F(TemplateWritingControllerTest, EditsOfAPageThatGoesWithItsWindowAreCommittedOnCopies) {
    struct Case {
        const char* name;
        bool closingNotice;    // the window's closing notice before the page goes
        bool editAfterNotice;  // typing between the notice and the page's end
        size_t commits;
    };
    // Each revision of the text is committed once. In the last row the notice commits the first
    // edit and the later typing makes a second revision, hence two commits.
    const Case cases[] = {
        {"notice, then gone", true, false, 1},
        {"gone without the notice", false, false, 1},
        {"an edit after the notice, then gone", true, true, 2},
    };
    for (const Case& k : cases) {
        service->clearRequests();
        // Declared before the controller and filled by reference, as the callback runs after the
        // controller is gone. It must live until the waits below have seen the commits arrive.
        QStringList listed;
        // Built by hand and not through make(), since this test needs the callback for the saved
        // note and does without actions and feedback.
        TemplateWritingDeps deps;
        deps.service = std::make_shared<GovernmentWritingService>(*client);
        deps.createNoteUniqueId = [] { return Ulid::generate() + QStringLiteral("ns1"); };
        deps.onSavedNoteUpdated = [&listed](const QString&, const QJsonArray&, int, const QString& plain) {
            listed << plain;
        };
        auto c = std::make_unique<TemplateWritingController>(std::move(deps), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->templates().has_value(); }, 15000)) << k.name;
        vorlen::test::runTask(c->selectTemplate(c->templates()->first()));
        c->updateValue("topic", QStringLiteral("第三季度工作总结会议"));
        c->updateValue("level", "normal");
        c->startGeneration();
        ASSERT_TRUE(waitStatus(*c, GenerationStatus::complete)) << k.name;

        auto* page = new ui::TemplateWritingPage(ui::TemplateWritingPageDeps{c.get(), {}, {}});
        page->resize(1000, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page)) << k.name;
        editor::MyQuillEditor* view = page->editor()->editorView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 15000)) << k.name;
        // The click gives the editor its caret and End moves it to the end of that line, so the
        // typed text stays in one piece wherever the click landed.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 60));
        QTest::keyClick(view, Qt::Key_End);
        type(view, QStringLiteral("补充"));
        // The edit must still be unsaved here; otherwise the case would not test what happens to
        // it on closing.
        ASSERT_TRUE(c->hasUncommittedEdits()) << k.name;
        if (k.closingNotice) {
            c->onWindowClose();
        }
        if (k.editAfterNotice) {
            // The commit begun by the notice has to be still running, so that the next typing is a
            // revision it does not contain.
            ASSERT_TRUE(c->isCommitting()) << k.name;
            type(view, QStringLiteral("再改"));
        }
        // Read now, because the document goes away with the controller.
        const QString newest = c->document()->plainText();
        // The page was given a plain pointer to the controller, so it has to go first.
        delete page;
        c.reset();

        ASSERT_TRUE(QTest::qWaitFor([&] { return !listed.isEmpty(); }, 15000)) << k.name;
        // Waits for at least the expected commits; the exact comparison after it then catches one
        // too many.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return service->requestsTo(QStringLiteral("/v1/block/update-content")).size() >= k.commits;
            },
            15000))
            << k.name;
        EXPECT_EQ(service->requestsTo(QStringLiteral("/v1/block/update-content")).size(), k.commits)
            << k.name;
        // Even with two commits the callback is expected once, and with the final text, so the
        // list never shows the older revision.
        EXPECT_EQ(listed, QStringList{newest})
            << k.name << ": the listed note follows once, with the newest text";
        EXPECT_TRUE(newest.contains(k.editAfterNotice ? QStringLiteral("补充再改") : QStringLiteral("补充")))
            << k.name;
    }
}

}  // namespace
