#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "foundation/data_paths.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : _name(name), _old(qgetenv(name)), _had(qEnvironmentVariableIsSet(name)) {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    const char* _name;
    QByteArray _old;
    bool _had;
};

TEST(DataPathsTest, DataFolderIsTavoUnderHomeAndIsCreated) {
    test::TempHome home;
    EXPECT_EQ(DataPaths::homeRoot(), QDir::cleanPath(home.path()));
    const QString dir = DataPaths::dataDir();
    EXPECT_EQ(dir, QDir::cleanPath(home.path()) + "/tavo");
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_EQ(DataPaths::userProfileRoot(), QDir::cleanPath(home.path()));
    EXPECT_EQ(DataPaths::mediaRoot("u42"), QDir::cleanPath(home.path()) + "/tavo/u42");
    EXPECT_TRUE(DataPaths::mediaRoot("").endsWith("/tavo/"));
}

TEST(DataPathsTest, UnsetEmptyOrRootHomeNeverGivesTheRoot) {
    for (const std::optional<QByteArray>& home :
         {std::optional<QByteArray>(), std::optional<QByteArray>(""), std::optional<QByteArray>("/")}) {
        ScopedEnv env("HOME", home);
        const QString root = DataPaths::homeRoot();
        EXPECT_FALSE(root.isEmpty());
        EXPECT_FALSE(DataPaths::isRootPath(root)) << root.toStdString();
        EXPECT_NE(DataPaths::mediaRoot("u").left(6), QStringLiteral("/tavo/"));
    }
}

TEST(DataPathsTest, OverrideRootRedirectsEveryPath) {
    QTemporaryDir dir;
    DataPaths::setOverrideRoot(dir.path());
    EXPECT_EQ(DataPaths::homeRoot(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(DataPaths::dataDir(), QDir::cleanPath(dir.path()) + "/tavo");
    EXPECT_EQ(DataPaths::mediaRoot("x"), QDir::cleanPath(dir.path()) + "/tavo/x");
    DataPaths::setOverrideRoot({});
    EXPECT_TRUE(DataPaths::overrideRoot().isEmpty());
}

TEST(DataPathsTest, RootPathTable) {
    for (const char* root : {"/", "C:\\", "C:/", "c:", "//"}) {
        EXPECT_TRUE(DataPaths::isRootPath(root)) << root;
    }
    for (const char* notRoot : {"/home/a", "C:\\Users\\a", "tavo"}) {
        EXPECT_FALSE(DataPaths::isRootPath(notRoot)) << notRoot;
    }
}

}  // namespace
