// The image header card's preview list: which pictures it holds and where it opens.
#include <gtest/gtest.h>

#include "detail/ui/media_header_cards.h"

using namespace vorlen;
using vorlen::detail::ui::ImageHeaderCard;

namespace {

Media picture(const QString& id, qint64 action = 0) {
    Media m;
    m.id = id;
    m.path = "test/7/image/" + id + ".png";
    m.action = action;
    return m;
}

ContentBean noteOf(MediaList attachments) {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.attachment = std::move(attachments);
    return note;
}

QStringList ids(const QList<Media>& list) {
    QStringList out;
    for (const Media& m : list) {
        out.append(m.id.value_or(QString()));
    }
    return out;
}

}  // namespace

TEST(ImageHeaderCardPreviewList, OpensOnTheFirstPictureAndAppendsItWhenItWasRemoved) {
    struct Case {
        const char* name;
        std::optional<ContentBean> note;
        int index;
        QStringList ids;
    };
    const Case cases[] = {
        {"no note", std::nullopt, 0, {}},
        {"three pictures", noteOf({picture("a"), picture("b"), picture("c")}), 0, {"a", "b", "c"}},
        // A removed first picture is left out of the list, then shown after the others.
        {"first removed",
         noteOf({picture("a", 2), picture("b"), picture("c", 2), picture("d")}),
         2,
         {"b", "d", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = ImageHeaderCard::previewList(c.note);
        EXPECT_EQ(built.first, c.index);
        EXPECT_EQ(ids(built.second), c.ids);
    }
}
