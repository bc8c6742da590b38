/*
 * Tests a registry that owns page controllers and finds them by exact type plus an optional tag.
 * The controllers used here write their id to a list when destroyed, so each test can tell which
 * objects a replacement, a removal or the end of the registry has freed, and when.
 */
#include "shell/page_controller_registry.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <vector>

using namespace vorlen;

namespace {

// Records its destruction, so a test sees which controllers a removal destroyed.
struct Tracked {
    Tracked(std::vector<QString>& log, QString id) : log(log), id(std::move(id)) {}
    virtual ~Tracked() { log.push_back(id); }
    // A reference, so the list must outlive every controller. The tests declare it before the
    // registry, which makes it be destroyed after it.
    std::vector<QString>& log;
    QString id;
};
// Adds nothing to its base. It exists to be a second type with the same members, so lookups can
// differ by type alone.
struct ContentController : Tracked {
    using Tracked::Tracked;
};
struct BookListLogic : Tracked {
    using Tracked::Tracked;
};

}  // namespace

TEST(PageControllerRegistry, FindsByTypeAndTagAndReplacesTheSamePair) {
    std::vector<QString> gone;
    PageControllerRegistry registry;
    registry.put(std::make_unique<ContentController>(gone, "plain"));
    registry.put(std::make_unique<ContentController>(gone, "boxed"), QStringLiteral("safetyBox"));
    registry.put(std::make_unique<BookListLogic>(gone, "books"));

    ASSERT_NE(registry.find<ContentController>(), nullptr);
    EXPECT_EQ(registry.find<ContentController>()->id, "plain");
    EXPECT_EQ(registry.find<ContentController>(QStringLiteral("safetyBox"))->id, "boxed");
    EXPECT_EQ(registry.find<ContentController>(QStringLiteral("other")), nullptr);
    EXPECT_EQ(registry.find<Tracked>(), nullptr);  // by exact type, not by base
    EXPECT_TRUE(gone.empty());

    // Same type and no tag, so it takes the place of plain, which is destroyed at once. The boxed
    // controller has another tag and stays, which keeps the size at 3 after four puts.
    registry.put(std::make_unique<ContentController>(gone, "plain2"));
    EXPECT_EQ(gone, std::vector<QString>{"plain"});
    EXPECT_EQ(registry.find<ContentController>()->id, "plain2");
    EXPECT_EQ(registry.size(), 3);
}

TEST(PageControllerRegistry, RemovesByNameAndAll) {
    std::vector<QString> gone;
    PageControllerRegistry registry;
    registry.put(std::make_unique<ContentController>(gone, "a"));
    registry.put(std::make_unique<ContentController>(gone, "b"), QStringLiteral("tag"));
    registry.put(std::make_unique<BookListLogic>(gone, "c"));
    // The name comes without its namespace, although this type sits in an unnamed one. That bare
    // form is what removeNamed compares with.
    EXPECT_EQ(PageControllerRegistry::typeName<ContentController>(), "ContentController");
    EXPECT_EQ(PageControllerRegistry::typeName<QObject>(), "QObject");

    // Removal by name ignores tags, so both a and b go. A name with no controller behind it is
    // passed over.
    registry.removeNamed({QStringLiteral("ContentController"), QStringLiteral("Missing")});
    EXPECT_EQ(registry.find<ContentController>(), nullptr);
    EXPECT_EQ(registry.find<ContentController>(QStringLiteral("tag")), nullptr);
    EXPECT_NE(registry.find<BookListLogic>(), nullptr);
    EXPECT_EQ(gone.size(), 2u);

    registry.removeAll();
    EXPECT_EQ(registry.size(), 0);
    EXPECT_EQ(gone.size(), 3u);
}

TEST(PageControllerRegistry, DestroyingTheRegistryDestroysItsControllers) {
    std::vector<QString> gone;
    {
        // The inner scope ends the registry while gone is still there to be checked.
        PageControllerRegistry registry;
        registry.put(std::make_unique<BookListLogic>(gone, "c"));
    }
    EXPECT_EQ(gone, std::vector<QString>{"c"});
}
