/*
 * Decides what the card of an appended record offers and shows, without drawing anything: its sync
 * state, its ordered actions, the text it copies and its media menu. The functions are static and
 * read the record they are given, so different views get the same answers. Only the copy and edit
 * reporting functions have effects outside their result.
 */
#include "notes/composer/append/append_record_card_rules.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "models/note_text.h"
#include "notes/content_utils.h"

namespace vorlen::notes {

// A refused post and a failed attachment upload both end as uploadFail, so both show as failed. A
// post without a verdict is put back to notUpload and shows as waiting.
AppendRecordCardRules::State AppendRecordCardRules::stateOf(const ContentBean& record) {
    switch (record.isUploadSuccess) {
        case UploadStatusType::uploading:
        case UploadStatusType::notUpload:
            return State::waiting;
        case UploadStatusType::uploadFail:
            return State::failed;
        default:
            return State::none;
    }
}

// The order of appending is the order shown. Copy, delete and share are offered for each record,
// so the list has three entries, or four with edit in front.
QList<AppendRecordCardRules::Action> AppendRecordCardRules::actions(const ContentBean& record) {
    QList<Action> out;
    if (ContentUtils::getIsEdit(record)) {
        out.append({ActionKind::edit, QStringLiteral("appendRecordEdit"), QStringLiteral("编辑"),
                    QStringLiteral(":/assets/svg/ic_edit.svg")});
    }
    out.append({ActionKind::copy, QStringLiteral("appendRecordCopy"), QStringLiteral("复制"),
                QStringLiteral(":/assets/svg/ic_copy.svg")});
    out.append({ActionKind::remove, QStringLiteral("appendRecordDelete"), QStringLiteral("删除"),
                QStringLiteral(":/assets/svg/ic_delete.svg")});
    out.append({ActionKind::share, QStringLiteral("appendRecordShare"), QStringLiteral("分享"),
                QStringLiteral(":/assets/svg/ic_share.svg")});
    return out;
}

// A record without content is treated as an empty list, so the text helper gets a list in either
// case.
QString AppendRecordCardRules::copyText(const ContentBean& record) {
    return note_text::getCopyValue(record.content.value_or(ContentList{}));
}

void AppendRecordCardRules::copy(const ContentBean& record) {
    QGuiApplication::clipboard()->setText(copyText(record));
    ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
    SendPointManager::sendPointActionType(PointActionType::appendRecordCopy);
}

// Reports the edit and nothing more; opening an editor is up to the card that calls it.
void AppendRecordCardRules::reportEdit() {
    SendPointManager::sendPointActionType(PointActionType::appendRecordEdit);
}

// The entries depend on the record's type alone; a missing type is handled like a type without
// pictures.
QList<OperateItem> AppendRecordCardRules::popUpEntries(const ContentBean& record) {
    QList<OperateItem> items;
    const QString type = record.type.value_or(QString());
    if (type == QLatin1String("image") || type == QLatin1String("textAndImage")) {
        items.append(OperateItem{QStringLiteral("复制"), QStringLiteral("copy")});
    }
    const bool hasSave = std::any_of(items.cbegin(), items.cend(), [](const OperateItem& i) {
        return i.value == QLatin1String("downOther");
    });
    if (!hasSave) {
        const OperateItem save{QStringLiteral("附件另存为"), QStringLiteral("downOther")};
        // For an "image" record the list holds only copy at this point, so size 1 leads to copy
        // followed by save. For a "video" record it is empty, and save stands alone.
        if (items.size() < 2) {
            items.append(save);
        } else {
            items.insert(items.size() - 1, save);
        }
    }
    return items;
}

}  // namespace vorlen::notes
