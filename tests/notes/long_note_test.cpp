// Which notes the inline edit hands to the long-note dialog.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "notes/content_utils.h"

using namespace vorlen;
using notes::ContentUtils;

namespace {

/// `lines` lines of text, `total` characters with the line breaks between them.
QString textOf(int lines, int total) {
    // The line breaks count towards the total. For 7 lines and 200 characters, 194 letters remain:
    // 27 per line with 5 left over, so five lines get 28 and two get 27.
    const int letters = total - (lines - 1);
    QStringList parts;
    for (int i = 0; i < lines; ++i) {
        parts.append(QString(letters / lines + (i < letters % lines ? 1 : 0), u'字'));
    }
    return parts.join(u'\n');
}

ContentBean noteWith(const QJsonArray& ops) {
    return ContentBean::fromJson(QJsonObject{{"unique_id", "n"}, {"content", ops}}).value();
}

ContentBean textNote(const QString& text) {
    // The closing line break comes on top of the requested length, so a text of exactly 200
    // characters tests that this last break is not counted.
    return noteWith(QJsonArray{QJsonObject{{"insert", text + "\n"}}});
}

}  // namespace

TEST(LongNoteEdit, LinesLengthEmbedsAndOverflowDecide) {
    struct Case {
        const char* what;
        ContentBean note;
        bool overflows;
        bool expected;
    };
    // Each limit is met from both sides: 7 lines are long and 6 are not, 201 characters are long
    // and 200 are not. An embed or an overflowing card is enough by itself, however short the
    // text, and empty content stays with the inline edit.
    const Case cases[] = {
        {"200 characters on 7 lines", textNote(textOf(7, 200)), false, true},
        {"200 characters on 6 lines", textNote(textOf(6, 200)), false, false},
        {"201 characters on 1 line", textNote(textOf(1, 201)), false, true},
        {"short text", textNote("买菜"), false, false},
        {"short text that overflows its card", textNote("买菜"), true, true},
        {"empty content", noteWith({}), false, false},
        {"an image embed",
         noteWith(QJsonArray{QJsonObject{{"insert", R"({"image":"a.png"})"},
                                         {"attributes", QJsonObject{{"type", "image"}}}}}),
         false, true},
        {"a formula embed",
         noteWith(QJsonArray{QJsonObject{{"insert", R"({"formula":"x"})"},
                                         {"attributes", QJsonObject{{"type", "formula"}}}}}),
         false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContentUtils::shouldEditAsLongNote(c.note, c.overflows), c.expected) << c.what;
    }
}
