#pragma once

#include "controls/ui/affirm_dialog_widget.h"
#include "models/content_bean.h"
#include "notes/composer/append/append_record_card_rules.h"

class QWidget;

namespace vorlen::notes {

/// The confirmed delete of a record: offline "网络异常,请稍后重试" and nothing else; online the
/// question, and on "确定删除" the record leaves `parent` (`deps.parentChanged` is told at once) and
/// `deps.actions` asks the peer. Returns the open dialog (none offline).
controls::AffirmDialogWidget* confirmAppendRecordDelete(QWidget* window, const ContentBean& parent,
                                                        const ContentBean& record,
                                                        const AppendRecordCardDeps& deps);

}  // namespace vorlen::notes
