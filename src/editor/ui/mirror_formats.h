#pragma once

#include <QFont>
#include <QJsonObject>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextDocument;

namespace vorlen::editor {

/// How a mirrored document draws Delta attributes: one set per editor view or cached document,
/// so a view can take a look of its own (the official-document styles) while the others keep
/// the editor's. The base class is the editor's own look (MirrorFormats).
class MirrorStyle {
public:
    virtual ~MirrorStyle() = default;

    [[nodiscard]] virtual QTextCharFormat charFormat(const QJsonObject& attrs) const;
    [[nodiscard]] virtual QTextBlockFormat blockFormat(const QJsonObject& lineAttrs) const;
    virtual void applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs) const;
    [[nodiscard]] virtual QFont bodyFont() const;
    [[nodiscard]] virtual double baseFontSize() const;

    /// The editor's own look.
    [[nodiscard]] static const MirrorStyle& standard();
};

/// Qt formats drawn for Delta attributes; the raw attributes ride along in a user property.
/// Also the one place for the editor's text sizes, which follow the program's text scale.
class MirrorFormats final {
public:
    /// The program's text scale factor (1.0 unless it was set to a positive number).
    [[nodiscard]] static double textScale();
    /// Body text size in pixels: 14 times the text scale.
    [[nodiscard]] static double baseFontSize();
    /// Heading sizes in pixels: 17, 16, 15, then 14 for levels 4 to 6, times the text scale.
    [[nodiscard]] static double headingFontSize(int level);
    /// Font families of headings and of code blocks, the first the one wanted, the rest fallbacks
    /// where it is not installed.
    [[nodiscard]] static QStringList headingFontFamilies();
    [[nodiscard]] static QStringList codeBlockFontFamilies();
    /// The body font at the current scale.
    [[nodiscard]] static QFont bodyFont();
    /// Gives a font or a format a pixel size that may be fractional (Qt's pixel sizes are whole).
    static void setPixelSize(QFont& font, double px);
    static void setPixelSize(QTextCharFormat& format, double px);
    /// The pixel size a format asks for; 0 when it asks for none.
    [[nodiscard]] static double pixelSizeOf(const QTextCharFormat& format);
    /// Formats every text run of a mirrored document again from its raw attributes and lays it
    /// out anew, so that a change of the text scale reaches the text and the embeds. With
    /// `lines`, the line formats are made again too (another style set).
    static void restyle(QTextDocument* document, const MirrorStyle& style = MirrorStyle::standard(),
                        bool lines = false);

    [[nodiscard]] static QTextCharFormat charFormat(const QJsonObject& attrs);
    /// The line's format from the attributes of its line break.
    [[nodiscard]] static QTextBlockFormat blockFormat(const QJsonObject& lineAttrs);
    /// The character format a line's text takes from its line attributes (heading size, code).
    static void applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs);
    /// Left margin of list items per indent step and for the marker.
    static constexpr int kIndentStep = 24;
    static constexpr int kListMarkerWidth = 22;
};

}  // namespace vorlen::editor
