/*
 * Checks that a version message can be read with keys missing, writes null for each absent key,
 * compares equal after that round trip, and is refused when version holds a number instead of
 * text.
 */
#include "models/app_version_socket_model.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

TEST(APPVersionSocketModelTest, ReadsPresentKeysAndWritesAllFour) {
    auto m = APPVersionSocketModel::fromJson(::test::obj(R"({"version":"2.1.0","is_required":1})"));
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m.value().forced());
    EXPECT_EQ(json::compact(m.value().toJson()),
              R"({"download_url":null,"is_required":1,"release_content":null,"version":"2.1.0"})");
    EXPECT_EQ(APPVersionSocketModel::fromJson(m.value().toJson()).value(), m.value());
    EXPECT_FALSE(APPVersionSocketModel::fromJson(::test::obj("{}")).value().forced());
    EXPECT_FALSE(APPVersionSocketModel::fromJson(::test::obj(R"({"version":2})")).ok());
}

}  // namespace
