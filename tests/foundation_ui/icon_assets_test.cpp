#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include "foundation/ui/svg_assets.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// The source tree, from the tests' data folder.
QString sourceRoot() {
    return QDir(test::dataFile(QString())).absoluteFilePath(QStringLiteral("../.."));
}

// Every asset name the program's sources ask for.
QSet<QString> assetsNamedInSources() {
    static const QRegularExpression name(QStringLiteral(R"(assets/[A-Za-z0-9_./-]+\.(svg|png|jpg|ico))"));
    QSet<QString> names;
    for (const char* folder : {"src", "app"}) {
        QDirIterator it(sourceRoot() + QLatin1Char('/') + QLatin1String(folder), {"*.cpp", "*.h"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = name.globalMatch(text); m.hasNext();) {
                names.insert(m.next().captured(0));
            }
        }
    }
    return names;
}

int drawnPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

// Each picture a view asks for is an icon of the set compiled into the program: none is missing,
// none draws empty.
TEST(IconAssetsTest, EveryAssetTheSourcesNameDrawsFromTheCompiledIcons) {
    const QSet<QString> names = assetsNamedInSources();
    ASSERT_FALSE(names.isEmpty()) << "sources read from " << sourceRoot().toStdString();
    for (const QString& asset : names) {
        SCOPED_TRACE(asset.toStdString());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + asset))
            << "add it to src/foundation/ui/icon_table.txt";
        const QPixmap pm = SvgAssets::pixmap(asset, QSize(24, 24), 2.0);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.size(), QSize(48, 48));
        EXPECT_GT(drawnPixels(pm.toImage()), 20);
    }
}

// The colour a page names for an icon is in the compiled picture; a view's tint recolours every
// drawn pixel and leaves the rest clear.
TEST(IconAssetsTest, TheTablesColourIsCompiledInAndATintRecoloursTheShape) {
    const QImage green =
        SvgAssets::pixmap(QStringLiteral("assets/toast/check-circle.svg"), QSize(32, 32)).toImage();
    EXPECT_EQ(QColor(green.pixel(26, 24)).name(), QStringLiteral("#08b860"));

    const QImage plain = SvgAssets::pixmap(QStringLiteral("assets/svg/ic_edit.svg"), QSize(32, 32)).toImage();
    const QImage tinted = SvgAssets::pixmap(QStringLiteral(":/assets/svg/ic_edit.svg"), QSize(32, 32), 1.0,
                                            QColor(0xFA, 0x55, 0x55))
                              .toImage();
    ASSERT_EQ(plain.size(), tinted.size());
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            ASSERT_EQ(qAlpha(plain.pixel(x, y)), qAlpha(tinted.pixel(x, y))) << x << "," << y;
            if (qAlpha(tinted.pixel(x, y)) == 255) {
                ASSERT_EQ(QColor(tinted.pixel(x, y)).name(), QStringLiteral("#fa5555")) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(SvgAssets::pixmap(QStringLiteral("assets/svg/no_such_icon.svg"), QSize(16, 16)).isNull());
}
