#include "notes/ui/note_card_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "controls/read_only_text.h"
#include "controls/ui/skin_background_painter.h"
#include "editor/government_document_policy.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/government_document_styles.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"

namespace vorlen::notes::ui {
namespace {

using cards::HeaderActionId;

constexpr int kIcon = 16;
constexpr int kMoreWidth = 24;
constexpr int kMoreIcon = 16;
constexpr int kActionGap = 10;
constexpr double kExpandFontPx = 14;

QFont captionFont() {
    return Theme::current().font(Theme::current().fonts.caption);
}

QString noteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

QSizeF expandButtonSize(bool expanded) {
    QFont f = Theme::current().font(int(kExpandFontPx));
    const QFontMetricsF fm(f);
    return {fm.horizontalAdvance(expanded ? QStringLiteral("收起") : QStringLiteral("展开")),
            kExpandFontPx * 1.2 + (expanded ? 0 : 8)};
}

const QString kErrorIcon = QStringLiteral("assets/svg/ic_error.svg");
const QString kCloseIcon = QStringLiteral("assets/svg/ic_closeWindow.svg");

// Draws the picture of `asset` in `colour`, square in the middle of `r`.
void drawIcon(QPainter& p, const QString& asset, const QRect& r, const QColor& colour) {
    const int side = std::min(r.width(), r.height());
    const QPixmap pm = SvgAssets::pixmap(asset, QSize(side, side), p.device()->devicePixelRatioF(), colour);
    p.drawPixmap(r.center() - QPoint(side / 2, side / 2), pm);
}

void drawRing(QPainter& p, const QRect& r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.2));
    p.drawArc(QRectF(r).adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    p.restore();
}

}  // namespace

NoteCardPainter::NoteCardPainter(Deps deps) : _deps(std::move(deps)) {}

int NoteCardPainter::headerWidthForRow(int rowWidth, bool batchMode) {
    const int right = batchMode ? kBatchMarginRight + kCheckbox + kCheckboxGap : kMarginRight;
    return std::max(0, rowWidth - kMarginLeft - right - 2 * kPadX);
}

void NoteCardPainter::layoutHeader(CardLayout& l, const ContentBean& note, bool batchMode) const {
    const int x0 = kMarginLeft + kPadX;
    const int w = headerWidthForRow(l.width, batchMode);
    l.model = cards::buildHeader(note, w, _deps.showType);
    if (_deps.offers) {
        // "分享" waits for its owner while sharing is not built.
        l.model.actions.removeIf([this](const cards::HeaderAction& a) {
            return a.id == cards::HeaderActionId::share && !_deps.offers(QStringLiteral("share"));
        });
    }
    if (!_deps.headerActions) {
        l.model.actions.clear();
    }
    if (l.model.hidden) {
        l.header = QRect(x0, kPadTop, 0, 0);
        return;
    }
    l.header = QRect(x0, kPadTop, w, kHeaderHeight);
    const QFontMetrics fm(captionFont());
    int x = x0;
    if (l.model.toBottomMark) {
        x += 14 + 4;
    }
    if (l.model.pinned) {
        x += 16 + 4;
    }
    l.time = QRect(x, l.header.top(), fm.horizontalAdvance(l.model.timeText), kHeaderHeight);
    x = l.time.right() + 1;
    const qint64 folderId = note.folderId.value_or(0);
    if (folderId >= 1) {
        const QString name = _deps.folderName ? _deps.folderName(folderId) : QString();
        l.folderName = cards::folderChipName(name, w);
    } else if (l.model.folderChip && (!_deps.offers || _deps.offers(QStringLiteral("moveToFolder")))) {
        // "未分类" offers the move into a folder: not drawn while that move waits for its owner.
        l.folderName = QStringLiteral("未分类");
    }
    if (!l.folderName.isEmpty()) {
        const int chipW = 8 + 14 + 2 + fm.horizontalAdvance(l.folderName) + (folderId >= 1 ? 0 : 14);
        l.folderChip = QRect(x, l.header.top(), chipW, kHeaderHeight);
        x = l.folderChip.right() + 1;
    }
    // Quick actions from the right end, the more-menu last.
    int right = l.header.right() + 1;
    if (_deps.headerActions) {
        l.more = QRect(right - kMoreWidth, l.header.top(), kMoreWidth, kHeaderHeight);
        right = l.more.left() - kActionGap;
    }
    QList<CardLayout::Action> placed;
    for (auto it = l.model.actions.crbegin(); it != l.model.actions.crend(); ++it) {
        int aw = 0;
        cards::HeaderAction action = *it;
        if (action.id == HeaderActionId::draftTag) {
            // The draft slot takes room only while the note has a draft.
            if (!_deps.hasDraft || !_deps.hasDraft(note)) {
                continue;
            }
            action.label = QStringLiteral("有草稿");
        }
        if (action.icon.isEmpty()) {
            aw = fm.horizontalAdvance(action.label) + (action.id == HeaderActionId::resend ? 15 + 4 : 12);
        } else {
            aw = kIcon + (action.showLabel ? 4 + fm.horizontalAdvance(action.label) : 0);
        }
        const QRect r(right - aw, l.header.top(), aw, kHeaderHeight);
        placed.prepend({action, r});
        right = r.left() - kActionGap;
    }
    l.actions = placed;
}

