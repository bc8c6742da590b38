#include "foundation/cons.h"
#include "foundation/enums.h"
#include "foundation/ui_cons.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <ctime>

using namespace vorlen;

namespace {

QStringList allMatches(const QRegularExpression& re, const QString& text) {
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        out << it.next().captured(0);
    }
    return out;
}

}  // namespace

TEST(UIConsTest, BlockTypeMapBothWays) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {{"text", 1},         {"image", 2},    {"voice", 3},         {"video", 4},
                          {"file", 5},         {"location", 6}, {"audio", 7},         {"link", 8},
                          {"longNote", 9},     {"folder", 10},  {"textAndImage", 30}, {"textAndVideo", 31},
                          {"textAndAudio", 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(UICons::getBlockTypeInt(QString::fromLatin1(c.name)), c.number) << c.name;
        EXPECT_EQ(UICons::getBlockTypeString(c.number), QString::fromLatin1(c.name));
    }
    EXPECT_EQ(UICons::getBlockTypeInt(QStringLiteral("LongNote")), 1);
    EXPECT_EQ(UICons::getBlockTypeInt(QString()), 1);
    EXPECT_EQ(UICons::getBlockTypeString(11), QStringLiteral("text"));
    EXPECT_EQ(UICons::getBlockTypeString(-1), QStringLiteral("text"));
}

TEST(EnumsTest, NamesNumbersAndPositions) {
    EXPECT_EQ(enumText(UploadStatusType::uploadSuccess), QStringLiteral("UploadStatusType.uploadSuccess"));
    EXPECT_EQ(enumText(ElementType::quote), QStringLiteral("ElementType.quote"));
    EXPECT_EQ(enumName(BlockActiveType::deleted), QStringLiteral("delete"));
    EXPECT_EQ(enumName(NteOperateEvent::deleteNote), QStringLiteral("delete"));
    EXPECT_EQ(enumIndex(NteOperateEvent::exportPdf), 29);
    EXPECT_EQ(enumIndex(UploadMaxTimeType::archive), 2);
    EXPECT_EQ(enumNumber(UploadMaxTimeType::archive), 3);
    EXPECT_EQ(enumNumber(NoteDeleteStatus::RECYCLE), 2);
    EXPECT_EQ(enumNumber(AttachmentType::FILE), 4);
    EXPECT_EQ(enumAtIndex<UploadStatusType>(5), UploadStatusType::syncSuccess);
    EXPECT_FALSE(enumAtIndex<UploadStatusType>(6).has_value());
    EXPECT_EQ(transTextingFromStatus(2), TransTexting::transTextSuccess);
    EXPECT_EQ(transTextingFromStatus(7), TransTexting::unTransText);
    EXPECT_EQ(videoExtension(ParseVideoEnum::three3gp), QStringLiteral("3gp"));
    EXPECT_EQ(videoExtension(ParseVideoEnum::mkv), QStringLiteral("mkv"));
    EXPECT_EQ(enumFromName<ParseAudioFileEnum>(QStringLiteral("flac")), ParseAudioFileEnum::flac);
}

TEST(ElementTypeTest, NamesAreComparedExactly) {
    EXPECT_EQ(elementTypeFromName(QStringLiteral("formula")), ElementType::formula);
    EXPECT_EQ(elementTypeFromName(QStringLiteral("Quote")), ElementType::text);
    EXPECT_EQ(elementTypeFromName(QString()), ElementType::text);
    EXPECT_EQ(elementTypeFromName(std::nullopt), ElementType::text);
    EXPECT_EQ(blockTypeFromName(QStringLiteral("textAndAudio")), BlockType::textAndAudio);
    EXPECT_EQ(blockTypeFromName(QStringLiteral("nope")), BlockType::text);
}

TEST(ConsTest, PatternsCompile) {
    for (const auto* re : {&Cons::urlPattern1(), &Cons::urlPattern2(), &Cons::getVideoPatterns(),
                           &Cons::tagPattern(), &Cons::domainTLDCheck()}) {
        EXPECT_TRUE(re->isValid()) << re->errorString().toStdString() << " " << re->pattern().toStdString();
    }
    ASSERT_EQ(Cons::patterns().size(), 3);
    EXPECT_EQ(Cons::patterns()[0].type, ElementType::tag);
    EXPECT_EQ(Cons::patterns()[1].type, ElementType::link);
    EXPECT_EQ(Cons::patternsVideo()[0].type, ElementType::link);
    EXPECT_EQ(Cons::patternsVideo()[1].type, ElementType::tag);
    EXPECT_EQ(Cons::patternsOnlyVideo().size(), 1);
}

