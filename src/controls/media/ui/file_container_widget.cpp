/*
 * Shows a file note's attachment as one painted block and passes clicks on to FileBlockModel,
 * which holds the note and its transfer tasks. The model's changed signal resizes and repaints the
 * block, while noteRebuilt and setNote() go through rebuild(), which also decides whether a
 * VoicePlayBar child replaces the painted icon, name and size. hasRow(), running() and ratio()
 * read the task on the side the model follows, upload or download, and the size, the painting and
 * the click test build on them. With a blank file name the block has zero height and paints
 * nothing.
 */
#include "controls/media/ui/file_container_widget.h"

#include "controls/media/media_texts.h"
#include "controls/media/ui/voice_bars.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace vorlen::controls {

namespace {

constexpr int kPadding = 8;
constexpr int kIconWidth = 40;
constexpr int kTitleHeight = 44;
constexpr int kRowHeight = 16 + 20;  // 10 above and below a 16-high row

}  // namespace

// _deps is copied before deps is moved into the model. This rests on _deps being declared ahead of
// _model in the class, since members are initialised in declaration order.
FileContainerWidget::FileContainerWidget(ContentBean* note, MediaBlockDeps deps, Options options,
                                         QWidget* parent)
    : QWidget(parent), _deps(deps), _options(std::move(options)), _model(note, std::move(deps)) {
    setCursor(Qt::PointingHandCursor);
    connect(&_model, &FileBlockModel::changed, this, [this] {
        // The transfer row comes and goes: the block grows and shrinks with it.
        setFixedHeight(sizeHint().height());
        updateGeometry();
        update();
    });
    connect(&_model, &FileBlockModel::noteRebuilt, this, &FileContainerWidget::rebuild);
    // Started after the connections, so that a signal sent during start() is received, and before
    // rebuild(), which reads the model's state.
    _model.start();
    rebuild();
}

void FileContainerWidget::setNote(ContentBean* note) {
    _model.setNote(note);
    // The voice bar was given the old note pointer, so it has to be replaced along with the
    // model's note.
    rebuild();
}

bool FileContainerWidget::showsVoiceBar() const {
    return _model.notePointer() && media_rules::isAIParseAudioFile(_model.note()) && _deps.aiOffered();
}

