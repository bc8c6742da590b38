/*
 * Checks the change algebra of Delta (build, compose, invert, slice) and the document layer above
 * it, where RichDocument keeps text, undo history and line starts and is edited directly or
 * through CustomQuillController. Small cases pin exact results, while random runs compare an
 * incrementally kept result with one worked out another way. In the long undo test the controller
 * makes the edits, a fake clock separates them into steps, and a list of saved Deltas says where
 * undo and redo must land. The random generators have constant seeds, so a failing step or round
 * comes back on the next run.
 */
#include "editor/custom_quill_controller.h"
#include "editor/delta.h"
#include "editor/rich_document.h"
#include "editor/text_patterns.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRandomGenerator>

using namespace vorlen::editor;

namespace vorlen::editor {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Delta; failed comparisons then show compact JSON.
void PrintTo(const Delta& d, std::ostream* os) {
    *os << QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
}  // namespace vorlen::editor

namespace {
const QJsonObject kBold{{QStringLiteral("bold"), true}};
const QJsonObject kTag{{QStringLiteral("type"), QStringLiteral("tag")}};
}  // namespace

TEST(Delta, PushMergesNeighboursAndPutsDeleteBeforeInsert) {
    Delta d;
    d.insert(QStringLiteral("ab")).insert(QStringLiteral("c")).insert(QStringLiteral("d"), kBold);
    ASSERT_EQ(d.ops().size(), 2);
    EXPECT_EQ(d.ops()[0].text, QStringLiteral("abc"));
    Delta c;
    // The insert is called after the remove but must be stored before it, giving retain, insert,
    // delete. One fixed order lets equal changes compare equal however they were built.
    c.retain(1).remove(2).insert(QStringLiteral("x"));
    ASSERT_EQ(c.ops().size(), 3);
    EXPECT_TRUE(c.ops()[1].isInsert());
    EXPECT_TRUE(c.ops()[2].isDelete());
}

TEST(Delta, LengthCountsUtf16AndEmbedsAsOne) {
    Delta d;
    d.insert(QStringLiteral("a😀"))
        .insertEmbed({{QStringLiteral("divider"), QString()}})
        .insert(QStringLiteral("\n"));
    // 1 for the letter, 2 for the emoji's surrogate pair, 1 for the embed and 1 for the newline.
    // The embed appears as U+FFFC in the plain text, so string indexes and Delta offsets stay in
    // step.
    EXPECT_EQ(d.length(), 5);
    EXPECT_EQ(d.plainText(), QStringLiteral("a😀\uFFFC\n"));
}

TEST(Delta, ComposeInvertAndSlice) {
    Delta doc;
    doc.insert(QStringLiteral("hello world\n"));
    Delta change;
    change.retain(6).remove(5).insert(QStringLiteral("there"), kBold);
    const Delta after = doc.compose(change);
    EXPECT_EQ(after.plainText(), QStringLiteral("hello there\n"));
    EXPECT_EQ(after.ops()[1].attributes, kBold);
    // The inverse needs the Delta from before the change, since the removed "world" is found only
    // there.
    EXPECT_EQ(after.compose(change.invert(doc)), doc);

    Delta format;
    format.retain(2, kBold);
    const Delta formatted = doc.compose(format);
    EXPECT_EQ(formatted.ops()[0].attributes, kBold);
    EXPECT_EQ(formatted.compose(format.invert(doc)), doc);
    Delta unformat;
    // A null attribute value takes the key away rather than storing null, so the result equals the
    // never formatted document.
    unformat.retain(2, {{QStringLiteral("bold"), QJsonValue::Null}});
    EXPECT_EQ(formatted.compose(unformat), doc);

    // The end is exclusive: 6 to 11 covers the five characters of "there".
    EXPECT_EQ(after.slice(6, 11).plainText(), QStringLiteral("there"));
    EXPECT_EQ(Delta::fromJson(after.toJson()), after);
}

// Random replacements, formats and composes keep the document consistent; each undo gives back
// the exact Delta before the step and each redo the Delta after it.
TEST(RichDocumentProperty, RandomEditsUndoRedoAndTagInvariant) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc;
    CustomQuillController controller(&doc, [] {});
    QRandomGenerator rng(42);
    const QStringList pieces = {QStringLiteral("a"),  QStringLiteral("#ab"),   QStringLiteral(" "),
                                QStringLiteral("\n"), QStringLiteral("x#y z"), QStringLiteral("中文"),
                                QStringLiteral("##q")};
    // Entry k is the document after k recorded undo steps; entry 0 is the untouched document.
    QList<Delta> snapshots{doc.delta()};
    int recorded = 0;
    for (int step = 0; step < 90; ++step) {
        const int n = doc.length();
        const int kind = rng.bounded(4);
        const int index = rng.bounded(n);
        // The bound is exclusive, so index + len stays at or below n - 1 and a replacement never
        // takes the final newline. With n = 5 and index = 3, len is 0 or 1, which leaves the
        // newline at 4 alone.
        const int len = rng.bounded(std::min(4, n - index));
        int touchedFrom = index;
        int touchedTo = index;
        if (kind <= 1) {
            const QString text = pieces[rng.bounded(pieces.size())];
            controller.replaceText(index, len, text, TextSelection::collapsed(index + int(text.size())));
            touchedTo = index + int(text.size());
        } else if (kind == 2) {
            // Formatting covers at least one character, and with index at n - 1 that is the final
            // newline itself.
            controller.formatText(index, std::max(1, len), QStringLiteral("bold"), true);
        } else {
            // Composed embeds go to line starts, where they split no tag run.
            const int at = int(doc.plainText().lastIndexOf(QLatin1Char('\n'), std::max(0, index - 1)) + 1);
            Delta change;
            // For index 0 the backward search still looks at character 0, and a newline there
            // makes "at" 1. The retain therefore uses 0, otherwise the embed would land after the
            // newline of a document holding nothing else.
            change.retain(index == 0 ? 0 : at).insertEmbed({{QStringLiteral("divider"), QString()}});
            controller.compose(change, TextSelection::collapsed(at + 1));
        }
        clock.clock.advance(1000);  // every edit is its own undo step
        ASSERT_EQ(doc.length(), doc.delta().length());
        ASSERT_EQ(doc.plainText(), doc.delta().plainText());
        ASSERT_TRUE(doc.plainText().endsWith(QLatin1Char('\n')));
        if (kind <= 1) {
            // Tag invariant on the touched lines: exactly the run characters carry the mark.
            const QString& t = doc.plainText();
            const int a = int(t.lastIndexOf(QLatin1Char('\n'), std::max(0, touchedFrom - 1)) + 1);
            // Clamping to the last character, which was just checked to be a newline, means the
            // search always finds one.
            const qsizetype b = t.indexOf(QLatin1Char('\n'), std::min(touchedTo, int(t.size()) - 1));
            QList<bool> expected(t.size(), false);
            // Runs come as start and length over the whole text, so "expected" spans it all
            // although only the touched lines are compared.
            for (const auto& [s, l] : tagRuns(t)) {
                for (int i = s; i < s + l; ++i) {
                    expected[i] = true;
                }
            }
            for (int i = a; i < b; ++i) {
                ASSERT_EQ(doc.attributesAt(i).value(QStringLiteral("type")) == QStringLiteral("tag"),
                          expected[i])
                    << "step " << step << " at " << i;
            }
        }
        // A step that leaves the undo count alone adds no snapshot. Had it changed the document
        // all the same, the next recorded step would undo to something other than the last
        // snapshot.
        if (doc.history().undoCount() > recorded) {
            recorded = doc.history().undoCount();
            const Delta now = doc.delta();
            controller.undo();
            // The new state is appended only after the redo, so the last snapshot here is still
            // the one before this step.
            ASSERT_EQ(doc.delta(), snapshots.last())
                << "step " << step << " kind " << kind << " index " << index << " len " << len;
            controller.redo();
            ASSERT_EQ(doc.delta(), now) << "redo of step " << step;
            snapshots.append(now);
        }
    }
    // Walk back through every step and forward again.
    const Delta finalDelta = doc.delta();
    int undone = 0;
    while (doc.history().canUndo()) {
        controller.undo();
        ++undone;
        // With 4 snapshots the first undo must give entry 2 and the third entry 0, hence one undo
        // fewer than there are snapshots.
        const Delta& want = snapshots[snapshots.size() - 1 - undone];
        ASSERT_EQ(doc.delta(), want) << "undo " << undone;
    }
    EXPECT_EQ(undone, snapshots.size() - 1);
    while (doc.history().canRedo()) {
        controller.redo();
    }
    EXPECT_EQ(doc.delta(), finalDelta);
}