std::optional<controls::SkinBackground> NoteCardPainter::skinOf(const ContentBean& note) const {
    if (!_deps.skins || !note.skin || !note.skin->skinId || *note.skin->skinId == 0) {
        return std::nullopt;
    }
    const bool dark = Theme::systemScheme() == ColorScheme::dark;
    controls::SkinBackground b = controls::skin_background::resolve(
        *_deps.skins, QString::number(*note.skin->skinId), note.skin->mode.value_or(1), dark);
    if (!b.scope.hasSkin) {
        return std::nullopt;  // not in the cache: the plain card
    }
    return b;
}

const editor::MirrorStyle* NoteCardPainter::textStyle() const {
    return _deps.governmentDocument ? &editor::governmentDocumentStyles() : nullptr;
}

editor::EmbedSkinColors NoteCardPainter::embedSkin(const CardLayout& l) {
    editor::EmbedSkinColors colors;
    if (l.skin) {
        colors.hasSkin = true;
        colors.color = l.skin->scope.baseColor;
        colors.darkened = l.skin->scope.accentColor;
    }
    return colors;
}

CardLayout NoteCardPainter::layout(const ContentBean& note, int rowWidth, const CardState& state) const {
    CardLayout l;
    l.width = rowWidth;
    l.skin = skinOf(note);
    layoutHeader(l, note, state.batchMode);
    const int x0 = kMarginLeft + kPadX;
    const int cw = headerWidthForRow(rowWidth, state.batchMode);
    const int frameWidth = cw + 2 * kPadX;
    int y = l.model.hidden ? kPadTop : l.header.bottom() + 1 + 2;
    const int bodyTop = y;
    const cards::BodyParts parts = cards::bodyPartsFor(note);
    auto addPart = [&](MediaPart part) {
        const int h = body_rows::drawsPart(part) ? body_rows::height(note, part, cw)
                      : _deps.media              ? _deps.media->height(note, part, cw)
                                                 : 0;
        if (h > 0) {
            l.parts.append({part, QRect(x0, y, cw, h)});
            y += h + kRowGap;
        }
    };
    if (parts.ocrStatus && _deps.ocrTask) {
        const auto status = _deps.ocrTask(note.unique_id.value_or(QString()));
        if (status == cards::OcrTaskStatus::processing || status == cards::OcrTaskStatus::failed) {
            l.ocrStatus = status;
            l.ocrRow = QRect(x0, y, cw, kStatusRowHeight);
            const QFontMetrics fm(captionFont());
            const QString text = status == cards::OcrTaskStatus::processing
                                     ? QStringLiteral("提取图片文字中...")
                                     : QStringLiteral("文字提取失败");
            int x = x0 + 18 + fm.horizontalAdvance(text) + 8;
            if (status == cards::OcrTaskStatus::failed) {
                const int rw = 14 + 4 + fm.horizontalAdvance(QStringLiteral("点击重试"));
                l.ocrRetry = QRect(x, y, rw, kStatusRowHeight);
                x += rw + 8;
            }
            l.ocrCancel = QRect(x, y + 5, 10, 10);
            y += kStatusRowHeight + kRowGap;
        }
    }
    // A voice note's transcript hides while its body's toggle says so.
    const bool textHidden = parts.voice && _deps.media && _deps.media->hidesText(note);
    const bool hasText = parts.text && !textHidden && note.content && !note.content->isEmpty();
    std::optional<ContentList> shownContent = note.content;
    if (parts.location) {
        if (const auto lines = cards::locationLabelLines(note)) {
            ContentItem first;
            first.insert = lines->first;
            first.attributes.bold = true;
            ContentItem br;
            br.insert = QStringLiteral("\n");
            ContentItem last;
            last.insert = lines->second + QStringLiteral("\n");
            shownContent = ContentList{first, br, last};
        }
    }
    if ((hasText || (parts.location && shownContent && !shownContent->isEmpty())) && _deps.documents) {
        l.documentKey = noteKey(note);
        editor::Delta shown = controls::read_only_text::displayDelta(shownContent);
        if (_deps.governmentDocument) {
            shown = editor::GovernmentDocumentPolicy::forReadOnlyDisplay(shown);
        }
        // The shown text is part of the version: a search's marks or a renamed tag keep the time.
        l.documentVersion = qint64(
            qHashMulti(0, note.update_time.value_or(0), editor::CachedNoteDocuments::fingerprint(shown)));
        l.delta = std::make_shared<const editor::Delta>(std::move(shown));
        QTextDocument* doc = _deps.documents->document(l.documentKey, l.documentVersion, *l.delta, cw,
                                                       embedSkin(l), textStyle());
        const double textHeight = doc ? doc->size().height() : 0;
        const bool expandable = !parts.location;
        l.textGeometry = controls::ExpandableTextGeometry::layout(
            cw, textHeight,
            expandable ? std::optional<QSizeF>(expandButtonSize(state.expanded)) : std::nullopt,
            state.expanded, expandable ? controls::ExpandableTextGeometry::kMaxCollapsedHeight : 1e9);
        l.text = QRect(x0, y, cw, int(std::ceil(l.textGeometry.height)));
        y += l.text.height() + kRowGap;
    }
    // The voice body under its transcript.
    if (parts.voice) {
        addPart(MediaPart::voice);
        const TransTexting trans =
            _deps.transcribing && _deps.transcribing(note.unique_id.value_or(QString()))
                ? TransTexting::transTexting
                : note.isTranslationText.value_or(TransTexting::unTransText);
        if (note.isVault.value_or(0) != 1 &&
            (trans == TransTexting::transTexting || trans == TransTexting::transTextFail)) {
            l.transState = trans;
            l.transRow = QRect(x0, y, cw, kStatusRowHeight);
            if (trans == TransTexting::transTextFail) {
                const QFontMetrics fm(captionFont());
                const int x = x0 + 18 + fm.horizontalAdvance(QStringLiteral("转换失败")) + 8;
                l.transRetry =
                    QRect(x, y, fm.horizontalAdvance(QStringLiteral("重新转换")), kStatusRowHeight);
            }
            y += kStatusRowHeight + kRowGap;
        }
    }
    if (parts.extractBox) {
        addPart(MediaPart::extractBox);
    }
    if (parts.pictures) {
        addPart(MediaPart::pictures);
    }
    if (parts.aiSummary) {
        addPart(MediaPart::aiSummary);
    }
    if (parts.video) {
        addPart(MediaPart::video);
    }
    if (parts.fileSummary) {
        l.fileLook = cards::fileSummaryLook(note.fileSummaryStatus);
        if (l.fileLook) {
            const QFontMetrics fm(captionFont());
            l.fileRow = QRect(x0, y, cw, kStatusRowHeight);
            int x = x0 + 18 + fm.horizontalAdvance(l.fileLook->text) + 8;
            if (l.fileLook->retry) {
                const int rw = 14 + 4 +
                               fm.horizontalAdvance(state.fileRetrying ? QStringLiteral("重试中...")
                                                                       : QStringLiteral("点击重试"));
                l.fileRetry = QRect(x, y, rw, kStatusRowHeight);
                x += rw + 8;
            }
            if (l.fileLook->close) {
                l.fileClose = QRect(x, y + 5, 10, 10);
            }
            y += kStatusRowHeight + kRowGap;
        }
    }
    if (parts.file) {
        addPart(MediaPart::file);
    }
    if (parts.location) {
        addPart(MediaPart::locationMap);
    }
    if (y > bodyTop) {
        y -= kRowGap;
    }
    l.body = QRect(kMarginLeft, bodyTop, frameWidth, std::max(0, y - bodyTop));
    layoutRecords(l, note, x0, cw, y, state);
    if (!l.recordsBlock.isEmpty()) {
        y = l.recordsBlock.bottom() + 1;
    }
    l.masked = note.encipherStatus == 1 && _deps.showType != NoteShowType::quoteDialog && !state.revealed;
    if (_deps.themeSymbol && _deps.showType != NoteShowType::detailPage) {
        // Over the body's lower right corner: 3 of space above, 6 to its right; takes no room.
        if (const std::optional<QString> symbol = _deps.themeSymbol(note)) {
            l.themeSymbol = *symbol;
            l.themeIcon = QRect(x0 + cw - 6 - kThemeIcon, std::max(bodyTop + 3, y - kThemeIcon), kThemeIcon,
                                kThemeIcon);
        }
    }
    const int frameBottom = y + kPadBottom;
    l.frame = QRect(kMarginLeft, 0, frameWidth, frameBottom);
    if (state.batchMode) {
        l.checkbox = QRect(l.frame.right() + 1 + kBatchMarginRight, (frameBottom - kCheckbox) / 2, kCheckbox,
                           kCheckbox);
    }
    l.height = frameBottom + kMarginBottom;
    return l;
}

