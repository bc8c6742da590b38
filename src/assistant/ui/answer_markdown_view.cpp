#include "assistant/ui/answer_markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <map>
#include <memory>

#include <qcoro/qcorofuture.h>

#include "assistant/answer_paragraphs.h"
#include "assistant/assistant_view_rules.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/markdown_to_delta.h"
#include "editor/note_content_delta.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/mirror_formats.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"

namespace vorlen::assistant::ui {
namespace {

/// An answer's content and the text drawn of it, both made off the UI thread.
struct Converted {
    ContentList content;
    editor::Delta shown;
};

/// A no-break space on each side of a citation's number: its chip is a pill around the number.
QString padCitations(QString processed) {
    static const QRegularExpression chip(QStringLiteral("\\[(\\d+)\\]\\(") +
                                         QRegularExpression::escape(kCitationTarget) + QStringLiteral("\\)"));
    if (processed.contains(kCitationTarget)) {
        processed.replace(chip, QStringLiteral("[\u00A0\\1\u00A0](") + kCitationTarget + QLatin1Char(')'));
    }
    return processed;
}

Converted convertAnswer(const QString& markdown) {
    Converted out;
    out.content = editor::NoteContentDelta::toContent(
        editor::MarkdownToDelta::markdownToDeltaIsolate(padCitations(processCitationPatterns(markdown))));
    out.shown = controls::read_only_text::displayDelta(out.content);
    return out;
}

/// What the text after the settled part converts to: the paragraphs it settles, and the rest.
struct TailConverted {
    qsizetype settledLength = 0;  // 0: none settled
    bool hard = false;
    Converted settled;
    Converted rest;
};

bool endsWithLineBreak(const ContentList& content) {
    return !content.isEmpty() && content.last().insert && content.last().insert->endsWith(QLatin1Char('\n'));
}

/// `settle`: whether paragraphs may settle at all; `softAllowed`: also after plain paragraphs.
TailConverted convertTail(const QString& tail, bool settle, bool softAllowed) {
    TailConverted out;
    const SettledEnd end = settle ? lastSettledEnd(tail, softAllowed) : SettledEnd{};
    if (end.at > 0) {
        out.settled = convertAnswer(tail.left(end.at));
        if (out.settled.content.isEmpty() || !endsWithLineBreak(out.settled.content)) {
            // Text that converts to nothing, or not to whole lines, is converted with the rest.
            out.settled = {};
        } else {
            out.settledLength = end.at;
            out.hard = end.hard;
        }
    }
    out.rest = convertAnswer(tail.mid(out.settledLength));
    return out;
}

/// An answer's look: the row's text size as the body font, set before the text goes in (so the
/// text is laid out once), and citations as grey chips in 14 px text, not underlined links.
class AnswerTextStyle final : public editor::MirrorStyle {
public:
    explicit AnswerTextStyle(int pixelSize) : _pixelSize(pixelSize) {}
    [[nodiscard]] QTextCharFormat charFormat(const QJsonObject& attrs) const override {
        QTextCharFormat f = MirrorStyle::charFormat(attrs);
        styleChip(f);
        return f;
    }
    void applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs) const override {
        MirrorStyle::applyLineStyle(format, lineAttrs);
        styleChip(format);
    }
    [[nodiscard]] QFont bodyFont() const override {
        QFont f = MirrorStyle::bodyFont();
        f.setPixelSize(_pixelSize);
        return f;
    }

    /// One style per text size, for the life of the program (documents keep a pointer to it).
    static const AnswerTextStyle& ofSize(int pixelSize) {
        static std::map<int, std::unique_ptr<AnswerTextStyle>> styles;
        auto& style = styles[pixelSize];
        if (!style) {
            style = std::make_unique<AnswerTextStyle>(pixelSize);
        }
        return *style;
    }

private:
    /// The space added after each character of a chip (its number between two no-break spaces),
    /// so that a one-digit chip is at least its least width.
    static double chipSpacing() {
        static const double spacing = [] {
            QFont font = editor::MirrorFormats::bodyFont();
            font.setPixelSize(AnswerMarkdownView::kChipPixelSize);
            const QFontMetricsF m(font);
            const double inner =
                2 * m.horizontalAdvance(QChar(0x00A0)) + m.horizontalAdvance(QLatin1Char('0'));
            // In quarter pixels upwards: the spacing is kept in fixed point.
            return std::max(0.0, std::ceil((AnswerMarkdownView::kChipMinSize - inner) / 3 * 4) / 4);
        }();
        return spacing;
    }

    static void styleChip(QTextCharFormat& f) {
        if (f.anchorHref() != kCitationTarget) {
            return;
        }
        const ThemeColors& c = Theme::current().colors;
        editor::MirrorFormats::setPixelSize(f, AnswerMarkdownView::kChipPixelSize);
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(chipSpacing());
        f.setFontUnderline(false);
        f.setForeground(c.secondaryText);
        f.setBackground(c.editorChip);
    }

