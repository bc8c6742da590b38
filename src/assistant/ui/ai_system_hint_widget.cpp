/*
 * Shows the assistant's title, introduction and suggested questions, with a shimmer in place of
 * the questions while loading. setConfig picks the texts, sanitises them and passes them to two
 * Markdown views that size themselves to their content. The chips are rebuilt from the stored
 * configuration whenever it or the loading state changes. Chips only report clicks and hovering,
 * which the widget passes on as signals; the highlight changes when setHovered is called from
 * outside.
 */
#include "assistant/ui/ai_system_hint_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "assistant/ai_assistant_text_sanitizer.h"
#include "assistant/ui/assistant_colors.h"
#include "controls/ui/decorative_controls.h"
#include "foundation/outside_markdown_document.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::assistant::ui {

/// Server text shown as Markdown: selectable, without raw HTML, never loading a picture or
/// following a link (the text comes from outside).
class MarkdownText final : public QTextBrowser {
public:
    // The scroll bars can be off because the height follows the whole text. The font must be set
    // before setMarkdownText, which copies it into each new document.
    MarkdownText(int pixelSize, const QColor& colour, qreal lineHeight, QWidget* parent)
        : QTextBrowser(parent), _lineHeight(lineHeight) {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(pixelSize);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::Text, colour);
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
        document()->setDocumentMargin(0);
    }
    // Keeps the Markdown source for text(), so titleText() and introductionText() return that and
    // not the rendered words.
    void setMarkdownText(const QString& text) {
        _text = text;
        // A new document for each text: the configuration comes from the service and is kept,
        // so its pictures and markup must never reach the file system.
        auto* doc = new OutsideMarkdownDocument(this);
        doc->setDefaultFont(font());
        doc->setDocumentMargin(0);
        doc->setOutsideMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownNoHTML));
        QTextCursor cursor(doc);
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        // Proportional height is a percentage, so a factor of 1.7 becomes 170. It reaches only
        // blocks that exist, hence after parsing, and merging keeps the block properties that the
        // Markdown set, such as heading levels.
        block.setLineHeight(_lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(block);
        // The first document belongs to the text control, which deletes it itself.
        QTextDocument* earlier = document()->parent() == this ? document() : nullptr;
        setDocument(doc);
        delete earlier;
        // The width comes first because it decides the wrapping and so the height. int() drops the
        // fraction and the 2 px make up for it: 40.8 gives 42.
        document()->setTextWidth(viewport()->width());
        setFixedHeight(int(document()->size().height()) + 2);
    }
    [[nodiscard]] const QString& text() const { return _text; }

protected:
    // A new width wraps the text differently, so the height is measured again. Fixing the height
    // can trigger another resize, but at an unchanged width it yields the same height and settles.
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        document()->setTextWidth(viewport()->width());
        setFixedHeight(int(document()->size().height()) + 2);
    }

private:
    qreal _lineHeight;
    QString _text;
};

AiSystemHintWidget::AiSystemHintWidget(QWidget* parent) : QWidget(parent) {
    const ThemeColors& c = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    _title = new MarkdownText(15, c.primaryText, 1.7, this);
    _introduction = new MarkdownText(13, c.secondaryText, 1.4, this);
    column->addWidget(_title);
    column->addSpacing(8);
    column->addWidget(_introduction);
    _placeholder = new controls::ShimmerLoading(std::nullopt, false, this);
    column->addSpacing(8);
    column->addWidget(_placeholder);
    _chips = new QVBoxLayout();
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(8);
    column->addLayout(_chips);
    column->addStretch(1);
    // Must come last, since it uses the text views, the placeholder and the chip layout. It shows
    // the default texts until a configuration is set.
    setConfig(AiModelConfig());
}

void AiSystemHintWidget::setConfig(const AiModelConfig& config) {
    _config = config;
    _title->setMarkdownText(AiAssistantTextSanitizer::sanitize(config.title ? config.title : kDefaultTitle));
    // The first value present wins: introduce, then characterSetting, then the default. Only
    // absence moves on to the next, so an introduce that is present but empty still hides a filled
    // characterSetting.
    const std::optional<QString> intro = config.introduce ? config.introduce
                                         : config.characterSetting
                                             ? config.characterSetting
                                             : std::optional<QString>(kDefaultIntroduction);
    _introduction->setMarkdownText(AiAssistantTextSanitizer::sanitize(intro));
    rebuildChips();
}

