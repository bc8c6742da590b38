#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "models/content_bean.h"
#include "models/operate_group.h"

namespace vorlen {
class DialogCounter;
}

namespace vorlen::notes {

class AppendRecordActions;

/// What a record's card does beyond showing it; an empty action is left out.
struct AppendRecordCardDeps {
    /// The confirmed delete (the record leaves the parent, the peer is asked).
    AppendRecordActions* actions = nullptr;
    std::function<bool()> online;
    /// Edits the record: the append dialog with the record, or the detail page's edit mode.
    std::function<void(const ContentBean& parent, const ContentBean& record)> edit;
    /// The note operation "share" on the record.
    std::function<void(const ContentBean& record)> share;
    /// "上传失败": sends the record again.
    std::function<void(const ContentBean& record)> reUpload;
    /// Told after a delete took the record from the parent.
    std::function<void(const ContentBean& parent)> parentChanged;
    DialogCounter* dialogs = nullptr;
};

/// What a record's card shows and does, whoever draws it.
class AppendRecordCardRules final {
public:
    /// The header is compact (icons with tool tips) below this width.
    static constexpr int kCompactBelow = 380;
    static inline const QString kDeleteText = QStringLiteral("追记删除后无法恢复，是否确定删除？");

    enum class State { none, waiting, failed };
    enum class ActionKind { edit, copy, remove, share };
    struct Action {
        ActionKind kind;
        QString name;  // a stable name of the action
        QString label;
        QString icon;
    };

    /// "待同步" while it uploads or waits, "上传失败" after a refused upload.
    [[nodiscard]] static State stateOf(const ContentBean& record);
    [[nodiscard]] static bool compact(int headerWidth) { return headerWidth < kCompactBelow; }
    /// The actions under the pointer, in order; "编辑" only for a record that may be edited.
    [[nodiscard]] static QList<Action> actions(const ContentBean& record);
    /// The plain text "复制" puts on the clipboard.
    [[nodiscard]] static QString copyText(const ContentBean& record);
    /// "复制": the text on the clipboard, the toast and the tracking point.
    static void copy(const ContentBean& record);
    /// The tracking point of an edit.
    static void reportEdit();
    /// The menu of a record's video or pictures: "复制" for picture types, then "附件另存为".
    [[nodiscard]] static QList<OperateItem> popUpEntries(const ContentBean& record);
};

}  // namespace vorlen::notes
