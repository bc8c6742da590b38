/*
 * Shows a modal dialog with the recognised scene, one row for each viewpoint and a confirm button
 * that counts down. The constructor preselects a viewpoint with the cached choice, builds the rows
 * and schedules the first one-second tick; tick() reschedules itself until the count runs out and
 * then confirms. Clicks on rows go through select(), and both the button and the countdown end in
 * handleConfirm(), which passes the choice on and closes. The pending tick's id is kept in _timer,
 * with 0 for none, so that closing or deleting the dialog can cancel it.
 */
#include "voice/ui/select_viewpoint_dialog.h"

#include "foundation/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "foundation/key_value_store.h"
#include "foundation/ui/plain_text.h"
#include "voice/select_viewpoint_logic.h"

namespace vorlen::voice::ui {

SelectViewpointDialog::SelectViewpointDialog(RecordSceneModel scene, QString noteId, Deps deps,
                                             QWidget* parent)
    : QDialog(parent), _scene(std::move(scene)), _noteId(std::move(noteId)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("selectViewpointDialog"));
    setModal(true);
    setMaximumWidth(330);
    const QString cached = _deps.store
                               ? _deps.store->getString(SelectViewpointLogic::cacheKey(_deps.userId, _scene))
                               : QString();
    _selected = SelectViewpointLogic::preselect(_scene, cached);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    // The label is rich text, so the name is escaped: a "<" in it would otherwise start a tag.
    // Both values go in with one arg() call, so a "%2" inside the name is not replaced.
    QLabel* recognised =
        richLabel(QStringLiteral("已识别为<span style=\"color:%2\">%1</span>场景")
                      .arg(_scene.name.toHtmlEscaped(), Theme::css(Theme::current().colors.brandGreen)),
                  this);
    recognised->setObjectName(QStringLiteral("viewpointScene"));
    recognised->setAlignment(Qt::AlignCenter);
    column->addWidget(recognised);
    QLabel* hint = plainLabel(QStringLiteral("选择视角优先为您生成更准确的总结"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::current().colors.voiceHintText)));
    column->addWidget(hint);
    const QList<ViewpointModel> list = _scene.perspectiveList.value_or(QList<ViewpointModel>{});
    for (int i = 0; i < list.size(); ++i) {
        auto* row = new QPushButton(list.at(i).name, this);
        row->setObjectName(QStringLiteral("viewpointRow"));
        row->setCheckable(true);
        row->setCursor(Qt::PointingHandCursor);
        connect(row, &QPushButton::clicked, this, [this, i] { select(i); });
        column->addWidget(row);
        _rows.append(row);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("不是") + _scene.name, this);
    cancel->setObjectName(QStringLiteral("viewpointCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _confirm = new QPushButton(this);
    _confirm->setObjectName(QStringLiteral("viewpointConfirm"));
    _confirm->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 6px;")
            .arg(Theme::css(Theme::current().colors.brandGreen), Theme::css(Theme::current().colors.onDark)));
    connect(_confirm, &QPushButton::clicked, this, [this] { handleConfirm(false); });
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    // Needs _confirm to exist, as it also writes the button's text.
    refreshRows();

    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    _timer = clock->schedule(1000, this, [this] { tick(); });
}

SelectViewpointDialog::~SelectViewpointDialog() {
    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    // Covers a dialog deleted with its parent without having been closed; after done() the id is
    // already 0.
    if (_timer) {
        clock->cancel(_timer);
    }
}

QCoro::Task<> SelectViewpointDialog::ask(QWidget* parent, RecordSceneModel scene, QString noteId, Deps deps) {
    QPointer<SelectViewpointDialog> dialog =
        new SelectViewpointDialog(std::move(scene), std::move(noteId), deps, parent);
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    co_await closed;
    if (dialog) {
        dialog->deleteLater();
    }
}

// accept() and reject() both end in done(), so cancelling here covers the buttons, Escape and the
// countdown.
void SelectViewpointDialog::done(int result) {
    // A closed dialog counts down no more, whatever closed it.
    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    if (_timer) {
        clock->cancel(_timer);
        _timer = 0;
    }
    QDialog::done(result);
}

void SelectViewpointDialog::tick() {
    // This tick has fired, so its id is forgotten before handleConfirm() could cancel it.
    _timer = 0;
    --_countdown;
    refreshRows();
    // From 10, the tenth tick brings the count to 0 and confirms, ten seconds after the dialog was
    // built.
    if (_countdown < 1) {
        handleConfirm(true);
        return;
    }
    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    _timer = clock->schedule(1000, this, [this] { tick(); });
}

void SelectViewpointDialog::select(int index) {
    const QList<ViewpointModel> list = _scene.perspectiveList.value_or(QList<ViewpointModel>{});
    if (index >= 0 && index < list.size()) {
        _selected = list.at(index);
    }
    // A click on a checkable button flips its own state, so a click on the row already chosen
    // would uncheck it; this sets it back.
    refreshRows();
}

void SelectViewpointDialog::handleConfirm(bool fromCountdown) {
    Q_UNUSED(fromCountdown);
    Clock* clock = _deps.clock ? _deps.clock : &Clock::instance();
    if (_timer) {
        clock->cancel(_timer);
        _timer = 0;
    }
    if (_selected) {
        // Runs before accept(), so the choice has been handed on by the time ask() resumes.
        SelectViewpointLogic::confirm(_deps.store, _deps.userId, _scene, *_selected, _noteId);
        accept();
    } else {
        // With nothing selected, confirming closes the dialog like a cancel.
        reject();
    }
}

void SelectViewpointDialog::refreshRows() {
    const QList<ViewpointModel> list = _scene.perspectiveList.value_or(QList<ViewpointModel>{});
    for (int i = 0; i < _rows.size() && i < list.size(); ++i) {
        const bool on = _selected && _selected->id == list.at(i).id;
        _rows.at(i)->setChecked(on);
        _rows.at(i)->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 8px;")
                                       .arg(on ? Theme::css(Theme::current().colors.brandGreen)
                                               : Theme::css(Theme::current().colors.divider)));
    }
    _confirm->setText(QStringLiteral("确定 %1s").arg(_countdown));
}

}  // namespace vorlen::voice::ui
