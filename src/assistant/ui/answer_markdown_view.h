#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "assistant/ui/assistant_view_hosts.h"
#include "editor/delta.h"
#include "models/content_item.h"

class QTextDocument;

namespace vorlen::controls {
class BuildText;
}

namespace vorlen::assistant::ui {

/// An answer's Markdown in a read-only note text: citations as grey chips on the line, links
/// opened only for http and https. The conversion runs on the thread pool, and a text that keeps
/// changing (a streaming answer) is converted and laid out at most once a frame.
class AnswerMarkdownView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 16;
    /// How far past the drawn text one frame draws, at most to the end of that paragraph.
    static constexpr int kStepChars = 800;
    /// A citation chip: its number's size, and its least width and height.
    static constexpr int kChipPixelSize = 14;
    static constexpr double kChipMinSize = 18;

    /// `key` names the text in the shared documents and selection (unique per row).
    AnswerMarkdownView(AssistantViewHosts hosts, QString key, int pixelSize, QColor color,
                       QWidget* parent = nullptr);

    /// Shows `markdown`; an unchanged text does nothing.
    void showMarkdown(const QString& markdown);
    [[nodiscard]] const QString& markdown() const { return _markdown; }
    /// The last text that is drawn (the Markdown before the citation pass).
    [[nodiscard]] const QString& shownMarkdown() const { return _shown; }
    [[nodiscard]] bool isSettled() const { return _shown == _markdown && !_converting; }
    [[nodiscard]] controls::BuildText* text() const { return _text; }
    /// The plain text that is drawn.
    [[nodiscard]] QString plainText() const;
    /// The citation chips' texts (trimmed) in order, and where the first one of `text` is drawn.
    [[nodiscard]] QStringList chipTexts() const;
    [[nodiscard]] QPoint chipCenter(const QString& text) const;
    /// How many conversions were drawn (for the once-a-frame rule).
    [[nodiscard]] int renderCount() const { return _renders; }

    /// What `markdown` is drawn as, converted in one piece (the view converts the paragraphs
    /// that can no longer change apart from the rest, to the same result).
    [[nodiscard]] static editor::Delta drawnDeltaOf(const QString& markdown);

    /// A chip was tapped: its untrimmed text.
    std::function<void(const QString&)> onCitation;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void rendered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startConversion();
    [[nodiscard]] QString nextStep() const;
    QCoro::Task<> convert(QString markdown, quint64 generation);
    static qint64 newVersion();
    /// Keeps the settled paragraphs up to `keep` characters (all, the last hard end, or none).
    void keepSettled(qsizetype keep);

    /// The answer's leading paragraphs that later text can no longer change, converted.
    struct Settled {
        QString markdown;
        ContentList content;
        editor::Delta shown;
        /// Where the part of them that ends after a heading, a fence or a rule ends: in the
        /// text, in the content, in the drawn operations, and that part's last operation (a
        /// later one may have joined it).
        qsizetype hardEnd = 0;
        qsizetype hardItems = 0;
        qsizetype hardOps = 0;
        editor::DeltaOp hardLastOp;
    };

    AssistantViewHosts _hosts;
    QString _key;
    int _pixelSize;
    QColor _color;
    controls::BuildText* _text = nullptr;
    QTimer _frame;
    QString _markdown;
    QString _shown;
    quint64 _generation = 0;
    bool _converting = false;
    int _renders = 0;
    Settled _settled;
    /// The content of the text after the settled part, as last drawn.
    ContentList _rest;
};

}  // namespace vorlen::assistant::ui