// The clock is never advanced here, so the three insertions join into one undo step. Marking the
// tag must not add a step or split that one: a single undo has to empty the document and leave
// nothing more to undo.
TEST(RichDocumentHistory, TagColouringIsNoUndoStep) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc;
    CustomQuillController controller(&doc, [] {});
    controller.replaceText(0, 0, QStringLiteral("#"), TextSelection::collapsed(1));
    controller.replaceText(1, 0, QStringLiteral("a"), TextSelection::collapsed(2));
    controller.replaceText(2, 0, QStringLiteral("b"), TextSelection::collapsed(3));
    // The whole attribute object is compared, so any extra attribute on the character would fail
    // too.
    EXPECT_EQ(doc.attributesAt(0), kTag);
    EXPECT_EQ(doc.attributesAt(2), kTag);
    controller.undo();
    EXPECT_EQ(doc.plainText(), QStringLiteral("\n"));
    EXPECT_FALSE(doc.history().canUndo());
}

// Applying a change in place gives exactly the Delta of a full compose, wherever it lands.
TEST(DeltaProperty, ComposeInPlaceMatchesCompose) {
    QRandomGenerator rng(7);
    const QList<QJsonObject> attrs = {{}, kBold, kTag, {{QStringLiteral("header"), 1}}};
    const QJsonObject embed{{QStringLiteral("divider"), QString()}};
    for (int round = 0; round < 400; ++round) {
        Delta doc;
        const int runs = rng.bounded(1, 8);
        for (int r = 0; r < runs; ++r) {
            if (rng.bounded(5) == 0) {
                doc.insertEmbed(embed, attrs[rng.bounded(attrs.size())]);
            } else {
                doc.insert(QString(rng.bounded(1, 5), QLatin1Char("ab\n"[rng.bounded(3)])),
                           attrs[rng.bounded(attrs.size())]);
            }
        }
        const int n = doc.length();
        Delta change;
        // The position may equal n, which lets a change start at the very end of the document.
        int pos = rng.bounded(n + 1);
        change.retain(pos);
        for (int k = rng.bounded(1, 4); k > 0 && pos <= n; --k) {
            // "pos" counts characters of the base document used up so far, so inserts leave it
            // alone. At pos = n this draws 0 or 1 and the min below cuts it to 0, so zero-length
            // removes and retains are tried as well.
            const int len = rng.bounded(0, std::max(1, n - pos) + 1);
            switch (rng.bounded(4)) {
                case 0:
                    change.insert(QStringLiteral("xy").left(rng.bounded(1, 3)),
                                  attrs[rng.bounded(attrs.size())]);
                    break;
                case 1:
                    change.remove(std::min(len, n - pos));
                    pos += std::min(len, n - pos);
                    break;
                case 2:
                    change.retain(
                        std::min(len, n - pos),
                        {{QStringLiteral("bold"), rng.bounded(2) ? QJsonValue(true) : QJsonValue()}});
                    pos += std::min(len, n - pos);
                    break;
                default:
                    change.insertEmbed(embed);
                    break;
            }
        }
        change.chop();
        // composeInPlace alters the object it is called on, so it works on a copy and "doc" stays
        // the base for the full compose.
        Delta inPlace = doc;
        inPlace.composeInPlace(change);
        ASSERT_EQ(inPlace, doc.compose(change)) << "round " << round;
    }
}

