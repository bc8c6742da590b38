#include "settings/ui/recycle_list_view.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "controls/menu_entries.h"
#include "controls/ui/drop_menu_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/native_context_menu.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "models/content_bean.h"
#include "models/note_text.h"
#include "settings/recycle_content_controller.h"

namespace vorlen::settings::ui {

namespace {

constexpr int kMaxTextLines = 3;

QString mediaLine(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    const qsizetype files = note.attachment ? note.attachment->size() : 0;
    if (type == QLatin1String("image") || type == QLatin1String("textAndImage")) {
        return files ? QStringLiteral("[图片] ×%1").arg(files) : QString();
    }
    if (type == QLatin1String("video") || type == QLatin1String("textAndVideo")) {
        return QStringLiteral("[视频]");
    }
    if (type == QLatin1String("file")) {
        return files && note.attachment->first().name
                   ? QStringLiteral("[文件] ") + *note.attachment->first().name
                   : QStringLiteral("[文件]");
    }
    if (type == QLatin1String("location")) {
        return QStringLiteral("[位置]");
    }
    return {};
}

int textLines(const QString& text, const QFontMetrics& fm, int width) {
    if (text.isEmpty() || width <= 0) {
        return 0;
    }
    int lines = 0;
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        lines += std::max(1, (fm.horizontalAdvance(para) + width - 1) / width);
        if (lines >= kMaxTextLines) {
            return kMaxTextLines;
        }
    }
    return lines;
}

}  // namespace

RecycleListModel::RecycleListModel(RecycleContentController& controller, QObject* parent)
    : QAbstractListModel(parent), _controller(&controller) {
    connect(&controller, &RecycleContentController::notesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&controller, &RecycleContentController::rowChanged, this, [this](const QString& uid) {
        if (!_controller) {
            return;
        }
        const QList<ContentBean>& notes = _controller->notes();
        for (int i = 0; i < notes.size(); ++i) {
            if (notes.at(i).unique_id == uid) {
                Q_EMIT dataChanged(index(i), index(i));
            }
        }
    });
    connect(&controller, &RecycleContentController::remainingTimeChanged, this, [this] {
        if (_controller && !_controller->notes().isEmpty()) {
            Q_EMIT dataChanged(index(0), index(int(_controller->notes().size()) - 1));
        }
    });
}

int RecycleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !_controller ? 0 : int(_controller->notes().size());
}

const ContentBean* RecycleListModel::noteAt(int row) const {
    if (!_controller || row < 0 || row >= _controller->notes().size()) {
        return nullptr;
    }
    return &_controller->notes().at(row);
}

QVariant RecycleListModel::data(const QModelIndex& index, int role) const {
    const ContentBean* note = noteAt(index.row());
    if (!note) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return RecycleRowDelegate::bodyText(*note);
    }
    if (role == Qt::UserRole) {
        return note->unique_id.value_or(QString());
    }
    return {};
}

RecycleRowDelegate::RecycleRowDelegate(RecycleContentController& controller,
                                       notes::ui::CardMediaBlocks* voiceBodies, QObject* parent)
    : QStyledItemDelegate(parent), _controller(&controller), _voice(voiceBodies) {}

bool RecycleRowDelegate::isVoice(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    return type == QLatin1String("voice") || type == QLatin1String("audio");
}

QString RecycleRowDelegate::bodyText(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    QString text;
    if (type != QLatin1String("image") && type != QLatin1String("video") && !isVoice(note) &&
        type != QLatin1String("location") && note.content) {
        text = note_text::getCopyValue(*note.content).trimmed();
    }
    const QString media = mediaLine(note);
    if (!media.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + media;
    }
    return text;
}

QString RecycleRowDelegate::textOf(const ContentBean& note) const {
    if (_voice && isVoice(note)) {
        return _voice->hidesText(note) || !note.content ? QString()
                                                        : note_text::getCopyValue(*note.content).trimmed();
    }
    return bodyText(note);
}

