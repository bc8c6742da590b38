/*
 * Builds the settings area as a stack of routes: SettingPage registers a factory for each sub-page
 * it knows and starts the navigator on the list of settings. In SettingListView a press on a row
 * ends any name edit and then runs the row's action, which often queues a push of a route by its
 * name. State such as the nickname, avatar and automatic summary lives in the controller; the
 * widgets send it changes and redraw from its signals. Optional parts depend on functions in the
 * deps, tested both where a row is added and where its route is registered.
 */
#include "settings/ui/setting_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/check_controls.h"
#include "controls/ui/drag_to_move_area.h"
#include "controls/ui/route_navigator.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "settings/setting_page_controller.h"
#include "settings/ui/feat_page.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/tell_us_page.h"
#include "settings/ui/update_log_page.h"
#include "settings/ui/voice_thesaurus_page.h"
#include "settings/voice_thesaurus_logic.h"

namespace vorlen::settings::ui {

namespace {

// The wait between the list being shown and the glow's start. With the glow's own 2000 ms, the
// highlight is over about 2300 ms after the show.
constexpr int kHighlightDelayMs = 300;
constexpr int kGlowMs = 2000;

/// The back of a sub-page: one route of the settings navigator, after the press is handled.
std::function<void()> popLater(controls::RouteNavigator& navigator) {
    // The pop is put off to the next turn of the event loop, as it may remove the very page whose
    // button is still handling its click. The guarded pointer covers a navigator that is gone
    // before the back function is called or before the timer fires.
    QPointer<controls::RouteNavigator> nav(&navigator);
    return [nav] {
        if (nav) {
            QTimer::singleShot(0, nav, [nav] {
                if (nav) {
                    nav->pop();
                }
            });
        }
    };
}

/// The upgrade badge before the version (20 x 20): drawn while a newer version is announced,
/// and then its tap runs the version check (the row's tap does so too).
class VersionUpgrade final : public QWidget {
public:
    static constexpr int kSide = 20;

    VersionUpgrade(std::function<bool()> announced, std::function<void()> check, QWidget* parent)
        : QWidget(parent), _announced(std::move(announced)), _check(std::move(check)) {
        setObjectName(QStringLiteral("settingVersionBadge"));
        setFixedSize(kSide, kSide);
    }

