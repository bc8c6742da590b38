// Tags of the composer: the tag list starts the input, a send stores the tags and links.
#include "composer_fixture.h"
#include "editor/rich_document.h"

using namespace vorlen;
using namespace vorlen::test;

class ComposerTagsTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
        // The controller works on the composer's own document, so both see the same text and
        // selection.
        quill = std::make_unique<editor::CustomQuillController>(&composer->document(), [] {});
        composer->setEditor(quill.get());
    }
    void TearDown() override {
        // The composer was given a raw pointer, so it lets go of the editor before the editor is
        // destroyed.
        composer->setEditor(nullptr);
        quill.reset();
        ComposerTest::TearDown();
    }
    // Clears first, so each case starts from an empty document. The closing line break stays,
    // which is why the expected texts end in "\n".
    void input(const QString& text) {
        composer->clearInput();
        composer->document().replace(0, 0, text);
    }
    QString text() const { return composer->document().plainText(); }
    std::unique_ptr<editor::CustomQuillController> quill;
};

TEST_F(ComposerTagsTest, OnlyATagAloneCountsAsTagOnly) {
    struct Case {
        QString text;
        bool only;
    };
    // Spaces around the tag do not matter, but a second tag, a bare "#" or an empty input does not
    // count.
    for (const Case& c : {Case{"#work", true}, Case{"  #work  ", true}, Case{"#work #home", false},
                          Case{"work", false}, Case{"#", false}, Case{"", false}, Case{"#读书", true}}) {
        input(c.text);
        EXPECT_EQ(composer->isOnlyTag(), c.only) << c.text.toStdString();
    }
}

TEST_F(ComposerTagsTest, ATagFromTheListStartsAnEmptyOrTagOnlyInput) {
    composer->setTagIntoInput("work");
    EXPECT_EQ(text(), "#work \n");
    // "#work " is 1 + 4 + 1 = 6 characters, so the caret stands after the space and before the
    // line break, ready for typing.
    EXPECT_EQ(quill->selection(), editor::TextSelection::collapsed(6));
    composer->setTagIntoInput("home");
    EXPECT_EQ(text(), "#home \n") << "another single tag is replaced";
    // Text the user has typed must not be touched by a choice in the tag list.
    input("ordinary text");
    composer->setTagIntoInput("home");
    EXPECT_EQ(text(), "ordinary text\n");

    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    vault->setTagIntoInput("home");
    EXPECT_EQ(vault->document().plainText(), "\n") << "the safety box never takes a tag";
}

TEST_F(ComposerTagsTest, AfterASendOnATagFilteredPageTheInputStartsWithThatTag) {
    TagList filter;
    filter.name = "trip";
    page->tagSelect(filter);
    input("going");
    // What was typed is dropped, and the page's selected tag takes its place.
    composer->setTagIntoInputByTagList();
    EXPECT_EQ(text(), "#trip \n");

    notes::ContentBottomOptions options;
    options.bookId = 3;
    auto book = makeComposer(options);
    book->document().replace(0, 0, "in a book");
    book->setTagIntoInputByTagList();
    EXPECT_EQ(book->document().plainText(), "\n") << "a book composer starts empty";
}

TEST_F(ComposerTagsTest, ANoteWithAKnownAndANewTagWritesOneTagAndTwoLinks) {
    // Stores "seed" as a known tag before any note uses it.
    runTask(composer->updataTagList(ContentBean{}, {"seed"}, BlockActiveType::unthing));
    ASSERT_EQ(countRows("SELECT id FROM TABLE_TAG_LIST"), 1);
    send(*composer, "#seed and #fresh");
    const QString uid = lastCreated();
    // "seed" is reused and only "fresh" is added, so the tags grow from 1 to 2, while the note
    // gets a link for each.
    EXPECT_EQ(countRows("SELECT id FROM TABLE_TAG_LIST"), 2);
    EXPECT_EQ(countRows("SELECT id FROM TABLE_TAG_LIST WHERE name = 'seed' AND action = 1"), 1)
        << "the known tag takes the new action";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE unique_id = ?", {uid}), 2);
    // Once the server has the note, its tags and links settle.
    ASSERT_TRUE(waitPosted(1));
    EXPECT_TRUE(waitUntil(
        [&] {
            // Action 0 marks a settled link, and both links must reach it.
            return countRows("SELECT id FROM TABLE_BLOCK_TAG WHERE unique_id = ? AND action = 0", {uid}) == 2;
        },
        15000));
}