QRect RecycleRowDelegate::voiceRect(const QRect& row, const ContentBean& note, const QFont& font) const {
    if (!_voice || !isVoice(note)) {
        return {};
    }
    const QRect card = row.adjusted(0, 0, 0, -kSpacing);
    const int width = card.width() - 2 * kPadding;
    const int top =
        card.top() + kPadding / 2 + kHeader + textLines(textOf(note), QFontMetrics(font), width) * kLine;
    return {card.left() + kPadding, top, width, _voice->height(note, notes::ui::MediaPart::voice, width)};
}

QRect RecycleRowDelegate::menuRect(const QRect& row) {
    return QRect(row.right() - kPadding - 24, row.top() + kPadding / 2, 24, kHeader - 4);
}

QRect RecycleRowDelegate::playRect(const QRect& row) {
    return QRect(row.left() + kPadding, row.top() + kPadding / 2 + kHeader, 120, kLine + 8);
}

QSize RecycleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const RecycleListModel*>(index.model());
    const ContentBean* note = model->noteAt(index.row());
    if (!note) {
        return {};
    }
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    const QFontMetrics fm(option.font);
    int height = kPadding + kHeader + kPadding;
    if (_voice && isVoice(*note)) {
        height += _voice->height(*note, notes::ui::MediaPart::voice, width - 2 * kPadding);
    } else if (isVoice(*note)) {
        height += kLine + 8;
    }
    height += textLines(textOf(*note), fm, width - 2 * kPadding) * kLine;
    if (!note->appendRecords.isEmpty()) {
        height += kLine;
    }
    return {width, height + kSpacing};
}

void RecycleRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = static_cast<const RecycleListModel*>(index.model());
    const ContentBean* note = model->noteAt(index.row());
    if (!note || !_controller) {
        return;
    }
    const ThemeColors& colors = Theme::current().colors;
    const QRect card = option.rect.adjusted(0, 0, 0, -kSpacing);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Raised while the pointer is over it.
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->setPen(hovered ? QPen(colors.divider, 1) : Qt::NoPen);
    p->setBrush(colors.surface);
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->setFont(option.font);
    p->setPen(colors.tertiaryText);
    const QRect header(card.left() + kPadding, card.top() + kPadding / 2, card.width() - 2 * kPadding - 28,
                       kHeader);
    p->drawText(header, Qt::AlignLeft | Qt::AlignVCenter, note->getCreateTime());
    {
        const QRect menu = menuRect(card);
        const QPixmap more = SvgAssets::pixmap(QStringLiteral("assets/svg/ic_more.svg"), QSize(16, 16), 2.0,
                                               colors.tertiaryText);
        p->drawPixmap(QRect(menu.center() - QPoint(7, 7), QSize(16, 16)), more);
    }
    int y = header.bottom() + 1;
    const QString body = textOf(*note);
    const QFontMetrics fm(option.font);
    if (_voice && isVoice(*note)) {
        // The transcript, then the body under it.
        const int lines = textLines(body, fm, card.width() - 2 * kPadding);
        if (lines > 0) {
            const QRect text(card.left() + kPadding, y, card.width() - 2 * kPadding, lines * kLine);
            p->setPen(colors.primaryText);
            p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
        }
        const QRect voice = voiceRect(option.rect, *note, option.font);
        _voice->paint(*p, voice, *note, notes::ui::MediaPart::voice, colors);
        y = voice.bottom() + 1;
    } else if (isVoice(*note)) {
        const QRect play = playRect(card);
        p->setPen(Qt::NoPen);
        p->setBrush(colors.appColorAlpha10);
        p->drawRoundedRect(play, 6, 6);
        p->setPen(colors.brandGreen);
        const bool playing = _controller->isPlaying(*note);
        const QString seconds =
            playing ? _controller->remainingTime()
                    : QStringLiteral("%1\"").arg(note->attachment && !note->attachment->isEmpty()
                                                     ? note->attachment->first().duration.value_or(0)
                                                     : 0);
        // The green pause or play picture, then the seconds.
        const QRect mark(play.left() + 8, play.center().y() - 7, 14, 14);
        p->drawPixmap(mark,
                      SvgAssets::pixmap(playing ? QStringLiteral("assets/ic_ai_voice_pause.png")
                                                : QStringLiteral("assets/ic_ai_voice_play.png"),
                                        mark.size(), p->device() ? p->device()->devicePixelRatioF() : 1.0,
                                        colors.brandGreen));
        p->drawText(play.adjusted(8 + 14 + 6, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, seconds);
        y = play.bottom() + 1;
    }
    if (!body.isEmpty() && !(_voice && isVoice(*note))) {
        const int lines = textLines(body, fm, card.width() - 2 * kPadding);
        const QRect text(card.left() + kPadding, y, card.width() - 2 * kPadding, lines * kLine);
        p->setPen(colors.primaryText);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
        y = text.bottom() + 1;
    }
    if (!note->appendRecords.isEmpty()) {
        p->setPen(colors.secondaryText);
        p->drawText(QRect(card.left() + kPadding, y, card.width() - 2 * kPadding, kLine),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("追加记录 %1 条").arg(note->appendRecords.size()));
    }
    p->restore();
}

