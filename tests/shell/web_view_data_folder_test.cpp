/*
 * Checks that preparing the browser's data folder removes the old one with its contents, follows
 * no link out of it, and publishes its path in an environment variable.
 */
#include "shell/web_view_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {
void touch(const QString& path) {
    QFile f(path);
    // ASSERT_TRUE leaves only this helper. After a failed open the calling test runs on, already
    // marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}
}  // namespace

TEST(WebViewDataFolder, EmptiesOnlyItsOwnFolderAndNamesIt) {
    QTemporaryDir root;
    const QString cache = root.path() + "/cache/vorlen_desktop";
    const QString folder = WebViewDataFolder::path(cache);
    ASSERT_TRUE(QDir().mkpath(folder + "/Default"));
    touch(folder + "/Default/cookies");
    touch(cache + "/other.bin");  // a sibling in the cache is left alone

    // Someone else's folder, linked from inside ours and in place of ours: never entered.
    const QString outside = root.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    touch(outside + "/keep.txt");
    ASSERT_TRUE(QFile::link(outside, folder + "/linked"));

    const Result<QString> prepared = WebViewDataFolder::prepare(cache);
    ASSERT_TRUE(prepared.ok());
    EXPECT_EQ(prepared.value(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(cache + "/other.bin"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    // The WebView2 runtime takes its data folder from this variable, so it must hold the prepared
    // path.
    EXPECT_EQ(qEnvironmentVariable("WEBVIEW2_USER_DATA_FOLDER"), folder);

    // The first call removed the folder, which frees its name for the link.
    ASSERT_TRUE(QFile::link(outside, folder));
    ASSERT_TRUE(WebViewDataFolder::prepare(cache).ok());
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));

    // A missing cache folder is made.
    EXPECT_TRUE(WebViewDataFolder::prepare(root.path() + "/fresh/cache").ok());
}