    // Asked afresh on painting and on a click instead of being stored, so both follow the current
    // answer. Without the function the badge stays blank.
    [[nodiscard]] bool shown() const { return _announced && _announced(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = Theme::current().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandGreen);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        // An arrow pointing up: a newer version waits.
        p.setPen(QPen(c.onDark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // In the 20 x 20 badge the middle is (10, 10): the shaft runs from (10, 15) up to (10, 5),
        // and the two wings meet its tip from (6, 9) and (14, 9).
        const QPointF mid(width() / 2.0, height() / 2.0);
        p.drawLine(QPointF(mid.x(), mid.y() + 5), QPointF(mid.x(), mid.y() - 5));
        p.drawLine(QPointF(mid.x() - 4, mid.y() - 1), QPointF(mid.x(), mid.y() - 5));
        p.drawLine(QPointF(mid.x() + 4, mid.y() - 1), QPointF(mid.x(), mid.y() - 5));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A drawn badge takes the click itself, so the row below doesn't start the same check a
        // second time. A blank one lets the event pass to its parents, and the row's action runs
        // the check instead.
        if (event->button() == Qt::LeftButton && shown() && _check) {
            _check();
            event->accept();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<bool()> _announced;
    std::function<void()> _check;
};

}  // namespace

// Lays out the title bar and the scrolling sections, then ties them to the controller. The
// controller must be set in the deps, since it is used here without a test.
SettingListView::SettingListView(SettingPageViewDeps& deps, controls::RouteNavigator& navigator,
                                 QWidget* parent)
    : QWidget(parent), _deps(deps), _navigator(navigator) {
    setObjectName(QStringLiteral("settingList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    // The page's title bar: a drag on it moves the window.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("settingHeader"));
    auto* heading = new QHBoxLayout(header);
    heading->setContentsMargins(0, 0, 0, 0);
    QLabel* icon = plainLabel(header);
    icon->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_setting.svg"), QSize(22, 22), devicePixelRatioF()));
    heading->addWidget(icon);
    QLabel* title = plainLabel(QStringLiteral("设置"), header);
    QFont f = title->font();
    f.setPixelSize(18);
    f.setBold(true);
    title->setFont(f);
    heading->addWidget(title);
    heading->addStretch(1);
    column->addWidget(new controls::DragToMoveArea(header, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    _sections = new QWidget(inner);
    innerColumn->addWidget(_sections);
    // Has to run before the connections below: it creates the avatar, the switch, the name widgets
    // and the summary row that they use.
    buildSections();
    // The button is a sibling of _sections, not a child, so hiding the sections on sign-out leaves
    // it in place.
    _signOut = new QPushButton(QStringLiteral("退出登录"), inner);
    _signOut->setObjectName(QStringLiteral("settingSignOut"));
    _signOut->setCursor(Qt::PointingHandCursor);
    innerColumn->addWidget(_signOut, 0, Qt::AlignHCenter);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    SettingPageController* c = _deps.controller;
    connect(_signOut, &QPushButton::clicked, this, [c] { c->signOut(); });
    // Hides or shows all sections at once through their common parent, so signing in again needs
    // no rebuild.
    connect(c, &SettingPageController::isSignedOutChanged, this,
            [this, c] { _sections->setVisible(!c->isSignedOut()); });
    connect(c, &SettingPageController::nicknameChanged, this, &SettingListView::refreshName);
    connect(c, &SettingPageController::isEditingNameChanged, this, &SettingListView::refreshName);
    connect(c, &SettingPageController::avatarChanged, this,
            [this, c] { _avatar->setAvatarText(c->avatar()); });
    connect(c, &SettingPageController::autoSummaryChanged, this,
            [this, c] { _switch->setValue(c->autoSummary()); });
    // The signals report later changes, so the avatar and the name are filled in once by hand. The
    // switch got its first value when it was built.
    _avatar->setAvatarText(c->avatar());
    refreshName();

    // Over 2000 ms the strength climbs to 1 by 300 ms (0.15), holds until 1700 ms (0.85) and falls
    // back to 0 at the end. The last value must be 0, or the row would stay lit.
    _glow.setDuration(kGlowMs);
    _glow.setStartValue(0.0);
    _glow.setKeyValueAt(0.15, 1.0);
    _glow.setKeyValueAt(0.85, 1.0);
    _glow.setEndValue(0.0);
    connect(&_glow, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _autoSummaryRow->setGlow(v.toDouble()); });
}

// Makes a row whose press first ends a name edit and then runs the given action, if there is one.
// Rows with an empty action thus still close the name field when pressed.
SettingRow* SettingListView::addRow(QWidget* section, const QString& icon, const QString& label,
                                    std::function<void()> action) {
    SettingPageController* c = _deps.controller;
    // Read before the action is moved into the lambda below; afterwards the parameter can't be
    // relied on to tell whether there was one.
    const bool acts = static_cast<bool>(action);
    auto* row = new SettingRow(
        icon, label,
        [c, action = std::move(action)] {
            c->setEditingName(false);
            if (action) {
                action();
            }
        },
        section);
    // The label is part of the object name, and row() finds a row by it. Changing a label's text
    // therefore changes the key a caller has to pass, and two rows with the same label couldn't be
    // told apart.
    row->setObjectName(QStringLiteral("settingRow:") + label);
    // A row without an action of its own (its trailing control takes the press) points no hand.
    row->setCursor(acts ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The cast isn't checked at run time: section has to be a SettingSection, though the parameter
    // accepts a plain widget.
    static_cast<SettingSection*>(section)->addRow(row);
    return row;
}

// Fills _sections from top to bottom. It sets a new layout on that widget and stores pointers to
// the controls, so it is meant to run once, from the constructor.
void SettingListView::buildSections() {
    SettingPageController* c = _deps.controller;
    auto* column = new QVBoxLayout(_sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* account = new SettingSection(QStringLiteral("账号设置"), _sections);
    SettingRow* avatarRow =
        addRow(account, QStringLiteral("assets/ic_avatar.svg"), QStringLiteral("头像"), {});
    avatarRow->setCursor(Qt::ArrowCursor);
    // Works on a copy, so the callback set here doesn't end up in the deps that the page shares
    // with its other routes.
    UserAvatarDeps avatar = _deps.avatar;
    avatar.changed = [c](const QString& path, bool updataAvatar) { c->setUserInfo(path, updataAvatar); };
    _avatar = new UserAvatarWidget(std::move(avatar));
    avatarRow->setTrailing(_avatar);
    SettingRow* nameRow = addRow(account, QStringLiteral("assets/ic_name.svg"), QStringLiteral("昵称"), {});
    // Page 0 shows the name with its edit button, page 1 the field with its submit button.
    // refreshName switches by these numbers, so the order of the two addWidget calls below
    // matters.
    _nameStack = new QStackedWidget();
    auto* shown = new QWidget(_nameStack);
    auto* shownRow = new QHBoxLayout(shown);
    shownRow->setContentsMargins(0, 0, 0, 0);
    _name = plainLabel(shown);
    _name->setObjectName(QStringLiteral("settingName"));
    shownRow->addWidget(_name);
    _nameEdit = new QPushButton(shown);
    _nameEdit->setObjectName(QStringLiteral("settingNameEdit"));
    _nameEdit->setFlat(true);
    _nameEdit->setCursor(Qt::PointingHandCursor);
    _nameEdit->setIcon(QIcon(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_editBox.svg"), QSize(16, 16), devicePixelRatioF())));
    shownRow->addWidget(_nameEdit);
    auto* editing = new QWidget(_nameStack);
    auto* editingRow = new QHBoxLayout(editing);
    editingRow->setContentsMargins(0, 0, 0, 0);
    _nameField = new QLineEdit(editing);
    _nameField->setObjectName(QStringLiteral("settingNameField"));
    editingRow->addWidget(_nameField);
    _nameSubmit = new QPushButton(QStringLiteral("提交"), editing);
    _nameSubmit->setObjectName(QStringLiteral("settingNameSubmit"));
    editingRow->addWidget(_nameSubmit);
    _nameStack->addWidget(shown);
    _nameStack->addWidget(editing);
    nameRow->setTrailing(_nameStack);
    // The button just tells the controller; the stack turns when isEditingNameChanged comes back
    // to refreshName. That keeps the view in step when something else ends the edit, such as a
    // press on another row.
    connect(_nameEdit, &QPushButton::clicked, this, [c] { c->setEditingName(true); });
    // The controller holds a running copy of the typed text, so submitting needs no argument. Both
    // the button and the Enter key take that path.
    connect(_nameField, &QLineEdit::textChanged, this, [c](const QString& text) { c->setEditorText(text); });
    connect(_nameSubmit, &QPushButton::clicked, this, [c] { c->setUserInfo(); });
    connect(_nameField, &QLineEdit::returnPressed, this, [c] { c->setUserInfo(); });
    column->addWidget(account);

    // The section is left out when neither page is available, so no empty card appears. Each row
    // has its own test, matching the one for its route in SettingPage.
    if (_deps.importPage || _deps.exportPage) {
        auto* data = new SettingSection(QStringLiteral("数据同步"), _sections);
        if (_deps.importPage) {
            SettingRow* import = addRow(data, QStringLiteral("assets/svg/ic_import_icon.svg"),
                                        QStringLiteral("导入笔记"), [this, c] {
                                            // open() merely queues the push, so the controller
                                            // hears of the visit before the page is on show.
                                            open(QStringLiteral("/setting/importNote"));
                                            c->importPageOpened();
                                        });
            import->setDot(c->showImportTip());
            // The row is the context object, so the connection ends with the row that the lambda
            // points to.
            connect(c, &SettingPageController::showImportTipChanged, import,
                    [import, c] { import->setDot(c->showImportTip()); });
        }
        if (_deps.exportPage) {
            addRow(data, QStringLiteral("assets/import/ic_export_icon.svg"), QStringLiteral("导出笔记"),
                   [this] { open(QStringLiteral("/setting/exportNotePage")); });
        }
        column->addWidget(data);
    }

    auto* preferences = new SettingSection(QStringLiteral("偏好设置"), _sections);
    addRow(preferences, QStringLiteral("assets/ic_setting_feat.svg"), QStringLiteral("功能设置"),
           [this] { open(QStringLiteral("/setting/feat")); });
    // The same test guards the route in SettingPage. Without hot words there is neither row nor
    // route, so no press can lead to the fallback page.
    if (_deps.hotWords) {
        addRow(preferences, QStringLiteral("assets/svg/ic_setting_lexicon.svg"), QStringLiteral("语音词库"),
               [this] { open(QStringLiteral("/setting/phoneticWordBank")); });
    }
    column->addWidget(preferences);

    auto* ai = new SettingSection(QStringLiteral("AI功能"), _sections);
    _autoSummaryRow =
        addRow(ai, QStringLiteral("assets/images/ic_auto_summary.png"), QStringLiteral("AI自动总结"), {});
    auto* words = new QWidget();
    auto* wordsColumn = new QVBoxLayout(words);
    wordsColumn->setContentsMargins(0, 0, 0, 0);
    QLabel* hint = plainLabel(QStringLiteral("图片、视频、音频、文档发送后自动开始总结"), words);
    QFont small = hint->font();
    small.setPixelSize(12);
    hint->setFont(small);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    wordsColumn->addWidget(hint);
    // The first of two trailing widgets: the hint is added here and the switch further down, so
    // the switch stands to the right of the hint.
    _autoSummaryRow->setTrailing(words);
    controls::SliderSwitchMetrics metrics;
    // The track comes to 35.2 x 20. The 16-high thumb with a margin of 2 above and below fills
    // those 20 exactly, so the three values have to change together.
    metrics.track = QSizeF(44 * 0.8, 25 * 0.8);
    metrics.thumb = QSizeF(16, 16);
    metrics.margin = 2;
    QPointer<SettingPageController> owner(c);
    // The new position passed to the callback is ignored: the controller is asked to toggle, and
    // autoSummaryChanged sets the switch from the controller's value. The guarded pointer makes a
    // click do nothing once the controller is gone.
    _switch = new controls::InternalSliderSwitch(
        c->autoSummary(),
        [owner](bool) {
            if (owner) {
                // The task is started and not waited for, so the click returns without knowing the
                // outcome.
                QCoro::Task<> toggling = owner->toggleAutoSummary();
                Q_UNUSED(toggling);
            }
        },
        metrics);
    _switch->setObjectName(QStringLiteral("settingAutoSummarySwitch"));
    _autoSummaryRow->setTrailing(_switch);
    column->addWidget(ai);

    auto* contact = new SettingSection(QStringLiteral("联系我们"), _sections);
    addRow(contact, QStringLiteral("assets/ic_aboutUs.svg"), QStringLiteral("关于我们"), [this] {
        if (_deps.openUrl) {
            _deps.openUrl(_deps.aboutUsUrl);
        }
    });
    addRow(contact, QStringLiteral("assets/ic_suggest.svg"), QStringLiteral("反馈意见"),
           [this] { open(QStringLiteral("/setting/tellUs")); });
    column->addWidget(contact);

    auto* others = new SettingSection(QStringLiteral("其他"), _sections);
    _othersTitle = others->title();
    // Lets eventFilter see double clicks on this title, which as a plain label has no signal for
    // them.
    _othersTitle->installEventFilter(this);
    // The route's spelling has to match the string registered in SettingPage letter for letter; a
    // name that differs would open the empty fallback page.
    addRow(others, QStringLiteral("assets/svg/ic_log.svg"), QStringLiteral("更新日志"),
           [this] { open(QStringLiteral("/setting/updataLog")); });
    SettingRow* version =
        addRow(others, QStringLiteral("assets/svg/ic_version.svg"), QStringLiteral("版本号"), [this] {
            if (_deps.checkVersion) {
                _deps.checkVersion();
            }
        });
    auto* versionTrailing = new QWidget();
    auto* versionLine = new QHBoxLayout(versionTrailing);
    versionLine->setContentsMargins(0, 0, 0, 0);
    versionLine->setSpacing(6);
    // The badge gets its own copies of both functions. It sits before the version text and keeps
    // its 20 x 20 place even while blank, so the text doesn't shift when an update is announced.
    versionLine->addWidget(new VersionUpgrade(_deps.updateAnnounced, _deps.checkVersion, versionTrailing));
    QLabel* versionText = plainLabel(_deps.versionText, versionTrailing);
    versionText->setObjectName(QStringLiteral("settingVersion"));
    versionLine->addWidget(versionText);
    version->setTrailing(versionTrailing);
    column->addWidget(others);

    auto* privacy = new SettingSection(QStringLiteral("隐私与安全"), _sections);
    addRow(privacy, QStringLiteral("assets/ic_agreement.svg"), QStringLiteral("用户协议"), [this] {
        if (_deps.openUrl) {
            _deps.openUrl(_deps.agreementUrl);
        }
    });
    addRow(privacy, QStringLiteral("assets/ic_privacy.svg"), QStringLiteral("隐私协议"), [this] {
        if (_deps.openUrl) {
            _deps.openUrl(_deps.privacyUrl);
        }
    });
    addRow(privacy, QStringLiteral("assets/images/safety_box/safety_box.png"), QStringLiteral("保险柜"),
           [this] {
               // SettingPage adds no route of this name itself. It has to come from installRoutes,
               // or the press opens the fallback's empty page. The callback below runs before the
               // queued push.
               open(QStringLiteral("/safetyBoxSettingPage"));
               if (_deps.safetyBoxClicked) {
                   _deps.safetyBoxClicked();
               }
           });
    column->addWidget(privacy);
}

// Gives null for a label that isn't in the list, which includes rows left out because their
// function isn't set, so callers have to test the result.
SettingRow* SettingListView::row(const QString& label) const {
    return findChild<SettingRow*>(QStringLiteral("settingRow:") + label);
}

// Queues the push with this list as the timer's context: if the list is deleted first, nothing is
// pushed. The navigator is checked again when the timer fires.
void SettingListView::open(const QString& route) {
    QPointer<controls::RouteNavigator> nav(&_navigator);
    // After the press: the list stays under the new page.
    QTimer::singleShot(0, this, [nav, route] {
        if (nav) {
            nav->push(route);
        }
    });
}

// Brings the name row in line with the controller, for a changed nickname as well as for the start
// or end of an edit. The label is updated in both cases, so it is already right when the stack
// turns back to it.
void SettingListView::refreshName() {
    SettingPageController* c = _deps.controller;
    _name->setText(c->nickname());
    if (c->isEditingName()) {
        _nameField->setPlaceholderText(c->nickname().isEmpty() ? QStringLiteral("请输入新的昵称")
                                                               : c->nickname());
        // Writing an equal text again would move the cursor to the end. A differing one does
        // trigger textChanged, but that just hands the controller the text it already holds.
        if (_nameField->text() != c->editorText()) {
            _nameField->setText(c->editorText());
        }
        // The page is turned before the focus is set, as a field on a hidden page can't take the
        // keyboard at once.
        _nameStack->setCurrentIndex(1);
        _nameField->setFocus();
    } else {
        _nameStack->setCurrentIndex(0);
    }
}

// Checked on each show and not just at construction, because the list stays alive under a sub-page
// and may be shown again with a new request waiting.
void SettingListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    checkHighlight();
}

void SettingListView::checkHighlight() {
    if (!_deps.controller->takeHighlightRequest()) {
        return;
    }
    QPointer<SettingListView> self(this);
    QTimer::singleShot(kHighlightDelayMs, this, [self] {
        // The list may be hidden again during the 300 ms, for instance by a page pushed on top.
        // The glow is then dropped, not saved for the next show.
        if (self && self->isVisible()) {
            ++self->_glowCount;
            // Starting an animation that is already running does nothing, so it is stopped first;
            // a second request then plays the glow from strength 0 again.
            self->_glow.stop();
            self->_glow.start();
        }
    });
}

// Returning true keeps the double click on the title from going any further; other events pass
// through untouched.
bool SettingListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _othersTitle && event->type() == QEvent::MouseButtonDblClick) {
        ToastUtil::showToast(QStringLiteral("release"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Reached by presses that no child widget accepted, such as one on blank space, which thus also
// ends the name edit. The press is still handed on to the base class.
void SettingListView::mousePressEvent(QMouseEvent* event) {
    _deps.controller->setEditingName(false);
    QWidget::mousePressEvent(event);
}

// Registers the routes, then the fallback, then whatever installRoutes adds, and starts the
// navigator last, when the names are all in place.
SettingPage::SettingPage(SettingPageViewDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("settingPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _navigator = new controls::RouteNavigator(QStringLiteral("/setting"), this);
    _navigator->setObjectName(QStringLiteral("settingNavigator"));
    // The factories run long after this constructor, so they point to the member and not to the
    // parameter, which has been moved from. The member must stay where it is for as long as routes
    // can be opened.
    SettingPageViewDeps* d = &_deps;
    _navigator->addRoute(QStringLiteral("/setting"),
                         [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                             return new SettingListView(*d, nav);
                         });
    _navigator->addRoute(QStringLiteral("/setting/feat"),
                         [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                             // The deps for this page are optional. Without them the factory
                             // returns null and builds nothing, as the next two routes do when
                             // theirs are missing.
                             return d->feat ? new FeatPage(*d->feat, popLater(nav)) : nullptr;
                         });
    _navigator->addRoute(QStringLiteral("/setting/tellUs"),
                         [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                             return d->tellUs ? new TellUsPage(*d->tellUs, popLater(nav)) : nullptr;
                         });
    _navigator->addRoute(QStringLiteral("/setting/updataLog"),
                         [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                             if (!d->client) {
                                 return nullptr;
                             }
                             // Whether an update is announced is read once, as the page is built;
                             // a page already open keeps the value it was given.
                             return new UpdateLogPage(*d->client, d->updateAnnounced && d->updateAnnounced(),
                                                      popLater(nav));
                         });
    if (_deps.hotWords) {
        _navigator->addRoute(QStringLiteral("/setting/phoneticWordBank"),
                             [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                                 // The word list is asked for on each visit and not when the
                                 // settings open. It may be refused with null, and then release is
                                 // never connected.
                                 VoiceThesaurusLogic* logic = d->hotWords();
                                 if (!logic) {
                                     return nullptr;
                                 }
                                 auto* page = new VoiceThesaurusPage(*logic, popLater(nav));
                                 // A copy, because the page can outlive _deps: when the settings
                                 // page is destroyed, its members go before its child widgets, and
                                 // destroyed fires during the latter. Going through the pointer d
                                 // there would read a dead object.
                                 const std::function<void()> release = d->releaseHotWords;
                                 // Leaving the page deletes the list; a later visit loads it again.
                                 QObject::connect(page, &QObject::destroyed, [release] {
                                     if (release) {
                                         release();
                                     }
                                 });
                                 return page;
                             });
    }
    if (_deps.importPage) {
        _navigator->addRoute(QStringLiteral("/setting/importNote"),
                             [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                                 return d->importPage(popLater(nav));
                             });
    }
    if (_deps.exportPage) {
        _navigator->addRoute(QStringLiteral("/setting/exportNotePage"),
                             [d](const QVariant&, controls::RouteNavigator& nav) -> QWidget* {
                                 return d->exportPage(popLater(nav));
                             });
    }
    // Any other name shows an empty page.
    _navigator->setFallback(
        [](const QVariant&, controls::RouteNavigator&) -> QWidget* { return new QWidget(); });
    // Comes after the page's own routes and before start, so routes from outside are known by the
    // time the first one is opened.
    if (_deps.installRoutes) {
        _deps.installRoutes(*_navigator);
    }
    column->addWidget(_navigator);
    _navigator->start();
}

SettingPage::~SettingPage() = default;

// Searches by the object name set in the list's constructor, so the two strings have to agree.
// Gives null if the list isn't there.
SettingListView* SettingPage::list() const {
    return findChild<SettingListView*>(QStringLiteral("settingList"));
}

}  // namespace vorlen::settings::ui
