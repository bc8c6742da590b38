#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "settings/ui/user_avatar_widget.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vorlen {
class DioManager;
class FeatLogic;
class SettingPageController;
class TellUsLogic;
class VoiceThesaurusLogic;
}  // namespace vorlen

namespace vorlen::controls {
class InternalSliderSwitch;
class RouteNavigator;
}  // namespace vorlen::controls

namespace vorlen::settings::ui {

class SettingRow;

/// What the settings page takes from the window.
struct SettingPageViewDeps {
    SettingPageController* controller = nullptr;
    FeatLogic* feat = nullptr;
    TellUsLogic* tellUs = nullptr;
    DioManager* client = nullptr;
    /// The version check announced a newer or a required version (the update log reloads).
    std::function<bool()> updateAnnounced;
    /// The avatar control's picker, upload and picture ("changed" is the page's own).
    UserAvatarDeps avatar;
    /// The application version as shown ("(dev)" appended in the dev environment).
    QString versionText;
    /// The user-started version check.
    std::function<void()> checkVersion;
    /// Opens an http(s) address in the system browser.
    std::function<void(const QString&)> openUrl;
    QString aboutUsUrl;
    QString agreementUrl;
    QString privacyUrl;
    /// Adds the routes other features own (the safety box's pages) to the navigator.
    std::function<void(controls::RouteNavigator&)> installRoutes;
    /// The import page ("/setting/importNote") with its back action; none: the row "导入笔记" is
    /// not offered.
    std::function<QWidget*(std::function<void()> back)> importPage;
    /// The export of all notes ("/setting/exportNotePage") with its back action; none: the row
    /// is not offered.
    std::function<QWidget*(std::function<void()> back)> exportPage;
    /// The hot-word list, found or created (and loading) in the window's registry; none: the
    /// row "语音词库" is not offered.
    std::function<VoiceThesaurusLogic*()> hotWords;
    /// Deletes the hot-word list when its settings page is left.
    std::function<void()> releaseHotWords;
    /// The usage point of the safety-box row.
    std::function<void()> safetyBoxClicked;
};

/// The settings list: account, data, preferences, AI, contact, others and privacy sections,
/// then "退出登录".
class SettingListView final : public QWidget {
    Q_OBJECT

public:
    SettingListView(SettingPageViewDeps& deps, controls::RouteNavigator& navigator,
                    QWidget* parent = nullptr);

    [[nodiscard]] SettingRow* row(const QString& label) const;
    [[nodiscard]] QPushButton* signOutButton() const { return _signOut; }
    [[nodiscard]] QLineEdit* nameField() const { return _nameField; }
    [[nodiscard]] QPushButton* nameEdit() const { return _nameEdit; }
    [[nodiscard]] QPushButton* nameSubmit() const { return _nameSubmit; }
    [[nodiscard]] QLabel* nameLabel() const { return _name; }
    [[nodiscard]] UserAvatarWidget* avatar() const { return _avatar; }
    [[nodiscard]] controls::InternalSliderSwitch* autoSummarySwitch() const { return _switch; }
    [[nodiscard]] QWidget* sections() const { return _sections; }
    /// How often the automatic-summary row has started to glow.
    [[nodiscard]] int glowCount() const { return _glowCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSections();
    SettingRow* addRow(QWidget* section, const QString& icon, const QString& label,
                       std::function<void()> action);
    void refreshName();
    void checkHighlight();
    void open(const QString& route);

    SettingPageViewDeps& _deps;
    controls::RouteNavigator& _navigator;
    QWidget* _sections = nullptr;
    QStackedWidget* _nameStack = nullptr;
    QLabel* _name = nullptr;
    QPushButton* _nameEdit = nullptr;
    QLineEdit* _nameField = nullptr;
    QPushButton* _nameSubmit = nullptr;
    UserAvatarWidget* _avatar = nullptr;
    controls::InternalSliderSwitch* _switch = nullptr;
    QPushButton* _signOut = nullptr;
    SettingRow* _autoSummaryRow = nullptr;
    QObject* _othersTitle = nullptr;
    QVariantAnimation _glow;
    int _glowCount = 0;
};

/// The settings main page: a navigator of its own whose first page is the settings list.
class SettingPage final : public QWidget {
    Q_OBJECT

public:
    explicit SettingPage(SettingPageViewDeps deps, QWidget* parent = nullptr);
    ~SettingPage() override;

    [[nodiscard]] controls::RouteNavigator* navigator() const { return _navigator; }
    [[nodiscard]] SettingListView* list() const;

private:
    SettingPageViewDeps _deps;
    controls::RouteNavigator* _navigator = nullptr;
};

}  // namespace vorlen::settings::ui
