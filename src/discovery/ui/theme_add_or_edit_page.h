#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "discovery/theme_add_or_edit_logic.h"
#include "discovery/ui/select_symbol_sheet.h"
#include "editor/ui/editor_popups.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vorlen::discovery::ui {

class CoverImages;

/// The theme editor's form: header (back and title), cover, name, symbol, tags and remark rows,
/// and the bottom bar ("删除主题" when editing, "保存"). Its controller is its own child.
class ThemeAddOrEditPage final : public QWidget {
    Q_OBJECT

public:
    using Done = ThemeAddOrEditLogic::Done;
    static constexpr int kTagMaxLength = 20;
    static constexpr int kSlideMs = 300;
    /// The tag suggestions open this far below the name input's top.
    static constexpr int kTagPopupOffset = 105;

    ThemeAddOrEditPage(std::optional<ThemeCover> themeCover, ThemeEditorDeps deps, CoverImages* images,
                       Done done, QWidget* parent = nullptr);
    ~ThemeAddOrEditPage() override;

    /// Opens the editor as a panel half the window wide, sliding in from the right edge over a
    /// dimmed window; `onResult` receives the page's result once the panel closes.
    static QWidget* showThemeDialog(QWidget* window, ThemeEditorDeps deps, CoverImages* images, Done onResult,
                                    std::optional<ThemeCover> themeCover = std::nullopt);

    [[nodiscard]] ThemeAddOrEditLogic* logic() const { return _logic; }
    [[nodiscard]] QPushButton* backButton() const { return _back; }
    [[nodiscard]] QToolButton* coverTile() const { return _cover; }
    [[nodiscard]] QLineEdit* nameInput() const { return _name; }
    [[nodiscard]] QWidget* symbolRow() const { return _symbolRow; }
    [[nodiscard]] QLabel* symbolBox() const { return _symbolBox; }
    [[nodiscard]] QLineEdit* tagInput() const { return _tagInput; }
    [[nodiscard]] QList<QPushButton*> tagChips() const { return _chips; }
    [[nodiscard]] QPlainTextEdit* remarkInput() const { return _remark; }
    [[nodiscard]] QPushButton* deleteButton() const { return _delete; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }
    [[nodiscard]] SelectSymbolBottomSheet* symbolPicker() const { return _picker; }
    [[nodiscard]] QScrollArea* form() const { return _form; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* coverRow();
    QWidget* nameRow();
    QWidget* symbolRowWidget();
    QWidget* tagsRow();
    QWidget* remarkRow();
    void showCover();
    void showSymbol();
    void showTags();
    void fitChips();
    void selectSymbol();
    void askDelete();
    void showTagPopup(const QStringList& tags, std::function<void(const QString&)> onSelected);
    [[nodiscard]] editor::TagPopupView* tagPopup();

    QPointer<ThemeAddOrEditLogic> _logic;
    QPointer<CoverImages> _images;
    Done _done;
    QPushButton* _back = nullptr;
    QScrollArea* _form = nullptr;
    QToolButton* _cover = nullptr;
    QLineEdit* _name = nullptr;
    QWidget* _symbolRow = nullptr;
    QLabel* _symbolBox = nullptr;
    QLineEdit* _tagInput = nullptr;
    QWidget* _chipArea = nullptr;
    QScrollArea* _chipScroll = nullptr;
    QList<QPushButton*> _chips;
    QPlainTextEdit* _remark = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _save = nullptr;
    QPointer<SelectSymbolBottomSheet> _picker;
    QPointer<editor::TagPopupView> _tagPopup;
    bool _ownTagPopup = false;
};

}  // namespace vorlen::discovery::ui