TEST(ConsTest, MatchTable) {
    struct Case {
        const QRegularExpression& re;
        QString text;
        QStringList matches;
    };
    const Case cases[] = {
        // A tag stops at the first blank of any kind, the ideographic space included.
        {Cons::tagPattern(), QStringLiteral("notes #work today"), {QStringLiteral("#work")}},
        {Cons::tagPattern(), QStringLiteral("#工作\u3000今天"), {QStringLiteral("#工作")}},
        {Cons::tagPattern(), QStringLiteral("#a\u00A0#b"), {QStringLiteral("#a"), QStringLiteral("#b")}},
        {Cons::tagPattern(), QStringLiteral("#a#b"), {QStringLiteral("#a#b")}},
        // A link ends before the first Chinese character.
        {Cons::urlPattern2(),
         QStringLiteral("看https://example.com/a?b=1中文"),
         {QStringLiteral("https://example.com/a?b=1")}},
        {Cons::urlPattern2(), QStringLiteral("http://a.b\u3000x"), {QStringLiteral("http://a.b")}},
        {Cons::urlPattern2(), QStringLiteral("http://a.b!"), {}},
        {Cons::urlPattern1(),
         QStringLiteral("see www.Example.COM/x ok"),
         {QStringLiteral("www.Example.COM/x")}},
        {Cons::urlPattern1(),
         QStringLiteral("visit https://vorlen.cn"),
         {QStringLiteral("https://vorlen.cn")}},
        {Cons::getVideoPatterns(),
         QStringLiteral("v https://v.qq.com/x/1.html"),
         {QStringLiteral("https://v.qq.com/x/1.html")}},
        {Cons::domainTLDCheck(), QStringLiteral("abc.COM"), {QStringLiteral("COM")}},
        {Cons::domainTLDCheck(), QStringLiteral("abc.community"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allMatches(c.re, c.text), c.matches) << c.text.toStdString();
    }
}

// The host part of the second link expression was rewritten to avoid exponential
// backtracking; it must accept exactly what the original form accepted.
TEST(ConsTest, RewrittenLinkPatternMatchesTheOriginalForm) {
    const QString ws = QLatin1Char('[') + Cons::whiteSpaceClass() + QLatin1Char(']');
    QString original = QStringLiteral(
        R"(((ht|f)tps?:\/\/)[0-9a-zA-Z]([-\.\w]*[0-9a-zA-Z])*(:(\d)*)*(\/?)([a-zA-Z0-9-\.\?,'\/\\\+&%\$#_~=]*)?(?=WS|[\x{4e00}-\x{9fff}]|$))");
    original.replace(QStringLiteral("WS"), ws);
    const QRegularExpression reference(
        original, QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(reference.isValid());
    const QString alphabet = QStringLiteral("ab1-._:/ ?#中\n!h");
    QRandomGenerator rng(42);
    for (int n = 0; n < 4000; ++n) {
        QString text = rng.bounded(2) ? QStringLiteral("http://") : QStringLiteral("x ftps://");
        const int len = int(rng.bounded(14));
        for (int i = 0; i < len; ++i) {
            text += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        }
        ASSERT_EQ(allMatches(Cons::urlPattern2(), text), allMatches(reference, text)) << text.toStdString();
    }
}

TEST(ConsTest, AdversarialInputsFinishFast) {
    const QString run(6000, QLatin1Char('a'));
    const QStringList inputs = {
        QStringLiteral("http://") + run + QLatin1Char('!'),
        QStringLiteral("http://") + QString(3000, QLatin1Char('a')) + QString(3000, QLatin1Char('-')) +
            QLatin1Char('!'),
        run + QStringLiteral(".1"),
        QString(6000, QLatin1Char('#')),
        QStringLiteral("a.").repeated(3000) + QLatin1Char('!'),
        QStringLiteral("http://a.").repeated(660) + QLatin1Char('!'),
        QStringLiteral("www.") + QStringLiteral("a-").repeated(3000) + QStringLiteral(".c!"),
        QStringLiteral("http://a") + QStringLiteral(":1").repeated(3000) + QLatin1Char('!'),
        QStringLiteral("http://") + QStringLiteral("a-").repeated(3000) + QLatin1Char('!'),
        QStringLiteral("#\u3000").repeated(3000),
    };
    // This thread's processor time, not the wall clock: a loaded machine must not fail it. A
    // backtracking pattern takes minutes on these; the linear ones take milliseconds.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    };
    for (const auto& text : inputs) {
        const qint64 start = cpuMs();
        for (const auto& rule : Cons::patterns()) {
            (void)allMatches(rule.regExp, text);
        }
        (void)allMatches(Cons::getVideoPatterns(), text);
        (void)allMatches(Cons::domainTLDCheck(), text);
        EXPECT_LT(cpuMs() - start, 2000) << text.left(30).toStdString();
    }
}
