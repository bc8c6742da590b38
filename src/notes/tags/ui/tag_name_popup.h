#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/ui/window_card_popup.h"

#include <functional>

#include "foundation/result.h"
#include "models/tag_list.h"

class QLineEdit;
class QPushButton;

namespace vorlen::tags {

/// The small card that asks for a tag's name (adding, or renaming above a row): a bordered
/// one-line field of at most 20 characters and "保存". Only "保存" saves (Enter does nothing);
/// a stored name closes the card, a refused one keeps it open; a click outside closes it.
class TagNamePopup final : public controls::WindowCardPopup {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 262;
    static constexpr int kHeight = 50;

    /// The save step: the typed text in, the stored tag or why not out.
    using Save = std::function<Result<TagList>(const QString& typed)>;
    struct Options {
        QString initialText;
        /// Put the cleaned name (spaces removed) back into the field before saving (adding).
        bool showCleaned = false;
        /// A failed local write closes the card too (adding).
        bool closeOnStoreFailure = false;
        int width = kMaxWidth;
    };

    /// Opens with its top-left corner at `topLeft` (window coordinates) over `window`.
    TagNamePopup(QWidget* window, QPoint topLeft, Save save, Options options);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }

private:
    void handleSave();

    Save _saveStep;
    Options _options;
    QLineEdit* _field;
    QPushButton* _save;
};

}  // namespace vorlen::tags