void NoteCardPainter::layoutRecords(CardLayout& l, const ContentBean& note, int x0, int width, int top,
                                    const CardState& state) const {
    const QList<ContentBean> shown = AppendRecordListRules::shownRecords(note);
    if (shown.isEmpty()) {
        return;
    }
    using Rules = AppendRecordCardRules;
    l.recordsExpanded = state.recordsExpanded;
    const int count = AppendRecordListRules::builtCount(int(shown.size()), l.recordsExpanded);
    const QFontMetrics fm(captionFont());
    const int inner = std::max(0, width - 2 * kRecordPadX);
    const int ix = x0 + kRecordPadX;
    int y = top;
    for (int i = 0; i < count; ++i) {
        RecordLayout r;
        r.record = shown[i];
        r.key = noteKey(r.record);
        y += 8;  // the space above each record
        const int boxTop = y;
        y += kRecordPadY;
        r.header = QRect(ix, y, inner, kRecordHeader);
        r.timeText = r.record.getCreateTime();
        r.compact = Rules::compact(inner);
        // The actions from the right end, the state tag left of them while they show.
        int right = r.header.right() + 1;
        const QList<Rules::Action> actions = Rules::actions(r.record);
        for (auto it = actions.crbegin(); it != actions.crend(); ++it) {
            const int aw = kIcon + (r.compact ? 0 : 4 + fm.horizontalAdvance(it->label));
            r.actions.prepend({*it, QRect(right - aw, y, aw, kRecordHeader)});
            right -= aw + 8;
        }
        r.state = Rules::stateOf(r.record);
        if (r.state != Rules::State::none) {
            const QString label =
                r.state == Rules::State::waiting ? QStringLiteral("待同步") : QStringLiteral("上传失败");
            const int sw = fm.horizontalAdvance(label) + (r.state == Rules::State::failed ? 15 + 4 : 12);
            r.stateRect = QRect(r.header.right() + 1 - sw, y, sw, kRecordHeader);
            r.stateRectHovered = QRect(right - sw, y, sw, kRecordHeader);
        }
        y += kRecordHeader + kRecordGap;
        const cards::BodyParts parts = cards::bodyPartsFor(r.record);
        auto addPart = [&](MediaPart part) {
            const int h = body_rows::drawsPart(part) ? body_rows::height(r.record, part, inner)
                          : _deps.media              ? _deps.media->height(r.record, part, inner)
                                                     : 0;
            if (h > 0) {
                r.parts.append({part, QRect(ix, y, inner, h)});
                y += h + kRowGap;
            }
        };
        if (parts.voice) {
            addPart(MediaPart::voice);
        }
        if (parts.text && r.record.content && !r.record.content->isEmpty() && _deps.documents) {
            r.delta = std::make_shared<const editor::Delta>(
                controls::read_only_text::displayDelta(r.record.content));
            r.documentVersion = qint64(qHashMulti(0, r.record.update_time.value_or(0),
                                                  editor::CachedNoteDocuments::fingerprint(*r.delta)));
            QTextDocument* doc = _deps.documents->document(r.key, r.documentVersion, *r.delta, inner);
            const int h = doc ? int(std::ceil(doc->size().height())) : 0;
            r.text = QRect(ix, y, inner, h);
            y += h + kRowGap;
        }
        if (parts.pictures) {
            addPart(MediaPart::pictures);
        }
        if (parts.video) {
            addPart(MediaPart::video);
        }
        if (parts.file) {
            addPart(MediaPart::file);
        }
        y -= kRowGap;
        y = std::max(y, r.header.bottom() + 1) + kRecordPadY;
        r.box = QRect(x0, boxTop, width, y - boxTop);
        l.records.append(std::move(r));
    }
    l.recordsContentHeight = y - top;
    const double line = AppendRecordListRules::lineHeight(1.0);
    const AppendRecordListRules::Geometry g =
        AppendRecordListRules::geometry(l.recordsContentHeight, l.recordsExpanded, line);
    l.recordsBlock = QRect(x0, top, width, g.height);
    if (g.buttonShown) {
        l.recordsButton = QRect(x0, top + g.buttonTop, width, g.buttonHeight);
    }
    if (g.fadeHeight > 0) {
        l.recordsFade = QRect(x0, top + g.fadeTop, width, g.fadeHeight);
    }
}