    int _pixelSize;
};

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
    // The answer's size is the document's body font from the start: no second layout for it.
    _text->setMirrorStyle(&AnswerTextStyle::ofSize(_pixelSize));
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

void AnswerMarkdownView::showMarkdown(const QString& markdown) {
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

void AnswerMarkdownView::keepSettled(qsizetype keep) {
    if (keep >= _settled.markdown.size()) {
        return;
    }
    if (keep <= 0) {
        _settled = {};
        return;
    }
    // Back to the last hard end (the only other length kept).
    _settled.markdown.truncate(_settled.hardEnd);
    _settled.content.erase(_settled.content.begin() + _settled.hardItems, _settled.content.end());
    QList<editor::DeltaOp> ops = _settled.shown.takeOps();
    ops.resize(_settled.hardOps);
    if (!ops.isEmpty()) {
        ops.last() = _settled.hardLastOp;
    }
    _settled.shown = editor::Delta(std::move(ops));
}

QCoro::Task<> AnswerMarkdownView::convert(QString markdown, quint64 generation) {
    _converting = true;
    QPointer<AnswerMarkdownView> self(this);
    // Paragraphs that are settled keep their conversion: only the text after them is converted.
    const bool settle = !refersAcrossParagraphs(markdown);
    qsizetype keep = _settled.markdown.size();
    if (!settle || !markdown.startsWith(_settled.markdown)) {
        keep = 0;
    } else if (keep > _settled.hardEnd && hasFormulaMarks(QStringView(markdown).sliced(_settled.hardEnd))) {
        // A formula may join paragraphs settled apart since the last heading or fence.
        keep = _settled.hardEnd;
    }
    const qsizetype hardEnd = std::min(keep, _settled.hardEnd);
    const bool softAllowed = !hasFormulaMarks(QStringView(markdown).sliced(hardEnd));
    TailConverted converted;
    if (!markdown.isEmpty()) {
        const auto work = [tail = markdown.mid(keep), settle, softAllowed] {
            return convertTail(tail, settle, softAllowed);
        };
        QFuture<TailConverted> converting = QtConcurrent::run(work);
        converted = co_await converting;
    }
    if (!self || generation != _generation) {
        co_return;
    }
    _converting = false;
    _shown = markdown;
    // The settled part changes only here, with the drawn text, so the text's content (made from
    // it when needed) always matches what is drawn.
    keepSettled(markdown.isEmpty() ? 0 : keep);
    if (converted.settledLength > 0) {
        _settled.markdown += QStringView(markdown).sliced(keep, converted.settledLength);
        _settled.content += converted.settled.content;
        for (const editor::DeltaOp& op : converted.settled.shown.ops()) {
            _settled.shown.push(op);
        }
        if (converted.hard) {
            _settled.hardEnd = _settled.markdown.size();
            _settled.hardItems = _settled.content.size();
            _settled.hardOps = _settled.shown.ops().size();
            _settled.hardLastOp = _settled.shown.ops().last();
        }
    }
    _rest = {};
    editor::Delta shownDelta;
    if (_settled.markdown.isEmpty()) {
        _rest = std::move(converted.rest.content);
        shownDelta = std::move(converted.rest.shown);
    } else {
        shownDelta = _settled.shown;
        if (!converted.rest.content.isEmpty()) {
            _rest = std::move(converted.rest.content);
            for (const editor::DeltaOp& op : converted.rest.shown.ops()) {
                shownDelta.push(op);
            }
        }
    }
    QTextDocument* shown = _text->document();
    const int from = markdown.isEmpty() || !shown ? -1 : _hosts.documents->replaceContent(shown, shownDelta);
    if (markdown.isEmpty()) {
        _text->setContent(std::nullopt, controls::BuildText::Note{_key, _key, newVersion()});
    } else if (from >= 0) {
        // A text that keeps changing (a streamed answer) is rewritten from its first changed line:
        // the settled lines keep their layout, and its content is made only if it is needed.
        _text->contentReplaced(std::function<ContentList()>([this] { return _settled.content + _rest; }));
    } else {
        _text->setContent(_settled.content + _rest, controls::BuildText::Note{_key, _key, newVersion()});
    }
    ++_renders;
    updateGeometry();
    Q_EMIT rendered();
    if (_markdown != _shown) {
        _frame.start();
    }
}

editor::Delta AnswerMarkdownView::drawnDeltaOf(const QString& markdown) {
    return convertAnswer(markdown).shown;
}

qint64 AnswerMarkdownView::newVersion() {
    // The documents are cached by key and version for the page's life, and a row built again
    // (a dialogue reopened from the history) has the same key: versions never repeat.
    static qint64 versions = 0;
    return ++versions;
}

QString AnswerMarkdownView::plainText() const {
    QTextDocument* doc = _text->document();
    return doc ? doc->toPlainText().trimmed() : QString();
}

QStringList AnswerMarkdownView::chipTexts() const {
    QStringList out;
    if (QTextDocument* doc = _text->document()) {
        forEachChip(doc, 0, [&](const QTextFragment& frag) { out << frag.text().trimmed(); });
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
