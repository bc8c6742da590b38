/*
 * Chooses fonts, line heights and margins for official documents from one small table, indexed by
 * the level that a line's header attribute maps to. Character formats start from the body row with
 * bold and italic added, and applyLineStyle lays a heading row over them once the line is known.
 * Both format builders also store the raw attributes as compact JSON, so attributes with no
 * visible effect here stay with the text. The family substitutions are installed before the font
 * code uses the families.
 */
#include "editor/ui/government_document_styles.h"

#include "editor/government_document_policy.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/text_document_mirror.h"
#include "foundation/theme.h"

#include <QFont>
#include <QJsonDocument>
#include <QStringList>
#include <QTextDocument>

namespace vorlen::editor {

namespace {

struct BlockStyle {
    QStringList families;
    double px;
    QFont::Weight weight;
    int lineHeightPercent;
    double above;
    double below;
};

const QString kSong = QStringLiteral("SimSun");
const QString kYaHei = QStringLiteral("Microsoft YaHei");
const QString kHei = QStringLiteral("SimHei");
const QString kKai = QStringLiteral("KaiTi");

// Levels without a case of their own, 0 included, get the body row. Families are listed in order
// of preference. The line height is a percentage of the font's natural line, so 190 turns a
// natural 20 px line into 38 px.
BlockStyle blockStyle(int level) {
    switch (level) {
        case 1:
            return {{kSong, kYaHei}, 26, QFont::Normal, 155, 4, 22};
        case 2:
            return {{kYaHei, kHei, kSong}, 19, QFont::Medium, 165, 16, 8};
        case 3:
            return {{kKai, kSong, kYaHei}, 17, QFont::Normal, 170, 12, 6};
        default:
            return {{kSong, kYaHei}, 16, QFont::Normal, 190, 4, 4};
    }
}

// The Windows families of the styles, mapped to the CJK families Debian installs.
void installSubstitutions() {
    // The static initialiser runs the lambda on the first call only, so callers may call this
    // freely before each use of a family.
    static const bool done = [] {
        const QString serif = QStringLiteral("Noto Serif CJK SC");
        const QString sans = QStringLiteral("Noto Sans CJK SC");
        QFont::insertSubstitutions(kSong, {serif, sans});
        QFont::insertSubstitutions(kKai, {serif, sans});
        QFont::insertSubstitutions(kYaHei, {sans, serif});
        QFont::insertSubstitutions(kHei, {sans, serif});
        return true;
    }();
    Q_UNUSED(done);
}

int levelOf(const QJsonObject& lineAttrs) {
    return GovernmentDocumentPolicy::headerLevel(lineAttrs.value(QStringLiteral("header")));
}

class GovernmentDocumentStyle final : public MirrorStyle {
public:
    QTextCharFormat charFormat(const QJsonObject& attrs) const override {
        QTextCharFormat f;
        if (!attrs.isEmpty()) {
            f.setProperty(mirror_property::kRawAttributes,
                          QString::fromUtf8(QJsonDocument(attrs).toJson(QJsonDocument::Compact)));
        }
        f.setForeground(Theme::current().colors.editorText);
        // The row goes in before bold and italic because applyBlock sets the weight: in the other
        // order a bold run would fall back to Normal.
        applyBlock(f, blockStyle(0));
        if (attrs.value(QStringLiteral("bold")).toBool()) {
            f.setFontWeight(QFont::Bold);
        }
        if (attrs.value(QStringLiteral("italic")).toBool()) {
            f.setFontItalic(true);
        }
        return f;
    }

    QTextBlockFormat blockFormat(const QJsonObject& lineAttrs) const override {
        QTextBlockFormat f;
        if (!lineAttrs.isEmpty()) {
            f.setProperty(mirror_property::kRawAttributes,
                          QString::fromUtf8(QJsonDocument(lineAttrs).toJson(QJsonDocument::Compact)));
        }
        const BlockStyle s = blockStyle(levelOf(lineAttrs));
        f.setLineHeight(s.lineHeightPercent, QTextBlockFormat::ProportionalHeight);
        f.setTopMargin(s.above);
        f.setBottomMargin(s.below);
        f.setLeftMargin(0);
        f.setTextIndent(0);
        // Other values of the attribute set no alignment in the format.
        if (lineAttrs.value(QStringLiteral("align")).toString() == QLatin1String("center")) {
            f.setAlignment(Qt::AlignHCenter);
        }
        return f;
    }

    void applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs) const override {
        const int level = levelOf(lineAttrs);
        // charFormat has already applied the body row, so there is nothing to overlay.
        if (level == 0) {
            return;
        }
        // Bold must be read before applyBlock overwrites the weight. A bold run in a level 2
        // heading thus stays Bold instead of becoming Medium.
        const bool bold = format.fontWeight() == QFont::Bold;
        applyBlock(format, blockStyle(level));
        if (bold) {
            format.setFontWeight(QFont::Bold);
        }
    }

    QFont bodyFont() const override {
        installSubstitutions();
        const BlockStyle s = blockStyle(0);
        QFont f(s.families.first());
        f.setFamilies(s.families);
        MirrorFormats::setPixelSize(f, s.px);
        return f;
    }

    double baseFontSize() const override { return blockStyle(0).px; }

private:
    // Replaces families, size, weight and letter spacing; colour, italic and the stored attributes
    // of the format are left as they were.
    static void applyBlock(QTextCharFormat& f, const BlockStyle& s) {
        installSubstitutions();
        f.setFontFamilies(s.families);
        MirrorFormats::setPixelSize(f, s.px);
        f.setFontWeight(s.weight);
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(0);
    }
};

}  // namespace

const MirrorStyle& governmentDocumentStyles() {
    static const GovernmentDocumentStyle style;
    return style;
}

// The theme is read on each call, so no colour is kept here.
QColor governmentDocumentPlaceholderColor() {
    return Theme::current().colors.iconGrey;
}

}  // namespace vorlen::editor
