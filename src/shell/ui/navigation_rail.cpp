/*
 * Draws the rail's entries and icons and reports taps through callbacks; the rail does not change
 * pages itself. A tap on an entry, the recycle bin or settings calls _onAction, and the highlight
 * moves only when setSelectedIndex() is called. Each entry keeps its animation progress in _t,
 * from which its size hint follows. The avatar is loaded by a coroutine whose results are matched
 * to a request counter, and the failure flag it sets decides whether a header tap loads again. The
 * stored settings-tip flag controls the red dot that paintEvent() draws.
 */
#include "shell/ui/navigation_rail.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/ui/image_widget.h"
#include "controls/ui/notice_controls.h"
#include "controls/ui/tooltips.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "shell/ui/shell_icons.h"

namespace vorlen {

namespace {

// Share of the 130 px base width hinted at rest and when selected: int(130 * 0.82) = 106 and
// int(130 * 0.95) = 123, with 115 halfway through the animation.
constexpr double kWidthFrom = 0.82;
constexpr double kWidthTo = 0.95;

bool isVector(const QString& path) {
    return path.toLower().endsWith(QLatin1String(".svg"));
}

/// A tappable picture whose tap is the only thing it takes (so a drag still moves the window).
class TapLabel final : public QLabel {
public:
    explicit TapLabel(std::function<void()> onTap, QWidget* parent)
        : QLabel(parent), _onTap(std::move(onTap)) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

RailMenuEntry::RailMenuEntry(MenuMeta meta, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _meta(std::move(meta)), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("railEntry_") + _meta.route);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(50);
    setAttribute(Qt::WA_Hover);
    _anim.setDuration(200);
    _anim.setStartValue(0.0);
    _anim.setEndValue(1.0);
    // updateGeometry() makes the layout read sizeHint() again; update() alone would repaint at the
    // old size.
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toDouble();
        updateGeometry();
        update();
    });
}

QSize RailMenuEntry::sizeHint() const {
    const double factor = kWidthFrom + (kWidthTo - kWidthFrom) * _t;
    return {static_cast<int>(130 * factor), 50};
}

std::optional<QColor> RailMenuEntry::iconTint() const {
    if (!isVector(currentIcon())) {
        return std::nullopt;
    }
    const ThemeColors& c = Theme::current().colors;
    return _selected ? c.brandGreen : ThemeColors::withAlpha(c.secondaryText, 0.7);
}

void RailMenuEntry::setSelected(bool selected, bool animate) {
    // While an animation runs, the call goes on even for the same state, so that animate = false
    // can cut it short.
    if (_selected == selected && _anim.state() != QAbstractAnimation::Running) {
        return;
    }
    _selected = selected;
    // A change while the animation runs reverses or continues it from where it is.
    _anim.stop();
    // Example: deselected at _t = 0.4, the entry runs from 0.4 down to 0 over the full 200 ms. In
    // the other branch the stop above keeps a later tick from overwriting the value set there.
    if (animate) {
        _anim.setStartValue(_t);
        _anim.setEndValue(selected ? 1.0 : 0.0);
        _anim.start();
    } else {
        _t = selected ? 1.0 : 0.0;
    }
    update();
}

void RailMenuEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QString icon = currentIcon();
    const QSize iconSize = isVector(icon) ? QSize(24, 24) : QSize(20, 20);
    // The icon is centred on this 36 x 30 box, not on the widget: with the box top at 2 the centre
    // is y = 17, so a 24 px icon starts at 5 and a 20 px one at 7. The title starts at 2 + 30 + 4
    // = 36.
    const QRectF box(QPointF((width() - 36) / 2.0, 2), QSizeF(36, 30));
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.brandGreen, 0.1));
        p.drawRoundedRect(box, 6, 6);
    } else if (_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.controlHover, 0.6));
        p.drawRoundedRect(box, 6, 6);
    }
    const QPixmap pm = shellIcon(icon, iconSize, iconTint());
    p.drawPixmap(
        QPointF(box.center().x() - iconSize.width() / 2.0, box.center().y() - iconSize.height() / 2.0), pm);
    p.setFont(Theme::current().font(11));
    p.setPen(_selected ? c.brandGreen : c.secondaryText);
    p.drawText(QRectF(0, box.bottom() + 4, width(), 16), Qt::AlignHCenter | Qt::AlignTop, _meta.title);
}