// The line index follows each edit without a rebuild and always equals a fresh one.
TEST(RichDocumentProperty, LineStartsFollowEdits) {
    RichDocument doc(Delta().insert(QStringLiteral("one\ntwo\n\nthree\n")));
    // Starts follow the newlines at 3, 7 and 8; the last one, at 14, ends the text and opens no
    // further line.
    ASSERT_EQ(doc.lineStarts(), (QList<int>{0, 4, 8, 9}));
    QRandomGenerator rng(3);
    const QStringList pieces = {QStringLiteral("\n"), QStringLiteral("a\nb"), QStringLiteral("cd"),
                                QStringLiteral("\n\n")};
    for (int step = 0; step < 300; ++step) {
        const int n = doc.length();
        const int index = rng.bounded(n);
        const int len = rng.bounded(std::min(5, n - index));
        if (rng.bounded(3) == 0) {
            doc.replace(index, len, QJsonObject{{QStringLiteral("divider"), QString()}});
        } else {
            // Half of these calls pass an empty string, making them plain deletions, or no change
            // at all when len is 0.
            doc.replace(index, len, rng.bounded(2) ? pieces[rng.bounded(pieces.size())] : QString());
        }
        // A document built from the Delta works out its line starts from nothing, giving the
        // reference for the index carried through the edits.
        const RichDocument fresh(doc.delta());
        ASSERT_EQ(doc.lineStarts(), fresh.lineStarts()) << "step " << step;
        // The final newline belongs to the last line, whose zero-based number is one less than the
        // count of starts.
        ASSERT_EQ(doc.lineAt(doc.length() - 1), int(fresh.lineStarts().size()) - 1);
    }
}