// Repeating the current state changes nothing, which spares the chips a needless rebuild.
void AiSystemHintWidget::setLoading(bool loading) {
    if (_loading != loading) {
        _loading = loading;
        rebuildChips();
    }
}

// The text is remembered so that chips built later can take up the highlight. Matching is by text,
// so two chips with the same wording light up together.
void AiSystemHintWidget::setHovered(const std::optional<QString>& text) {
    _hovered = text;
    for (HintChip* chip : chips()) {
        chip->setHovered(text && chip->text() == *text);
    }
}

QString AiSystemHintWidget::titleText() const {
    return _title->text();
}

QString AiSystemHintWidget::introductionText() const {
    return _introduction->text();
}

// Finds the chips among the direct children, so there is no separate list to maintain; each chip
// must have this widget as its parent.
QList<HintChip*> AiSystemHintWidget::chips() const {
    return findChildren<HintChip*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reports the loading flag, not actual visibility, so it can be true while the widget itself is
// hidden.
bool AiSystemHintWidget::isShowingPlaceholder() const {
    return _loading;
}

void AiSystemHintWidget::rebuildChips() {
    // chips() returns a separate list, so deleting chips doesn't disturb the loop.
    for (HintChip* chip : chips()) {
        _chips->removeWidget(chip);
        delete chip;
    }
    _placeholder->setVisible(_loading);
    // The old chips are already gone here, so loading shows only the placeholder; the hints return
    // from _config when it ends.
    if (_loading) {
        return;
    }
    const QList<AiHintConfig> hints = _config.aiHintList.value_or(QList<AiHintConfig>());
    if (!hints.isEmpty()) {
        _chips->setContentsMargins(0, 16, 0, 0);
    }
    for (const AiHintConfig& hint : hints) {
        // The sanitised text serves as label, hover key and signal value alike, so receivers never
        // get the raw title.
        const QString text = AiAssistantTextSanitizer::sanitize(hint.title);
        auto* chip = new HintChip(text, this);
        chip->setHovered(_hovered && *_hovered == text);
        connect(chip, &HintChip::clicked, this, [this, text] { Q_EMIT selected(text); });
        connect(chip, &HintChip::entered, this, [this, text] { Q_EMIT hoverChanged(text); });
        connect(chip, &HintChip::left, this, [this] { Q_EMIT hoverChanged(std::nullopt); });
        _chips->addWidget(chip, 0, Qt::AlignLeft);
    }
}

HintChip::HintChip(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 10, 6);
    row->setSpacing(6);
    _label = plainLabel(text, this);
    row->addWidget(_label);
    QLabel* arrow = plainLabel(this);
    // Rendered for the screen's pixel ratio to stay sharp: at a ratio of 2, 12 by 12 points need
    // 24 by 24 pixels.
    arrow->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_hint_arrow.svg"), QSize(12, 12),
                                       devicePixelRatioF()));
    row->addWidget(arrow);
    // Sets the initial text colour and needs _label, so it follows the label's creation.
    setHovered(false);
}

void HintChip::setHovered(bool hovered) {
    _hovered = hovered;
    const ThemeColors& c = Theme::current().colors;
    QPalette p = _label->palette();
    p.setColor(QPalette::WindowText, hovered ? kHintHoverGreen : c.primaryText);
    _label->setPalette(p);
    update();
}

void HintChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::current().colors.divider, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px line is centred on its path, so the half-pixel inset keeps it inside the widget: at a
    // width of 100 it runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Counts as a click only if the left button is released inside the chip, so dragging off before
// letting go cancels it.
void HintChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

void HintChip::enterEvent(QEnterEvent*) {
    Q_EMIT entered();
}

void HintChip::leaveEvent(QEvent*) {
    Q_EMIT left();
}

}  // namespace vorlen::assistant::ui
