/*
 * Tests the formula typesetter through its one entry point, which returns either a layout or an
 * error text. Valid formulas must give a layout with a positive size that leaves ink when painted,
 * and malformed or too deeply nested ones must give an error and no layout. Sizes are compared
 * with each other rather than with fixed numbers, so the checks don't depend on the exact metrics
 * of a font.
 */
#include "editor/ui/math_typesetter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>

#include <optional>

using namespace vorlen::editor;

namespace {

// On failure this records the parser's error and returns a default QSizeF, whose sides are -1, so
// a caller's check for a positive size fails too instead of reading an empty optional.
QSizeF sizeOf(const QString& tex, bool display = true) {
    const auto r = MathTypesetter::typeset(tex, 20, display);
    EXPECT_TRUE(r.layout.has_value()) << tex.toStdString() << ": " << r.error.toStdString();
    return r.layout ? r.layout->size() : QSizeF();
}

// Whether painting the formula leaves any ink.
bool paintsSomething(const QString& tex) {
    const auto r = MathTypesetter::typeset(tex, 20);
    if (!r.layout) {
        return false;
    }
    // The four extra pixels leave a two pixel margin around the formula, which is painted at (2,
    // 2), so strokes that touch the edge of the layout are not cut off.
    QImage img(r.layout->size().toSize() + QSize(4, 4), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    r.layout->paint(p, {2, 2}, Qt::black);
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Black on white with a threshold at half grey: faint antialiased pixels don't count
            // as ink, so at least one solid stroke is needed.
            if (qGray(img.pixel(x, y)) < 128) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(MathTypesetter, TypesetsTheSupportedConstructs) {
    // In these literals "\\\\" reaches the typesetter as two backslashes, the row break of a
    // matrix or of cases.
    const QStringList formulas = {"\\frac{a+b}{c}",
                                  "\\sqrt{x}",
                                  "\\sqrt[3]{x+1}",
                                  "x_i^2",
                                  "\\sum_{i=1}^{n} i^2",
                                  "\\int_0^\\infty e^{-x}dx",
                                  "\\left( \\frac{1}{2} \\right]",
                                  "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
                                  "\\begin{cases} x & x>0 \\\\ -x & \\text{否则} \\end{cases}",
                                  "\\mathbb{R} \\mathbf{v} \\mathcal{L} \\mathrm{d}",
                                  "\\alpha + \\Omega \\leq \\infty",
                                  "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1",
                                  "a\\,b\\;c\\quad d\\!e",
                                  "\\hat{x} \\vec{v} \\overline{AB}",
                                  "\\binom{n}{k}",
                                  "f'(x)",
                                  "\\text{面积} = \\pi r^2"};
    for (const QString& f : formulas) {
        const QSizeF s = sizeOf(f);
        EXPECT_GT(s.width(), 0) << f.toStdString();
        EXPECT_GT(s.height(), 0) << f.toStdString();
        EXPECT_TRUE(paintsSomething(f)) << f.toStdString();
    }
}

TEST(MathTypesetter, LayoutFollowsStructure) {
    // Each comparison changes one structural feature, so a layout that ignored that feature would
    // give equal sizes and fail.
    EXPECT_GT(sizeOf("\\frac{a}{b}").height(), sizeOf("a").height() * 1.5);
    EXPECT_GT(sizeOf("\\sqrt[3]{x}").width(), sizeOf("\\sqrt{x}").width());
    // Display style puts limits above and below; text style beside.
    EXPECT_GT(sizeOf("\\sum_{i=1}^{n}", true).height(), sizeOf("\\sum_{i=1}^{n}", false).height());
    EXPECT_LT(sizeOf("\\sum_{i=1}^{n}", true).width(), sizeOf("\\sum_{i=1}^{n}", false).width());
    EXPECT_GT(sizeOf("\\begin{pmatrix} a \\\\ b \\\\ c \\end{pmatrix}").height(),
              sizeOf("\\begin{pmatrix} a \\end{pmatrix}").height() * 2);
    // Both sides hold the same nested fraction, so the extra width can come only from the
    // delimiters.
    EXPECT_GT(sizeOf("\\left( \\frac{\\frac{a}{b}}{c} \\right)").width(),
              sizeOf("\\frac{\\frac{a}{b}}{c}").width());
}

TEST(MathTypesetter, ReportsParseErrors) {
    // The list mixes input that ends too early (a missing second argument, an unclosed group, a
    // bare superscript), closers without an opener, environment names that don't match, an unknown
    // command and a doubled superscript.
    const QStringList bad = {
        "\\frac{a}", "\\left( x",   "\\nosuchcommand", "x^", "{a", "a}", "\\begin{pmatrix} a \\end{bmatrix}",
        "x^1^2",     "\\sqrt[3{x}", "\\right)"};
    for (const QString& f : bad) {
        const auto r = MathTypesetter::typeset(f, 20);
        EXPECT_FALSE(r.layout.has_value()) << f.toStdString();
        EXPECT_FALSE(r.error.isEmpty()) << f.toStdString();
    }
}

namespace {

// Wraps a single x in the given number of opening and closing pieces: nested(2) is "{{x}}", and
// with "\\sqrt{" as opener it is a root within a root.
QString nested(int depth, const QString& open = QStringLiteral("{"),
               const QString& close = QStringLiteral("}")) {
    return open.repeated(depth) + QStringLiteral("x") + close.repeated(depth);
}

}  // namespace

TEST(MathTypesetter, NestingIsBoundedAndDeeperFormulasAreRefusedWithoutCrashing) {
    // 255 levels must still work and 300 must not, so the limit may move within that range without
    // breaking this test.
    EXPECT_TRUE(MathTypesetter::typeset(nested(255), 20).layout.has_value());
    const QStringList tooDeep = {nested(300),
                                 nested(20000),
                                 nested(5000, "\\sqrt{", "}"),
                                 nested(5000, "x^{", "}"),
                                 nested(3000, "\\left(", "\\right)"),
                                 QStringLiteral("\\frac").repeated(20000) + QStringLiteral("ab")};
    for (const QString& tex : tooDeep) {
        const auto r = MathTypesetter::typeset(tex, 20);
        EXPECT_FALSE(r.layout.has_value()) << tex.left(20).toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(MathTypesetter, ThreeThousandNestedBracesOnAOneMegabyteStack) {
    // The Windows main thread has 1 MiB of stack; a formula arriving by sync must not end it.
    std::optional<MathTypesetter::Result> result;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = MathTypesetter::typeset(nested(3000), 20); }));
    // The stack size takes effect only if it is set before start().
    thread->setStackSize(1024 * 1024);
    thread->start();
    // The result may be read only after the thread has ended; wait() returns false if that takes
    // more than a minute.
    ASSERT_TRUE(thread->wait(60000));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->layout.has_value());
}
