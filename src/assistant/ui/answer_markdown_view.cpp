#include "assistant/ui/answer_markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "assistant/assistant_view_rules.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/markdown_to_delta.h"
#include "editor/note_content_delta.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"

namespace vorlen::assistant::ui {
namespace {

/// An answer's content and the text drawn of it, both made off the UI thread.
struct Converted {
    ContentList content;
    editor::Delta shown;
};

Converted convertAnswer(const QString& markdown) {
    Converted out;
    out.content = editor::NoteContentDelta::toContent(
        editor::MarkdownToDelta::markdownToDeltaIsolate(processCitationPatterns(markdown)));
    out.shown = controls::read_only_text::displayDelta(out.content);
    return out;
}

/// The fragments of `doc` from the block holding `from` on that link to a citation, in order.
template <typename F>
void forEachChip(QTextDocument* doc, int from, F&& f) {
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid() && frag.charFormat().anchorHref() == kCitationTarget) {
                f(frag);
            }
        }
    }
}

}  // namespace

AnswerMarkdownView::AnswerMarkdownView(AssistantViewHosts hosts, QString key, int pixelSize, QColor color,
                                       QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _key(std::move(key)), _pixelSize(pixelSize), _color(color) {
    _text = new controls::BuildText(*_hosts.documents, *_hosts.selection, nullptr, this);
    _text->installEventFilter(this);
    QFont f = _text->font();
    f.setPixelSize(_pixelSize);
    _text->setFont(f);
    _frame.setSingleShot(true);
    _frame.setInterval(kFrameMs);
    connect(&_frame, &QTimer::timeout, this, &AnswerMarkdownView::startConversion);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int AnswerMarkdownView::heightForWidth(int width) const {
    return _text->heightForWidth(width);
}

QSize AnswerMarkdownView::sizeHint() const {
    // The text's height where it stands: a layout asking for the hint does not measure the
    // whole answer again at another width.
    const int w = width() > 0 ? width() : 300;
    return {w, _text->heightForWidth(w)};
}

void AnswerMarkdownView::resizeEvent(QResizeEvent* event) {
    _text->setGeometry(QRect(QPoint(0, 0), event->size()));
}

void AnswerMarkdownView::setMarkdown(const QString& markdown) {
    if (markdown == _markdown) {
        return;
    }
    _markdown = markdown;
    if (!_frame.isActive() && !_converting) {
        // The first text at once; later ones wait for the frame.
        if (_renders == 0) {
            startConversion();
        } else {
            _frame.start();
        }
    }
}

void AnswerMarkdownView::startConversion() {
    if (_converting || _markdown == _shown) {
        return;
    }
    (void)convert(nextStep(), ++_generation);
}

QString AnswerMarkdownView::nextStep() const {
    // A text that ran far ahead of what is drawn (a burst of pieces) is drawn some paragraphs a
    // frame: each frame lays out only what it adds.
    if (_renders == 0 || !_markdown.startsWith(_shown)) {
        return _markdown;
    }
    const qsizetype cut = _markdown.indexOf(QStringLiteral("\n\n"), _shown.size() + kStepChars);
    return cut < 0 ? _markdown : _markdown.left(cut + 2);
}

QCoro::Task<> AnswerMarkdownView::convert(QString markdown, quint64 generation) {
    _converting = true;
    QPointer<AnswerMarkdownView> self(this);
    Converted converted;
    if (!markdown.isEmpty()) {
        const auto work = [markdown] { return convertAnswer(markdown); };
        QFuture<Converted> converting = QtConcurrent::run(work);
        converted = co_await converting;
    }
    if (!self || generation != _generation) {
        co_return;
    }
    _converting = false;
    _shown = markdown;
    QTextDocument* shown = _text->document();
    const int from =
        markdown.isEmpty() || !shown ? -1 : _hosts.documents->replaceContent(shown, converted.shown);
    if (markdown.isEmpty()) {
        _text->setContent(std::nullopt, controls::BuildText::Note{_key, _key, newVersion()});
    } else if (from >= 0) {
        // A text that keeps changing (a streamed answer) is rewritten from its first changed line:
        // the settled lines keep their layout.
        styleChips(shown, from);
        _text->contentReplaced(std::move(converted.content));
    } else {
        const qint64 version = newVersion();
        // Built here first so that the chips are styled before the text lays it out.
        QTextDocument* doc =
            _hosts.documents->document(_key, version, converted.shown, std::max(1, _text->width()));
        if (doc) {
            QFont f = doc->defaultFont();
            f.setPixelSize(_pixelSize);
            doc->setDefaultFont(f);
            styleChips(doc, 0);
        }
        _text->setContent(std::move(converted.content), controls::BuildText::Note{_key, _key, version});
    }
    ++_renders;
    updateGeometry();
    Q_EMIT rendered();
    if (_markdown != _shown) {
        _frame.start();
    }
}

qint64 AnswerMarkdownView::newVersion() {
    // The documents are cached by key and version for the page's life, and a row built again
    // (a dialogue reopened from the history) has the same key: versions never repeat.
    static qint64 versions = 0;
    return ++versions;
}

void AnswerMarkdownView::styleChips(QTextDocument* doc, int from) {
    const ThemeColors& c = Theme::current().colors;
    QList<QPair<int, int>> spans;
    forEachChip(doc, from, [&](const QTextFragment& frag) {
        spans.append({frag.position(), frag.length()});
    });
    for (const auto& [at, length] : spans) {
        QTextCursor cursor(doc);
        cursor.setPosition(at);
        cursor.setPosition(at + length, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        QFont font = cursor.charFormat().font();
        font.setPixelSize(14);
        f.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
        // After the font: the link's font carries its underline, which a chip has not.
        f.setFontUnderline(false);
        f.setForeground(c.secondaryText);
        f.setBackground(c.editorChip);
        cursor.mergeCharFormat(f);
    }
}

QString AnswerMarkdownView::plainText() const {
    QTextDocument* doc = _text->document();
    return doc ? doc->toPlainText().trimmed() : QString();
}

QStringList AnswerMarkdownView::chipTexts() const {
    QStringList out;
    if (QTextDocument* doc = _text->document()) {
        forEachChip(doc, 0, [&](const QTextFragment& frag) { out << frag.text(); });
    }
    return out;
}

QPoint AnswerMarkdownView::chipCenter(const QString& text) const {
    QTextDocument* doc = _text->document();
    if (!doc) {
        return {};
    }
    std::optional<QPoint> found;
    forEachChip(doc, 0, [&](const QTextFragment& frag) {
        if (!found && frag.text().trimmed() == text) {
            const QPointF a = _text->positionPoint(frag.position());
            const QPointF b = _text->positionPoint(frag.position() + frag.length() - 1);
            found = _text->mapTo(this, ((a + b) / 2 + QPointF(3, 0)).toPoint());
        }
    });
    return found.value_or(QPoint());
}

bool AnswerMarkdownView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _text || event->type() != QEvent::MouseButtonPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* press = static_cast<QMouseEvent*>(event);
    QTextDocument* doc = _text->document();
    if (!doc || press->button() != Qt::LeftButton) {
        return false;
    }
    const QPointF pos = press->position();
    const QString anchor = doc->documentLayout()->anchorAt(pos);
    if (anchor.isEmpty()) {
        LogUtils::i(QStringLiteral("[AI助手] 点击回答文本"));
        return false;
    }
    if (anchor == kCitationTarget) {
        const int at = doc->documentLayout()->hitTest(pos, Qt::FuzzyHit);
        QString chip;
        forEachChip(doc, 0, [&](const QTextFragment& frag) {
            if (chip.isEmpty() && at >= frag.position() && at <= frag.position() + frag.length()) {
                chip = frag.text();
            }
        });
        LogUtils::i(QStringLiteral("[AI助手] 点击引用: ") + chip);
        if (onCitation) {
            onCitation(chip);
        }
        return true;
    }
    LogUtils::i(QStringLiteral("[AI助手] 点击链接"));
    if (anchor.startsWith(QStringLiteral("http"))) {
        openWebAddress(_hosts, anchor);
    }
    return true;
}

}  // namespace vorlen::assistant::ui
