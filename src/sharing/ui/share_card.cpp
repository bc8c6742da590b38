#include "sharing/ui/share_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controls/ui/build_text.h"
#include "controls/ui/dialog_parts.h"
#include "controls/ui/image_widget.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::sharing {

namespace {

constexpr int kOuterInset = 16;
constexpr int kInnerPadding = 16;

/// The template's gradient, made safe: none gives two light greys, one is doubled.
QList<QColor> safeGradient(QList<QColor> colors) {
    if (colors.isEmpty()) {
        return {QColor(0xF9, 0xF9, 0xF9), QColor(0xF9, 0xF9, 0xF9)};
    }
    if (colors.size() == 1) {
        colors.append(colors.first());
    }
    return colors;
}

/// The body kinds that show the note's text.
bool showsText(const QString& type) {
    static const QStringList kinds{"text", "textAndImage", "longNote", "textAndVideo"};
    return kinds.contains(type);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

ShareCard::ShareCard(SharePageState& state, std::function<QString()> userName, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _userName(std::move(userName)),
      _documents(std::make_unique<editor::CachedNoteDocuments>(4)) {
    setObjectName(QStringLiteral("shareCard"));
    setFixedWidth(kWidth);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(kOuterInset + kInnerPadding, kOuterInset + kInnerPadding,
                                kOuterInset + kInnerPadding, kOuterInset + kInnerPadding);
    _column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    _avatar = new controls::CircleImage(QImage(), 36, 1, QColor(0xEE, 0xEE, 0xEE), this);
    _avatar->setFixedSize(36, 36);
    header->addWidget(_avatar);
    auto* who = new QVBoxLayout();
    who->setSpacing(2);
    _name = plainLabel(QString(), this);
    _name->setObjectName(QStringLiteral("shareCardName"));
    QFont bold = _name->font();
    bold.setBold(true);
    _name->setFont(bold);
    who->addWidget(_name);
    _time = plainLabel(QString(), this);
    _time->setObjectName(QStringLiteral("shareCardTime"));
    who->addWidget(_time);
    header->addLayout(who, 1);
    _column->addLayout(header);

    _body = new controls::BuildText(*_documents, _selection, nullptr, this);
    _body->setExpandable(false);
    _column->addWidget(_body);

    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    _divider->setAutoFillBackground(true);
    _column->addWidget(_divider);

    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("shareCardFooter"));
    auto* footerRow = new QHBoxLayout(_footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    auto* brand = new QVBoxLayout();
    auto* logos = new QHBoxLayout();
    logos->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_share_vorlen_icon.svg"), 24, _footer));
    logos->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_share_vorlen_name.svg"), 48, _footer));
    logos->addStretch();
    brand->addLayout(logos);
    auto* slogan = plainLabel(QStringLiteral("随手记  常回看"), _footer);
    slogan->setObjectName(QStringLiteral("shareCardSlogan"));
    brand->addWidget(slogan);
    footerRow->addLayout(brand, 1);
    footerRow->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/image/ic_share_vorlen_code.png"), 48, _footer));
    _column->addWidget(_footer);
    _texts = {_name, _time, slogan};

    const ContentBean& note = _state.itemData();
    if (showsText(note.type.value_or(QString()))) {
        _body->setContent(note.content,
                          controls::BuildText::Note{note.unique_id.value_or(QString()),
                                                    note.id.value_or(QString()), note.update_time});
    } else {
        _body->setContent(std::nullopt, {});
    }
    rebuild();
}

ShareCard::~ShareCard() {
    // The text gives its document back to the cache: it goes first.
    delete _body;
}

void ShareCard::rebuild() {
    const ShareTemplateStyle& style = _state.curOption().style;
    const bool hidden = _state.hideHeader();
    _avatar->setVisible(!hidden);
    _name->setVisible(!hidden);
    _name->setText(_userName ? _userName() : QString());
    _time->setText(_state.itemData().getCreateTime());
    setTextColour(_name, style.textColor);
    QColor faint = style.textColor;
    faint.setAlphaF(faint.alphaF() * 0.5);
    setTextColour(_time, faint);
    for (QLabel* l : _texts.mid(2)) {
        setTextColour(l, faint);
    }
    QPalette dividerPalette = _divider->palette();
    dividerPalette.setColor(QPalette::Window, style.dividerColor);
    _divider->setPalette(dividerPalette);
    _divider->setVisible(_state.footerAllowed());
    _footer->setVisible(_state.footerAllowed());
    editor::EmbedSkinColors skin;
    _body->setSkin(skin);
    QPalette bodyPalette = _body->palette();
    bodyPalette.setColor(QPalette::WindowText, style.textColor);
    bodyPalette.setColor(QPalette::Text, style.textColor);
    _body->setPalette(bodyPalette);
    const int height =
        _column->hasHeightForWidth() ? _column->heightForWidth(kWidth) : _column->sizeHint().height();
    resize(kWidth, std::max(height, _column->minimumSize().height()));
    update();
}

void ShareCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ShareTemplateStyle& style = _state.curOption().style;
    const QList<QColor> colours = safeGradient(style.gradientColors);
    QLinearGradient ground(rect().topLeft(), rect().bottomRight());
    for (int i = 0; i < colours.size(); ++i) {
        ground.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1), colours.at(i));
    }
    p.fillRect(rect(), ground);
    if (!_state.curOption().isSkin()) {
        const QRectF inner = QRectF(rect()).adjusted(kOuterInset, kOuterInset, -kOuterInset, -kOuterInset);
        QPainterPath path;
        path.addRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, style.cardColor);
        p.setPen(QPen(style.cardBorderColor, 1));
        p.drawPath(path);
    }
}

}  // namespace vorlen::sharing