void RailMenuEntry::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void RailMenuEntry::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void RailMenuEntry::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) {
        _onTap();
    }
}

// _avatarSource is built from the member because the parameter has been moved from by then, which
// relies on _deps being declared first. onAction must not be empty: it is called unchecked.
NavigationRail::NavigationRail(NavigationRailDeps deps, std::function<void(ActionType)> onAction,
                               QList<MenuMeta> entries, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _onAction(std::move(onAction)), _avatarSource(_deps.avatar) {
    setObjectName(QStringLiteral("navigationRail"));
    setFixedWidth(kWidth);
    _setTip = !_deps.store || _deps.store->get(kSetTipKey, true).toBool(true);
    auto* column = new QVBoxLayout(this);
    // The 1 px right margin keeps column x = 63 free for the divider that paintEvent() draws.
    column->setContentsMargins(0, 28, 1, 16);
    column->setSpacing(6);

    auto* header = new TapLabel(
        [this] {
            // The failure picture retries with a freshly signed address; the pop-up opens either way
            // (a user without an avatar must still reach it).
            if (_avatarFailed) {
                reloadAvatar(true);
            }
            if (_deps.openUserPopup) {
                _deps.openUserPopup(_avatarUrl, _header);
            }
        },
        this);
    header->setObjectName(QStringLiteral("railAvatarHeader"));
    header->setFixedSize(kWidth - 1, 48);
    _header = header;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    _avatar = new controls::CircleImage(QImage(), 40, 3, Theme::current().colors.surface, header);
    headerLayout->addWidget(_avatar, 0, Qt::AlignCenter);
    column->addWidget(header, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    for (int i = 0; i < entries.size(); ++i) {
        // The position is the action: entry 0 sends ActionType 0, so the list must follow the
        // values of the enum.
        const auto action = static_cast<ActionType>(i);
        auto* entry = new RailMenuEntry(
            entries[i], [this, action] { _onAction(action); }, this);
        _entries << entry;
        column->addWidget(entry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);

    _openApi = bottomIcon(QStringLiteral("assets/image/open_api.png"), QSize(24, 24),
                          QStringLiteral("open api"), [this] {
                              if (_deps.openUrl) {
                                  _deps.openUrl(QUrl(kProductSite + QStringLiteral("/desktop/openai")));
                              }
                          });
    _recycle = bottomIcon(QStringLiteral("assets/svg/ic_recycle.svg"), QSize(20, 20),
                          QStringLiteral("归档/回收站"), [this] { _onAction(ActionType::recycle); });
    _settings = bottomIcon(QStringLiteral("assets/svg/ic_setting.svg"), QSize(20, 20), QStringLiteral("设置"),
                           [this] {
                               // The dot goes away only through this tap. The flag is stored for
                               // rails built later, and _setTip is cleared for this one, which
                               // also works without a store.
                               _onAction(ActionType::settings);
                               if (_deps.store) {
                                   _deps.store->put(kSetTipKey, false);
                               }
                               _setTip = false;
                               update();
                           });
    for (QWidget* icon : {_openApi, _recycle, _settings}) {
        column->addWidget(icon, 0, Qt::AlignHCenter);
    }

    onEvent(bus::updataUserInfo, this, [this] { reloadAvatar(); });
    onEvent(bus::systemConfigUp, this, [this] { update(); });
    onEvent(bus::showUserPortrait, this, [this] {
        if (_deps.showQuestionnaire) {
            _deps.showQuestionnaire(window());
        }
    });
    setSelectedIndex(std::nullopt);
    reloadAvatar();
}

QWidget* NavigationRail::bottomIcon(const QString& asset, QSize size, const QString& tip,
                                    std::function<void()> onTap) {
    const QColor tint = ThemeColors::withAlpha(Theme::current().colors.secondaryText, 0.8);
    auto* picture = plainLabel();
    picture->setPixmap(shellIcon(asset, size, isVector(asset) ? std::optional<QColor>(tint) : std::nullopt));
    picture->setFixedSize(size);
    auto* feedback = new controls::FeedbackWidget(picture, 0.9, 150, std::move(onTap), this);
    feedback->setObjectName(QStringLiteral("railIcon_") + tip);
    controls::selfTooltip(feedback, tip, controls::ExtendedTooltipPosition::right);
    feedback->setCursor(Qt::PointingHandCursor);
    // Leaves 6 px around the picture on each side (20 becomes 32); paintEvent() takes the same 6
    // px off again to find the settings picture.
    feedback->setFixedSize(size + QSize(12, 12));
    return feedback;
}

void NavigationRail::setSelectedIndex(std::optional<int> index) {
    // Read before _selected is overwritten. With no entry selected before, the new one snaps into
    // place; from entry 0 to 1 both animate. The test is whether an index is set, so index 0
    // counts as a selection.
    const bool first = _entries.isEmpty() ? false : !_entries[0]->isSelected() && !_selected;
    _selected = index;
    // A missing index stands for the first entry's animation; no entry is highlighted then.
    for (int i = 0; i < _entries.size(); ++i) {
        _entries[i]->setSelected(index && *index == i, !first);
    }
}

void NavigationRail::reloadAvatar(bool resign) {
    // If reloads 1 and 2 overlap and 1 ends last, 1 no longer equals the counter at 2 and its
    // picture is discarded.
    const quint64 generation = ++_avatarGeneration;
    QPointer<NavigationRail> self(this);
    // The lambda captures nothing: its closure is a temporary that dies at the end of this
    // statement, while parameters are kept in the coroutine frame and live across co_await.
    [](QPointer<NavigationRail> self, UserAvatar* source, bool resign, quint64 generation) -> QCoro::Task<> {
        const UserAvatar::Loaded loaded = co_await source->load(resign);
        // A result for a rail that is gone, or for an older request, is dropped.
        if (!self || self->_avatarGeneration != generation) {
            co_return;
        }
        self->_avatarUrl = loaded.url;
        self->_avatarCacheKey = loaded.cacheKey;
        // A user without an avatar gets the neutral default; a picture that fails to load shows
        // the failure picture, which signs the address again when tapped.
        const bool none = loaded.objectKey.isEmpty();
        self->_avatarFailed = !none && loaded.image.isNull();
        self->_avatar->setImage(
            none ? shellIcon(QStringLiteral("assets/ic_avatar.svg"), QSize(40, 40)).toImage()
            : loaded.image.isNull()
                ? shellIcon(QStringLiteral("assets/ic_imageFail.png"), QSize(40, 40)).toImage()
                : loaded.image);
        // Sent last, so listeners read the new address and failure flag; it also follows a load
        // that gave no picture, but not a dropped one.
        Q_EMIT self->avatarLoaded();
    }(self, &_avatarSource, resign, generation);
}

void NavigationRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeColors& c = Theme::current().colors;
    p.fillRect(rect(), c.fieldBackground);
    p.setPen(c.divider);
    p.drawLine(width() - 1, 0, width() - 1, height());
    if (_setTip && _settings) {
        // The red dot over the settings icon's top-right corner, not clipped by it.
        const QRect icon = _settings->geometry().adjusted(6, 6, -6, -6);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.dangerRed);
        // QRect::right() is one less than the true edge, hence + 1; + 5 - 5 cancels. With the icon
        // widget at (x, y) and 32 px wide, the dot spans x + 26 to x + 31 and y + 8 to y + 13.
        p.drawEllipse(QRectF(icon.right() + 1 + 5 - 5, icon.top() + 2, 5, 5));
    }
}

}  // namespace vorlen