void FileContainerWidget::rebuild() {
    delete _voiceBar;
    // Cleared at once because sizeHint() and rowTop() choose their layout by whether this pointer
    // is set.
    _voiceBar = nullptr;
    if (showsVoiceBar() && !_model.fileName().trimmed().isEmpty()) {
        _voiceBar = new VoicePlayBar(VoicePlayBar::Kind::file, _model.notePointer(),
                                     media_texts::firstDuration(_model.note()), _options.playingTime,
                                     _model.parseNotifier(), _deps, this);
        _voiceBar->move(0, 0);
        // A child created after its parent has been shown stays hidden until show() is called.
        _voiceBar->show();
    }
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

bool FileContainerWidget::running() const {
    if (_model.followsUpload()) {
        return _model.uploadTask() && _model.uploadTask()->status == UploadStatus::uploading;
    }
    return _model.downloadTask() && _model.downloadTask()->status == DownloadStatus::downloading;
}

// A task that is neither active nor paused has no row, so the block shrinks again when the
// transfer leaves those two states.
bool FileContainerWidget::hasRow() const {
    if (_model.followsUpload()) {
        const auto& t = _model.uploadTask();
        return t && (t->status == UploadStatus::uploading || t->status == UploadStatus::paused);
    }
    const auto& t = _model.downloadTask();
    return t && (t->status == DownloadStatus::downloading || t->status == DownloadStatus::paused);
}

double FileContainerWidget::ratio() const {
    qint64 progress = 0;
    qint64 total = 0;
    if (_model.followsUpload() && _model.uploadTask()) {
        progress = _model.uploadTask()->progress;
        total = _model.uploadTask()->total;
    } else if (!_model.followsUpload() && _model.downloadTask()) {
        progress = _model.downloadTask()->progress;
        total = _model.downloadTask()->total;
    }
    // The casts avoid integer division: 30 of 120 gives 0.25, not 0. A total of 0 or less gives 0.
    return total > 0 ? std::clamp(double(progress) / double(total), 0.0, 1.0) : 0.0;
}

QString FileContainerWidget::transferStatusText() const {
    if (!hasRow()) {
        return {};
    }
    if (!running()) {
        return QStringLiteral("已暂停");
    }
    return _model.followsUpload() ? QStringLiteral("上传中") : QStringLiteral("下载中");
}

QString FileContainerWidget::transferControlText() const {
    if (!hasRow()) {
        return {};
    }
    return running() ? QStringLiteral("暂停") : QStringLiteral("继续");
}

int FileContainerWidget::rowTop() const {
    // No padding around the voice bar.
    return _voiceBar ? _voiceBar->height() + 10 : kPadding + kTitleHeight + 10;
}

QRect FileContainerWidget::transferControlRect() const {
    if (!hasRow()) {
        // An empty rectangle contains no point, so without a row the click test in
        // mouseReleaseEvent() fails and the click goes to the block.
        return {};
    }
    return {width() - kPadding - 44, rowTop(), 44, 16};
}

QSize FileContainerWidget::sizeHint() const {
    if (_model.fileName().trimmed().isEmpty()) {
        return {0, 0};
    }
    if (_voiceBar) {
        return {_voiceBar->width(), _voiceBar->height() + (hasRow() ? kRowHeight : 0)};
    }
    return {320, kPadding * 2 + kTitleHeight + (hasRow() ? kRowHeight : 0)};
}

void FileContainerWidget::resizeEvent(QResizeEvent*) {
    if (_voiceBar) {
        _voiceBar->move(0, 0);
    }
}

void FileContainerWidget::paintEvent(QPaintEvent*) {
    if (_model.fileName().trimmed().isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    if (!_voiceBar) {
        // The type icon: a folded sheet with the extension.
        const QRectF icon(kPadding, kPadding + 2, kIconWidth, kIconWidth);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.editorFileIcon);
        p.drawRoundedRect(icon.adjusted(4, 0, -4, 0), 4, 4);
        p.setPen(colors.onDark);
        p.setFont(Theme::current().font(10, true));
        p.drawText(icon, Qt::AlignCenter, _model.extension().toUpper().left(4));
        const double textLeft = icon.right() + 10;
        const double textWidth = width() - textLeft - kPadding;
        p.setPen(_options.nameColor.value_or(colors.primaryText));
        const QFont nameFont = Theme::current().font(14, true);
        p.setFont(nameFont);
        const QFontMetricsF nameMetrics(nameFont);
        // At most two lines, the second cut with an ellipsis.
        QTextLayout layout(_model.fileName(), nameFont);
        layout.beginLayout();
        QStringList lines;
        int start = 0;
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // The width must be set before the line is read, as it decides how much text the line
            // takes.
            line.setLineWidth(textWidth);
            lines.append(_model.fileName().mid(line.textStart(), line.textLength()));
            start = line.textStart() + line.textLength();
        }
        layout.endLayout();
        // start now counts the characters laid out. If two lines of 25 hold 50 of 60, the second
        // is taken anew from character 25 to the end of the name, and the elision shortens that to
        // the width.
        if (start < _model.fileName().size() && !lines.isEmpty()) {
            lines.last() =
                nameMetrics.elidedText(_model.fileName().mid(layout.lineAt(lines.size() - 1).textStart()),
                                       Qt::ElideRight, textWidth);
        }
        double y = kPadding;
        for (const QString& line : lines) {
            p.drawText(QRectF(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
            y += nameMetrics.height();
        }
        p.setPen(_options.sizeColor.value_or(colors.secondaryText));
        p.setFont(Theme::current().font(12));
        // y has moved down by one line height per name line, so the size sits directly under a
        // name of one or two lines.
        p.drawText(QRectF(textLeft, y, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, _model.sizeText());
    }
    if (!hasRow()) {
        return;
    }
    const int top = rowTop();
    p.setFont(Theme::current().font(12));
    p.setPen(colors.brandGreen);
    const QString status = transferStatusText();
    const int statusWidth = p.fontMetrics().horizontalAdvance(status);
    p.drawText(QRectF(kPadding, top, statusWidth + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, status);
    const QRect control = transferControlRect();
    // The bar takes what the status and the control leave, with gaps of 8: at width 320 with a
    // 36-wide status it runs from 52 to 260, and a ratio of 0.25 fills 52 of its 208.
    const QRectF bar(kPadding + statusWidth + 8, top + 6, control.left() - 8 - (kPadding + statusWidth + 8),
                     4);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.progressTrack);
    p.drawRoundedRect(bar, 2, 2);
    p.setBrush(colors.brandGreen);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * ratio(), bar.height()), 2, 2);
    // The pause/continue control: a 14-wide mark and its text in grey.
    const QRectF mark(control.left(), control.top() + 1, 14, 14);
    p.setPen(QPen(colors.secondaryText, 1.5));
    if (running()) {
        p.drawLine(QPointF(mark.left() + 4, mark.top() + 3), QPointF(mark.left() + 4, mark.bottom() - 3));
        p.drawLine(QPointF(mark.right() - 4, mark.top() + 3), QPointF(mark.right() - 4, mark.bottom() - 3));
    } else {
        const bool up = _model.followsUpload();
        const double x = mark.center().x();
        p.drawLine(QPointF(x, mark.top() + 2), QPointF(x, mark.bottom() - 2));
        // y grows downwards, so a tip at the top with wings 4 below it points up for an upload;
        // both signs turn round for a download.
        const double tip = up ? mark.top() + 2 : mark.bottom() - 2;
        const double wing = up ? 4 : -4;
        p.drawLine(QPointF(x, tip), QPointF(x - 4, tip + wing));
        p.drawLine(QPointF(x, tip), QPointF(x + 4, tip + wing));
    }
    p.setPen(colors.secondaryText);
    p.drawText(QRectF(mark.right() + 4, control.top(), 30, 16), Qt::AlignLeft | Qt::AlignVCenter,
               transferControlText());
}

void FileContainerWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return;
    }
    event->accept();
    // Tested ahead of tapDisabled, so a transfer can be paused while the block's own click is
    // switched off.
    if (transferControlRect().contains(event->position().toPoint())) {
        // The control's click never reaches the block's own.
        if (_model.followsUpload()) {
            _model.toggleUpload();
        } else {
            _model.toggleDownload();
        }
        return;
    }
    if (!_options.tapDisabled) {
        _model.tap();
    }
}

}  // namespace vorlen::controls