QTextDocument* NoteCardPainter::document(const RecordLayout& r) const {
    if (!r.delta || !_deps.documents) {
        return nullptr;
    }
    return _deps.documents->document(r.key, r.documentVersion, *r.delta, r.text.width());
}

void NoteCardPainter::paintRecords(QPainter& p, const CardLayout& l, const CardState& s,
                                   const ThemeColors& c) const {
    if (l.recordsBlock.isEmpty()) {
        return;
    }
    using Rules = AppendRecordCardRules;
    p.save();
    p.setClipRect(l.recordsBlock, Qt::IntersectClip);  // the cut of a collapsed list
    // Only the records in view: a long expanded list paints the part the viewport shows.
    const QRectF visible = p.clipBoundingRect();
    const QFont caption = captionFont();
    for (const RecordLayout& r : l.records) {
        if (r.box.top() > visible.bottom()) {
            break;
        }
        if (r.box.bottom() < visible.top()) {
            continue;
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.appendCardBackground);
        p.drawRoundedRect(QRectF(r.box), 6, 6);
        p.restore();
        p.setFont(caption);
        p.setPen(c.appendCardText);
        const QString head = QStringLiteral("追记");
        const int headW = QFontMetrics(caption).horizontalAdvance(head);
        p.drawText(r.header, Qt::AlignVCenter | Qt::AlignLeft, head);
        p.drawText(r.header.adjusted(headW + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, r.timeText);
        const bool hovered = s.hoveredRecord == r.key;
        const QRect stateRect = hovered ? r.stateRectHovered : r.stateRect;
        if (r.state == Rules::State::waiting) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(stateRect, 4, 4);
            p.restore();
            p.setPen(c.secondaryText);
            p.drawText(stateRect, Qt::AlignCenter, QStringLiteral("待同步"));
        } else if (r.state == Rules::State::failed) {
            drawIcon(p, kErrorIcon, QRect(stateRect.left(), stateRect.top() + 1, 15, 15), c.dangerRed);
            p.setPen(c.dangerRed);
            p.drawText(stateRect.adjusted(19, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("上传失败"));
        }
        if (hovered) {
            for (const RecordLayout::Action& a : r.actions) {
                QColor colour = c.closeIcon;
                if (s.hoveredRecordAction == a.action.kind) {
                    colour = a.action.kind == Rules::ActionKind::remove ? c.appendDeleteHover : c.brandGreen;
                }
                drawIcon(p, a.action.icon, QRect(a.rect.left(), a.rect.top() + 1, kIcon, kIcon), colour);
                if (!r.compact) {
                    p.setPen(colour);
                    p.drawText(a.rect.adjusted(kIcon + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                               a.action.label);
                }
            }
        }
        if (!r.text.isEmpty() && _deps.documents) {
            if (QTextDocument* doc = document(r)) {
                _deps.documents->paint(p, doc, r.text.topLeft(),
                                       QRectF(0, 0, r.text.width(), r.text.height()));
            }
        }
        for (const RecordLayout::Part& part : r.parts) {
            paintPart(p, part.rect, r.record, part.part, c);
        }
    }
    if (!l.recordsFade.isEmpty()) {
        QLinearGradient g(l.recordsFade.topLeft(), l.recordsFade.bottomLeft());
        g.setColorAt(0, ThemeColors::withAlpha(c.notePlainBackground, 0.1));
        g.setColorAt(1, ThemeColors::withAlpha(c.notePlainBackground, 0.9));
        p.fillRect(l.recordsFade, g);
    }
    if (!l.recordsButton.isEmpty()) {
        const QString text = l.recordsExpanded ? QStringLiteral("  收起追记") : QStringLiteral("  全部追记");
        const QFont f = Theme::current().font(AppendRecordListRules::kFontSize);
        const int tw = QFontMetrics(f).horizontalAdvance(text);
        const int x = l.recordsButton.center().x() - (10 + tw) / 2;
        const int cy = l.recordsButton.center().y();
        // The arrow: down while collapsed, turned half a turn while expanded.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.closeIcon, 1.4));
        const double dir = l.recordsExpanded ? -1 : 1;
        const QPointF arrow[] = {QPointF(x + 1, cy - 2 * dir), QPointF(x + 5, cy + 2 * dir),
                                 QPointF(x + 9, cy - 2 * dir)};
        p.drawPolyline(arrow, 3);
        p.restore();
        p.setFont(f);
        p.setPen(c.closeIcon);
        p.drawText(QRect(x + 10, l.recordsButton.top(), tw + 2, l.recordsButton.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    p.restore();
}

QTextDocument* NoteCardPainter::document(const CardLayout& l) const {
    if (!l.delta || !_deps.documents) {
        return nullptr;
    }
    return _deps.documents->document(l.documentKey, l.documentVersion, *l.delta, l.text.width(), embedSkin(l),
                                     textStyle());
}

namespace {

bool holdsEmbeds(const std::shared_ptr<const editor::Delta>& delta) {
    if (!delta) {
        return false;
    }
    const QList<editor::DeltaOp>& ops = delta->ops();
    return std::any_of(ops.begin(), ops.end(), [](const editor::DeltaOp& op) { return op.isEmbed(); });
}

}  // namespace

std::optional<CardStillLayers> NoteCardPainter::stillLayers(const CardLayout& l, const CardState& s) const {
    // A skin's picture arrives later and a dragged header fades: those cards are drawn as they are.
    if (l.skin || s.dragged) {
        return std::nullopt;
    }
    CardStillLayers still;
    // Embeds (pictures, tables, chips) and a selection change the text without a new layout.
    still.text = l.text.isEmpty() ||
                 (!holdsEmbeds(l.delta) && !(s.selection && s.selection->first != s.selection->second));
    still.records = std::all_of(l.records.begin(), l.records.end(), [](const RecordLayout& r) {
        return r.parts.isEmpty() && !holdsEmbeds(r.delta);
    });
    return still;
}

void NoteCardPainter::paint(QPainter& p, const CardLayout& l, const ContentBean& note, const CardState& s,
                            const ThemeColors& c) const {
    paintStill(p, l, s, c, {});
    paintMoving(p, l, note, s, c, {});
}

void NoteCardPainter::paintText(QPainter& p, const CardLayout& l, const CardState& s,
                                const ThemeColors& c) const {
    if (l.text.isEmpty()) {
        return;
    }
    if (QTextDocument* doc = document(l)) {
        const QRectF clip = l.textGeometry.textClip;
        if (_deps.documents) {
            _deps.documents->paint(p, doc, l.text.topLeft(), clip);
        }
        if (s.selection && s.selection->first != s.selection->second) {
            paintSelection(p, l, doc, *s.selection, c);
        }
    }
    if (l.textGeometry.buttonShown) {
        p.save();
        p.setFont(Theme::current().font(int(kExpandFontPx)));
        p.setPen(c.brandGreen);
        const QPointF at = QPointF(l.text.topLeft()) + l.textGeometry.buttonOffset;
        p.drawText(QRectF(at.x(), at.y() + (s.expanded ? 0 : 8), l.textGeometry.buttonWidth, 20),
                   Qt::AlignLeft | Qt::AlignTop,
                   s.expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        p.restore();
    }
}

void NoteCardPainter::paintStill(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c,
                                 CardStillLayers still) const {
    // The frame and its shadow: a soft one at rest, a deeper one under the pointer; a ticked card of
    // a batch selection is light green with a green border.
    const bool ticked = s.batchMode && s.batchSelected;
    CardFrameLook look;
    look.hovered = s.hovered;
    look.shadow = c.black;
    look.shadow.setAlphaF(s.hovered ? 0.02 : 0.012);
    look.fill = ticked ? c.batchSelectedCard : c.notePlainBackground;
    if (ticked) {
        look.border = c.brandGreen;
    }
    paintCardFrame(p, l.frame, look);
    if (!ticked && l.skin) {
        // The skin under the card's rounded clip.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(l.frame);
        QPainterPath clip;
        clip.addRoundedRect(frame, 8, 8);
        p.setClipPath(clip, Qt::IntersectClip);
        controls::paintSkinBackground(p, frame, *l.skin, _deps.skinPictures);
        p.restore();
    }
    if (s.batchMode) {
        paintCheckbox(p, l, ticked, c);
    }

    paintHeader(p, l, s, c);
    if (still.text) {
        paintText(p, l, s, c);
    }
    if (still.records) {
        paintRecords(p, l, s, c);
    }
}

void NoteCardPainter::paintMoving(QPainter& p, const CardLayout& l, const ContentBean& note,
                                  const CardState& s, const ThemeColors& c, CardStillLayers still) const {
    if (!still.text) {
        paintText(p, l, s, c);
    }
    for (const CardLayout::Part& part : l.parts) {
        paintPart(p, part.rect, note, part.part, c);
    }
    paintStatusRows(p, l, s, c);
    if (!still.records) {
        paintRecords(p, l, s, c);
    }
    if (l.masked && !l.body.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QColor veil = c.brandGreen;
        veil.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(c.notePlainBackground);
        p.drawRoundedRect(l.body, 8, 8);
        p.setBrush(veil);
        p.drawRoundedRect(l.body, 8, 8);
        // The lock is a picture (the icon font's lock glyph is not shipped), in the brand green:
        // the veil lies over the plain card, not over a blurred body, so white would not show.
        const bool tall = l.body.height() >= 50;
        const int lockSize = tall ? 32 : 20;
        const QPixmap lock =
            SvgAssets::pixmap(QStringLiteral("assets/app_icon/e632.svg"), QSize(lockSize, lockSize),
                              p.device()->devicePixelRatioF(), c.brandGreen);
        const QString hint = QStringLiteral("点击查看加密内容");
        p.setPen(c.brandGreen);
        p.setFont(captionFont());
        const QFontMetrics fm(p.font());
        const QPointF middle = QRectF(l.body).center();
        if (tall) {
            p.drawPixmap(QRectF(middle.x() - lockSize / 2.0, middle.y() - lockSize / 2.0, lockSize, lockSize),
                         lock, QRectF(lock.rect()));
            if (s.hovered) {
                const QRectF line(l.body.left(), middle.y() + 48 - fm.height() / 2.0, l.body.width(),
                                  fm.height());
                p.drawText(line, Qt::AlignCenter, hint);
            }
        } else {
            const qreal textWidth = s.hovered ? 8 + fm.horizontalAdvance(hint) : 0;
            const qreal left = middle.x() - (lockSize + textWidth) / 2.0;
            p.drawPixmap(QRectF(left, middle.y() - lockSize / 2.0, lockSize, lockSize), lock,
                         QRectF(lock.rect()));
            if (s.hovered) {
                p.drawText(QRectF(left + lockSize + 8, l.body.top(), textWidth, l.body.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, hint);
            }
        }
        p.restore();
    }
    if (!l.themeIcon.isEmpty()) {
        const QImage symbol = _deps.symbolImage ? _deps.symbolImage(l.themeSymbol) : QImage();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (symbol.isNull()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(QRectF(l.themeIcon), 4, 4);
        } else {
            p.drawImage(QRectF(l.themeIcon), symbol);
        }
        p.restore();
    }
}

void NoteCardPainter::paintSelection(QPainter& p, const CardLayout& l, QTextDocument* doc,
                                     std::pair<int, int> range, const ThemeColors& c) const {
    const int from = std::min(range.first, range.second);
    const int to = std::max(range.first, range.second);
    p.save();
    p.translate(l.text.topLeft());
    p.setClipRect(l.textGeometry.textClip);
    p.setPen(Qt::NoPen);
    p.setBrush(c.editorSelection);
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            const int a = std::max(from, lineStart);
            const int b = std::min(to, lineEnd);
            if (a >= b) {
                continue;
            }
            const double x1 = line.cursorToX(a - block.position());
            const double x2 = line.cursorToX(b - block.position());
            p.drawRect(QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                              line.height()));
        }
    }
    p.restore();
}

void NoteCardPainter::paintCheckbox(QPainter& p, const CardLayout& l, bool ticked,
                                    const ThemeColors& c) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(l.checkbox).adjusted(0.5, 0.5, -0.5, -0.5);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandGreen);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(QPen(c.onDark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF o = box.topLeft();
        const QPointF tick[] = {o + QPointF(3.5, 8), o + QPointF(6.5, 11), o + QPointF(11.5, 4.5)};
        p.drawPolyline(tick, 3);
    } else {
        p.setPen(QPen(c.iconGrey, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, 4, 4);
    }
    p.restore();
}

void NoteCardPainter::paintHeader(QPainter& p, const CardLayout& l, const CardState& s,
                                  const ThemeColors& c) const {
    if (l.model.hidden) {
        return;
    }
    p.save();
    if (s.dragged) {
        p.setOpacity(0.3);
    }
    p.setFont(captionFont());
    int x = l.header.left();
    const int iconTop = l.header.top() + (kHeaderHeight - kIcon) / 2;
    if (l.model.toBottomMark) {
        drawIcon(p, QStringLiteral("assets/svg/ic_to_bottom.svg"), QRect(x, iconTop, 14, kIcon),
                 c.brandGreen);
        x += 18;
    }
    if (l.model.pinned) {
        drawIcon(p, QStringLiteral("assets/svg/ic_top.svg"), QRect(x, iconTop, 16, kIcon), c.brandGreen);
    }
    p.setPen(c.secondaryText);
    p.drawText(l.time, Qt::AlignVCenter | Qt::AlignLeft, l.model.timeText);
    if (!l.folderChip.isEmpty()) {
        drawIcon(p, QStringLiteral("assets/svg/ic_folder.svg"),
                 QRect(l.folderChip.left() + 8, iconTop + 1, 14, 14), c.iconGrey);
        p.setPen(c.iconGrey);
        p.drawText(l.folderChip.adjusted(8 + 14 + 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   l.folderName);
    }
    const int leftLimit = l.folderChip.isEmpty() ? l.time.right() : l.folderChip.right();
    for (const CardLayout::Action& a : l.actions) {
        if (a.rect.left() <= leftLimit) {
            continue;  // no room left of the row: it scrolls in the full header
        }
        QColor colour = a.action.active ? c.brandGreen : c.secondaryText;
        if (s.hoveredAction == a.action.id && !a.action.dimmed) {
            colour = c.brandGreen;
        }
        if (a.action.dimmed) {
            colour = c.secondaryText;
            colour.setAlphaF(0.3);
        }
        if (a.action.id == HeaderActionId::waiting || a.action.id == HeaderActionId::draftTag) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(a.rect.adjusted(0, 8, 0, -8), 4, 4);
            p.setPen(c.secondaryText);
            p.drawText(a.rect, Qt::AlignCenter, a.action.label);
            continue;
        }
        if (a.action.id == HeaderActionId::resend) {
            drawIcon(p, kErrorIcon, QRect(a.rect.left(), a.rect.top() + 9, 15, 15), c.dangerRed);
            p.setPen(c.dangerRed);
            p.drawText(a.rect.adjusted(19, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, a.action.label);
            continue;
        }
        drawIcon(p, a.action.icon, QRect(a.rect.left(), iconTop, kIcon, kIcon), colour);
        if (a.action.showLabel) {
            p.setPen(colour);
            p.drawText(a.rect.adjusted(kIcon + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, a.action.label);
        }
    }
    // The more button's ellipsis, green while its menu stands.
    if (!l.more.isEmpty()) {
        drawIcon(p, QStringLiteral("assets/svg/ic_more.svg"),
                 QRect(l.more.center() - QPoint(kMoreIcon / 2 - 1, kMoreIcon / 2 - 1),
                       QSize(kMoreIcon, kMoreIcon)),
                 s.menuOpen ? c.brandGreen : c.menuMutedText);
    }
    p.restore();
}

void NoteCardPainter::paintPart(QPainter& p, const QRect& rect, const ContentBean& note, MediaPart part,
                                const ThemeColors& c) const {
    if (_deps.media) {
        // The blocks draw their own parts (and learn which surface shows them).
        _deps.media->paint(p, rect, note, part, c);
    }
    if (body_rows::drawsPart(part)) {
        body_rows::Look look;
        look.linkActions = _deps.linkActions;
        look.ringTurn = _deps.ringTurn ? _deps.ringTurn() : 0;
        if (part == MediaPart::aiSummary && _deps.media) {
            look.summaryPicture = _deps.media->summaryPicture(note);
        }
        body_rows::paint(p, rect, note, part, c, look);
    }
}

void NoteCardPainter::paintStatusRows(QPainter& p, const CardLayout& l, const CardState& s,
                                      const ThemeColors& c) const {
    p.save();
    p.setFont(captionFont());
    if (l.fileLook) {
        const QRect icon(l.fileRow.left(), l.fileRow.top() + 3, 14, 14);
        if (l.fileLook->running) {
            drawRing(p, icon, c.checkedGreen);
            p.setPen(c.checkedGreen);
        } else {
            drawIcon(p, kErrorIcon, icon, c.dangerRed);
            p.setPen(c.dangerRed);
        }
        p.drawText(l.fileRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, l.fileLook->text);
        if (!l.fileRetry.isEmpty()) {
            drawRing(p, QRect(l.fileRetry.left(), l.fileRetry.top() + 3, 14, 14), c.brandGreen);
            p.setPen(c.brandGreen);
            p.drawText(l.fileRetry.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       s.fileRetrying ? QStringLiteral("重试中...") : QStringLiteral("点击重试"));
        }
        if (!l.fileClose.isEmpty()) {
            if (s.fileClosing) {
                drawRing(p, l.fileClose, c.closeIcon);
            } else {
                drawIcon(p, kCloseIcon, l.fileClose, c.closeIcon);
            }
        }
    }
    if (l.ocrStatus) {
        const bool running = *l.ocrStatus == cards::OcrTaskStatus::processing;
        const QRect icon(l.ocrRow.left(), l.ocrRow.top() + 3, 14, 14);
        running ? drawRing(p, icon, c.brandGreen) : drawIcon(p, kErrorIcon, icon, c.dangerRed);
        p.setPen(running ? c.brandGreen : c.dangerRed);
        p.drawText(l.ocrRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   running ? QStringLiteral("提取图片文字中...") : QStringLiteral("文字提取失败"));
        if (!l.ocrRetry.isEmpty()) {
            drawRing(p, QRect(l.ocrRetry.left(), l.ocrRetry.top() + 3, 14, 14), c.brandGreen);
            p.setPen(c.brandGreen);
            p.drawText(l.ocrRetry.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("点击重试"));
        }
        drawIcon(p, kCloseIcon, l.ocrCancel, c.closeIcon);
    }
    if (l.transState) {
        const bool running = *l.transState == TransTexting::transTexting;
        const QRect icon(l.transRow.left(), l.transRow.top() + 3, 14, 14);
        running ? drawRing(p, icon, c.brandGreen) : drawIcon(p, kErrorIcon, icon, c.dangerRed);
        p.setPen(running ? c.brandGreen : c.dangerRed);
        p.drawText(l.transRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   running ? QStringLiteral("转换中") : QStringLiteral("转换失败"));
        if (!l.transRetry.isEmpty()) {
            p.setPen(c.brandGreen);
            p.drawText(l.transRetry, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("重新转换"));
        }
    }
    p.restore();
}

CardHit NoteCardPainter::hitTest(const CardLayout& l, QPoint pos, const CardState* state) const {
    CardHit hit;
    if (!l.frame.contains(pos)) {
        return hit;
    }
    if (!l.recordsBlock.isEmpty() && l.recordsBlock.contains(pos)) {
        if (l.recordsButton.contains(pos)) {
            hit.kind = CardHitKind::recordExpand;
            return hit;
        }
        hit.kind = CardHitKind::body;  // between the records: the note's own body
        for (int i = 0; i < l.records.size(); ++i) {
            const RecordLayout& r = l.records[i];
            if (!r.box.contains(pos)) {
                continue;
            }
            hit.record = i;
            hit.kind = CardHitKind::record;
            const bool hovered = state && state->hoveredRecord == r.key;
            if (hovered) {
                for (const RecordLayout::Action& a : r.actions) {
                    if (a.rect.contains(pos)) {
                        hit.kind = CardHitKind::recordAction;
                        hit.recordAction = a.action.kind;
                        return hit;
                    }
                }
            }
            const QRect stateRect = hovered ? r.stateRectHovered : r.stateRect;
            if (r.state == AppendRecordCardRules::State::failed && stateRect.contains(pos)) {
                hit.kind = CardHitKind::recordRetry;
                return hit;
            }
            for (const RecordLayout::Part& part : r.parts) {
                if (part.rect.contains(pos)) {
                    hit.kind = CardHitKind::recordMedia;
                    hit.part = part.part;
                    hit.local = pos - part.rect.topLeft();
                    return hit;
                }
            }
            if (r.text.contains(pos)) {
                hit.local = pos - r.text.topLeft();
            }
            return hit;
        }
        return hit;
    }
    if (!l.themeIcon.isEmpty() && l.themeIcon.contains(pos)) {
        hit.kind = CardHitKind::themeIcon;
        return hit;
    }
    if (l.masked && l.body.contains(pos)) {
        hit.kind = CardHitKind::mask;
        return hit;
    }
    if (!l.model.hidden && l.header.contains(pos)) {
        if (l.more.contains(pos)) {
            hit.kind = CardHitKind::more;
            return hit;
        }
        for (const CardLayout::Action& a : l.actions) {
            if (a.rect.contains(pos)) {
                hit.kind = CardHitKind::action;
                hit.action = a.action.id;
                return hit;
            }
        }
        hit.kind = l.folderChip.contains(pos) ? CardHitKind::folderChip : CardHitKind::header;
        return hit;
    }
    auto in = [&](const QRect& r) { return !r.isEmpty() && r.contains(pos); };
    if (in(l.fileRetry)) {
        hit.kind = CardHitKind::fileRetry;
    } else if (in(l.fileClose.adjusted(-4, -4, 4, 4))) {
        hit.kind = CardHitKind::fileClose;
    } else if (in(l.ocrRetry)) {
        hit.kind = CardHitKind::ocrRetry;
    } else if (in(l.ocrCancel.adjusted(-4, -4, 4, 4))) {
        hit.kind = CardHitKind::ocrCancel;
    } else if (in(l.transRetry)) {
        hit.kind = CardHitKind::transRetry;
    } else if (in(l.text)) {
        const QPoint local = pos - l.text.topLeft();
        const auto h = l.textGeometry.hitTest(local);
        hit.kind = h == controls::ExpandableTextGeometry::Hit::button ? CardHitKind::expandButton
                   : h == controls::ExpandableTextGeometry::Hit::text ? CardHitKind::text
                                                                      : CardHitKind::body;
        hit.local = local;
    } else {
        for (const CardLayout::Part& part : l.parts) {
            if (part.rect.contains(pos)) {
                hit.kind = CardHitKind::media;
                hit.part = part.part;
                hit.local = pos - part.rect.topLeft();
                return hit;
            }
        }
        hit.kind = CardHitKind::body;
    }
    return hit;
}

}  // namespace vorlen::notes::ui
