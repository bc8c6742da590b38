#pragma once

#include <QTextDocument>

namespace vorlen {

/// The one document type for Markdown and HTML that came from outside (answers, summaries,
/// server texts, pasted or synced cells). Nothing in it ever reads a resource: every picture is
/// shown as its alt text, raw HTML inside Markdown as written, and a resource asked for anyway
/// is answered with an empty picture without looking at the name (Qt would otherwise read any
/// file a text names, a device or a network path included).
///
/// Fill a new document before it is laid out or shown: a laid-out document measures its
/// pictures while the text goes in.
class OutsideMarkdownDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

    /// Markdown with `features` (raw HTML never rendered) and pictures as their alt texts.
    void setOutsideMarkdown(const QString& markdown, MarkdownFeatures features = MarkdownDialectGitHub);
    /// HTML with pictures as their alt texts.
    void setOutsideHtml(const QString& html);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void replacePicturesByAltText();
};

}  // namespace vorlen