RecycleListView::RecycleListView(RecycleContentController& controller,
                                 std::unique_ptr<notes::ui::CardMediaBlocks> voiceBodies, QWidget* parent)
    : QListView(parent), _controller(&controller), _voice(std::move(voiceBodies)) {
    setObjectName(QStringLiteral("recycleList"));
    _model = new RecycleListModel(controller, this);
    setModel(_model);
    _delegate = new RecycleRowDelegate(controller, _voice.get(), this);
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setSpacing(0);
}

RecycleListView::~RecycleListView() {
    // The delegate paints the bodies: it goes first.
    setItemDelegate(nullptr);
    delete _delegate;
    _delegate = nullptr;
}

QRect RecycleListView::rowRect(int row) const {
    return visualRect(_model->index(row));
}

void RecycleListView::openMenu(int row, QPoint viewportPos) {
    const ContentBean* shown = _model->noteAt(row);
    if (!shown || !_controller) {
        return;
    }
    // The right click: every operation of the menu groups, a separator between each.
    const ContentBean note = *shown;
    QList<OperateItem> items;
    for (const OperateGroup& group : _controller->menuGroups()) {
        items += group.items;
    }
    QPointer<RecycleContentController> controller = _controller;
    const std::optional<QString> chosen = controls::popUpContextMenu(
        this, viewport()->mapTo(window(), viewportPos), controls::menu_entries::nativeItems(items),
        QStringLiteral("recycleRowMenu"));
    if (chosen && controller) {
        controller->contentOperation(note, *chosen);
    }
}

controls::PopupMenuOverlay* RecycleListView::dropMenu() const {
    return _menu.data();
}

void RecycleListView::openDropMenu(int row) {
    const ContentBean* shown = _model->noteAt(row);
    if (!shown || !_controller) {
        return;
    }
    // The row's menu mark: the shared drop menu of the same groups under the mark.
    const ContentBean note = *shown;
    QPointer<RecycleContentController> controller = _controller;
    _menu = controls::showDropMenu(viewport(), RecycleRowDelegate::menuRect(rowRect(row)),
                                   _controller->menuGroups(),
                                   [controller, note](const QString& value) {
                                       if (controller && !value.isEmpty()) {
                                           controller->contentOperation(note, value);
                                       }
                                   },
                                   nullptr, {});
    if (_menu) {
        _menu->setObjectName(QStringLiteral("recycleDropMenu"));
    }
}

void RecycleListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        openMenu(index.row(), event->pos());
    }
}

void RecycleListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() == Qt::LeftButton && index.isValid() && _controller) {
        const QRect card = visualRect(index);
        if (RecycleRowDelegate::menuRect(card).contains(pos)) {
            openDropMenu(index.row());
            return;
        }
        const ContentBean* note = _model->noteAt(index.row());
        const QRect voice = note ? _delegate->voiceRect(card, *note, font()) : QRect();
        if (note && _voice && voice.contains(pos)) {
            // The body's own controls (play, its AI actions, the text toggle) take the click.
            const ContentBean pressed = *note;
            (void)_voice->press(pressed, notes::ui::MediaPart::voice, pos - voice.topLeft());
            return;
        }
        if (note && !_voice && RecycleRowDelegate::isVoice(*note) &&
            RecycleRowDelegate::playRect(card).contains(pos)) {
            QCoro::Task<> playing = _controller->playVoice(*note, note->file_duration.value_or(0));
            Q_UNUSED(playing);
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

}  // namespace vorlen::settings::ui
