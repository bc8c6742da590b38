// The notes page controller in the window's page registry.
#include <gtest/gtest.h>

#include "notes/content_controller_registration.h"
#include "shell/page_controller_registry.h"

using namespace vorlen;

TEST(ContentControllerRegistration, WhicheverComesFirstCreatesTheOne) {
    PageControllerRegistry registry;
    // Empty dependencies are enough, since only the identity of the controller is compared.
    auto& first = notes::findOrCreateContentController(registry, {});
    auto& second = notes::findOrCreateContentController(registry, {});
    EXPECT_EQ(&first, &second);
    // A lookup by type must also give that same object, not another one.
    EXPECT_EQ(registry.find<notes::ContentController>(), &first);
}
