// Preloaded into a real `vorlen_desktop` by the end-to-end test and into the long-note window's
// process by its process test (LD_PRELOAD): a local socket over which the test asks what the
// windows show and gives them key and mouse input, one JSON object a line each way. The program resolves the
// few classes used here from its own exported symbols; nothing of the program is copied into this library.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHash>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <optional>

#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/chat_rows.h"
#include "controls/ui/password_input_widget.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/local_log.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/ui/note_list_view.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "settings/ui/import_page.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_engine_api.h"
#include "writing/ui/template_writing_page.h"
#include "writing/ui/voice_text_form_field.h"

namespace {

using vorlen::notes::EditContent;
using vorlen::notes::ui::NoteListView;

// The visible widget of that object name (and tool tip, when one is asked for).
QWidget* visibleWidget(const QString& name, const QString& toolTip = {}) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == name && w->isVisible() && (toolTip.isEmpty() || w->toolTip() == toolTip)) {
            return w;
        }
    }
    return nullptr;
}

// Types as a person does: Latin letters and digits as key presses, Chinese through the input
// method's commit (as a pinyin input method hands it over).
void typeText(QWidget* w, const QString& text) {
    QString run;
    bool ascii = true;
    const auto flush = [&] {
        if (run.isEmpty()) {
            return;
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        if (ascii) {
            QTest::keyClicks(target, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QCoreApplication::sendEvent(target, &commit);
        }
        run.clear();
    };
    for (const QChar c : text) {
        const bool isAscii = c.unicode() < 0x80;
        if (isAscii != ascii) {
            flush();
            ascii = isAscii;
        }
        run.append(c);
    }
    flush();
}

// The visible notes list (of that object name, when one is asked for).
NoteListView* noteList(const QString& name = {}) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* list = qobject_cast<NoteListView*>(w);
            list && list->isVisible() && (name.isEmpty() || list->objectName() == name)) {
            return list;
        }
    }
    return nullptr;
}

// The texts of the cards as the list lays them out now, top card first.
QJsonArray cardTexts(NoteListView& list) {
    list.viewport()->repaint();
    QJsonArray texts;
    for (int i = 0;; ++i) {
        const auto layout = list.cardLayout(i);
        if (!layout) {
            break;
        }
        texts.append(layout->delta ? layout->delta->plainText().trimmed() : QString());
    }
    return texts;
}

// Clicks the header's edit button of card `index` (as a pointer would).
bool clickEdit(NoteListView& list, int index) {
    list.scrollToNote(index);
    list.viewport()->repaint();
    const auto layout = list.cardLayout(index);
    if (!layout) {
        return false;
    }
    for (const auto& a : layout->actions) {
        if (a.action.id == vorlen::notes::cards::HeaderActionId::edit) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                              a.rect.translated(list.cardRect(index).topLeft()).center());
            return true;
        }
    }
    return false;
}

template <typename T>
T* visibleOf() {
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

// The visible label of exactly that text (a menu entry's face).
QLabel* visibleLabel(const QString& text) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// Presses the "more" button of card `index`, which opens its drop menu.
bool clickMore(NoteListView& list, int index) {
    list.scrollToNote(index);
    list.viewport()->repaint();
    const auto layout = list.cardLayout(index);
    if (!layout || !layout->more.isValid()) {
        return false;
    }
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      layout->more.translated(list.cardRect(index).topLeft()).center());
    return true;
}

// Presses the text of card `index`, which opens the note's detail.
bool clickText(NoteListView& list, int index) {
    list.scrollToNote(index);
    list.viewport()->repaint();
    const auto layout = list.cardLayout(index);
    if (!layout || !layout->text.isValid()) {
        return false;
    }
    const QPoint at = layout->text.translated(list.cardRect(index).topLeft()).topLeft() + QPoint(8, 8);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    return true;
}

// The part names a card's media parts go by.
const QHash<QString, vorlen::notes::ui::MediaPart>& mediaParts() {
    using vorlen::notes::ui::MediaPart;
    static const QHash<QString, MediaPart> parts{{"pictures", MediaPart::pictures},
                                                 {"video", MediaPart::video},
                                                 {"file", MediaPart::file},
                                                 {"voice", MediaPart::voice},
                                                 {"aiSummary", MediaPart::aiSummary},
                                                 {"extractBox", MediaPart::extractBox},
                                                 {"locationMap", MediaPart::locationMap}};
    return parts;
}

std::optional<vorlen::notes::ui::MediaPart> mediaPartOf(const QString& name) {
    const auto it = mediaParts().constFind(name);
    return it == mediaParts().constEnd() ? std::nullopt : std::optional(*it);
}

// The names of the media parts card `index` lays out now (each with room on the card).
QJsonArray partNames(NoteListView& list, int index) {
    list.viewport()->repaint();
    const auto layout = list.cardLayout(index);
    QJsonArray names;
    if (!layout) {
        return names;
    }
    for (const auto& p : layout->parts) {
        if (p.rect.isValid()) {
            names.append(mediaParts().key(p.part));
        }
    }
    return names;
}

// Presses the media part `part` of card `index`, `at` from the part's top left (as a pointer would).
bool clickPart(NoteListView& list, int index, const QString& part, QPoint at) {
    const auto wanted = mediaPartOf(part);
    list.scrollToNote(index);
    list.viewport()->repaint();
    const auto layout = list.cardLayout(index);
    if (!wanted || !layout) {
        return false;
    }
    for (const auto& p : layout->parts) {
        if (p.part == *wanted && p.rect.isValid()) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                              list.cardRect(index).topLeft() + p.rect.topLeft() + at);
            return true;
        }
    }
    return false;
}

// Presses the folder section's add button, names the folder in the box it opens and saves.
bool addFolder(const QString& name) {
    using vorlen::FolderNameBox;
    using vorlen::FolderSectionView;
    auto* section = visibleOf<FolderSectionView>();
    if (!section) {
        return false;
    }
    QTest::mouseClick(section, Qt::LeftButton, {}, section->addButtonRect().center());
    auto* box = visibleOf<FolderNameBox>();
    if (!box) {
        return false;
    }
    box->field()->setFocus();
    typeText(box->field(), name);
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    return true;
}

EditContent* editPanel() {
    NoteListView* list = noteList();
    auto* panel =
        list ? list->viewport()->findChild<EditContent*>(QStringLiteral("inlineEditPanel")) : nullptr;
    return panel && panel->isVisible() ? panel : nullptr;
}

QJsonObject answer(const QJsonObject& q) {
    const QString op = q.value(QStringLiteral("op")).toString();
    const QString name = q.value(QStringLiteral("object")).toString();
    QJsonObject a{{"ok", true}};
    if (op == QLatin1String("visible")) {
        a.insert(QStringLiteral("value"), visibleWidget(name) != nullptr);
    } else if (op == QLatin1String("height")) {
        QWidget* w = visibleWidget(name);
        a.insert(QStringLiteral("value"), w ? w->height() : -1);
    } else if (op == QLatin1String("centrePixel")) {
        // The colour at the centre of the widget as it paints itself now, "#rrggbb".
        QWidget* w = visibleWidget(name);
        if (!w) {
            return {{"ok", false}, {"error", QStringLiteral("no visible ") + name}};
        }
        const QImage image = w->grab().toImage();
        a.insert(QStringLiteral("value"), image.pixelColor(image.width() / 2, image.height() / 2).name());
    } else if (op == QLatin1String("width")) {
        QWidget* w = visibleWidget(name);
        a.insert(QStringLiteral("value"), w ? w->width() : -1);
    } else if (op == QLatin1String("rect")) {
        // Where the widget stands in its window: {x, y, width, height}.
        QWidget* w = visibleWidget(name);
        if (!w) {
            return {{"ok", false}, {"error", QStringLiteral("no visible ") + name}};
        }
        const QPoint at = w->mapTo(w->window(), QPoint());
        a.insert(QStringLiteral("value"),
                 QJsonObject{{"x", at.x()}, {"y", at.y()}, {"width", w->width()}, {"height", w->height()}});
    } else if (op == QLatin1String("enabled")) {
        QWidget* w = visibleWidget(name);
        a.insert(QStringLiteral("value"), w != nullptr && w->isEnabled());
    } else if (op == QLatin1String("type") || op == QLatin1String("click") || op == QLatin1String("key")) {
        QWidget* w = visibleWidget(name, q.value(QStringLiteral("toolTip")).toString());
        if (!w) {
            return {{"ok", false}, {"error", QStringLiteral("no visible ") + name}};
        }
        if (op == QLatin1String("click")) {
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        } else if (op == QLatin1String("type")) {
            w->activateWindow();
            w->setFocus(Qt::MouseFocusReason);
            typeText(w, q.value(QStringLiteral("text")).toString());
        } else {
            QTest::keyClick(w, Qt::Key(q.value(QStringLiteral("key")).toInt()),
                            Qt::KeyboardModifiers(q.value(QStringLiteral("modifiers")).toInt()));
        }
    } else if (op == QLatin1String("clickLater")) {
        // For a button whose press stands in a dialog's loop: answered first, pressed after.
        QPointer<QWidget> w = visibleWidget(name, q.value(QStringLiteral("toolTip")).toString());
        if (!w) {
            return {{"ok", false}, {"error", QStringLiteral("no visible ") + name}};
        }
        QTimer::singleShot(0, w, [w] {
            if (w) {
                QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            }
        });
    } else if (op == QLatin1String("fileDialog")) {
        // Chooses that file (or folder) in the open file dialog and accepts it.
        auto* dialog = visibleOf<QFileDialog>();
        if (!dialog) {
            return {{"ok", false}, {"error", QStringLiteral("no file dialog")}};
        }
        // Typed into its name field, as a person pastes a path there.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) {
            return {{"ok", false}, {"error", QStringLiteral("no name field in the file dialog")}};
        }
        field->setText(q.value(QStringLiteral("path")).toString());
        a.insert(QStringLiteral("value"), QJsonArray::fromStringList(dialog->selectedFiles()));
        static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    } else if (op == QLatin1String("text")) {
        QWidget* w = visibleWidget(name);
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            text = field->text();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            text = edit->toPlainText();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            text = plain->toPlainText();
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            // A list's rows, one a line.
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                text += view->model()->index(row, 0).data().toString() + QLatin1Char('\n');
            }
        }
        a.insert(QStringLiteral("value"), text);
    } else if (op == QLatin1String("grab")) {
        // The whole window the widget is in, as a picture file.
        QWidget* w = visibleWidget(name);
        a.insert(QStringLiteral("ok"),
                 w && w->window()->grab().save(q.value(QStringLiteral("path")).toString()));
    } else if (op == QLatin1String("more")) {
        NoteListView* list = noteList();
        a.insert(QStringLiteral("ok"), list && clickMore(*list, q.value(QStringLiteral("index")).toInt()));
    } else if (op == QLatin1String("open")) {
        NoteListView* list = noteList();
        a.insert(QStringLiteral("ok"), list && clickText(*list, q.value(QStringLiteral("index")).toInt()));
    } else if (op == QLatin1String("clickPart")) {
        NoteListView* list = noteList();
        a.insert(QStringLiteral("ok"), list && clickPart(*list, q.value(QStringLiteral("index")).toInt(),
                                                         q.value(QStringLiteral("part")).toString(),
                                                         QPoint(q.value(QStringLiteral("x")).toInt(),
                                                                q.value(QStringLiteral("y")).toInt())));
    } else if (op == QLatin1String("parts")) {
        NoteListView* list = noteList(name);
        a.insert(QStringLiteral("value"),
                 list ? partNames(*list, q.value(QStringLiteral("index")).toInt()) : QJsonArray());
    } else if (op == QLatin1String("webPage")) {
        // The web page shown over the window: its address and whether it still loads or failed.
        auto* page = visibleOf<vorlen::webview::WebViewPage>();
        vorlen::webview::WebEnginePage* engine = page ? page->enginePage() : nullptr;
        a.insert(QStringLiteral("shown"), page != nullptr);
        a.insert(QStringLiteral("url"), engine ? engine->url().toString() : QString());
        a.insert(QStringLiteral("loading"), page && page->isLoading());
        a.insert(QStringLiteral("failed"), page && page->hasFailed());
        a.insert(QStringLiteral("error"), page ? page->errorMessage() : QString());
    } else if (op == QLatin1String("webClick")) {
        // Clicks the shown web page at `x`,`y` of its view, as a pointer on the page does.
        QWidget* view = visibleWidget(QStringLiteral("webViewView"));
        QWidget* target = view ? view->focusProxy() : nullptr;
        if (!target) {
            target = view;
        }
        if (!target) {
            return {{"ok", false}, {"error", QStringLiteral("no web view")}};
        }
        const QPoint at(q.value(QStringLiteral("x")).toInt(), q.value(QStringLiteral("y")).toInt());
        const QPoint local = target->mapFromGlobal(view->mapToGlobal(at));
        QTest::mouseMove(target, local);
        QTest::mouseClick(target, Qt::LeftButton, {}, local);
    } else if (op == QLatin1String("pinned")) {
        NoteListView* list = noteList();
        const auto layout = list ? list->cardLayout(q.value(QStringLiteral("index")).toInt()) : std::nullopt;
        a.insert(QStringLiteral("value"), layout && layout->model.pinned);
    } else if (op == QLatin1String("menuEntry")) {
        // Clicks the open menu's entry of that text.
        QLabel* label = visibleLabel(q.value(QStringLiteral("text")).toString());
        if (!label) {
            return {{"ok", false},
                    {"error", QStringLiteral("no visible entry ") + q.value("text").toString()}};
        }
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    } else if (op == QLatin1String("addFolder")) {
        a.insert(QStringLiteral("ok"), addFolder(q.value(QStringLiteral("name")).toString()));
    } else if (op == QLatin1String("folderShown")) {
        auto* section = visibleOf<vorlen::FolderSectionView>();
        a.insert(QStringLiteral("value"),
                 section && section->rowRect(q.value(QStringLiteral("id")).toString()).isValid());
    } else if (op == QLatin1String("tags")) {
        auto* section = visibleOf<vorlen::tags::TagSectionView>();
        a.insert(QStringLiteral("value"),
                 QJsonArray::fromStringList(section ? section->shownNames() : QStringList()));
    } else if (op == QLatin1String("menuCount")) {
        // The count the left panel's menu row shows ("全部" 0, "待办" 1, "收藏" 2).
        auto* menu = visibleOf<vorlen::left_panel::MenuRowsView>();
        a.insert(QStringLiteral("value"),
                 menu ? menu->countOf(q.value(QStringLiteral("index")).toInt()) : -1);
    } else if (op == QLatin1String("settingsRow")) {
        // Presses the settings list's row of that label.
        auto* list = visibleOf<vorlen::settings::ui::SettingListView>();
        QWidget* row = list ? list->row(q.value(QStringLiteral("label")).toString()) : nullptr;
        if (!row) {
            return {{"ok", false},
                    {"error", QStringLiteral("no settings row ") + q.value("label").toString()}};
        }
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    } else if (op == QLatin1String("importChip")) {
        auto* page = visibleOf<vorlen::settings::ui::ImportPage>();
        QWidget* chip = page ? page->sourceChip(q.value(QStringLiteral("name")).toString()) : nullptr;
        if (!chip) {
            return {{"ok", false},
                    {"error", QStringLiteral("no import source ") + q.value("name").toString()}};
        }
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    } else if (op == QLatin1String("labels")) {
        // The texts of the visible labels and buttons inside the visible widget of that name.
        QWidget* w = visibleWidget(name);
        QStringList texts;
        if (w) {
            for (QWidget* child : w->findChildren<QWidget*>()) {
                if (!child->isVisible()) {
                    continue;
                }
                if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
                    texts << label->text();
                } else if (auto* button = qobject_cast<QAbstractButton*>(child);
                           button && !button->text().isEmpty()) {
                    texts << button->text();
                }
            }
        }
        a.insert(QStringLiteral("value"), QJsonArray::fromStringList(texts));
    } else if (op == QLatin1String("boxPin")) {
        // Types digits into the safety box's password page, as keys.
        auto* page = visibleOf<vorlen::safety_box::ui::SafetyBoxPwdPage>();
        if (!page || !page->input()->field()->isVisible()) {
            return {{"ok", false}, {"error", QStringLiteral("no password page")}};
        }
        page->input()->field()->setFocus();
        QTest::keyClicks(page->input()->field(), q.value(QStringLiteral("text")).toString());
    } else if (op == QLatin1String("assistantAnswer")) {
        // The assistant's newest answer as it reads now, and whether it has been drawn to its end.
        auto* page = visibleOf<vorlen::assistant::ui::AiAssistantPage>();
        vorlen::assistant::ui::ChatSystemWidget* last = nullptr;
        for (QWidget* row : page ? page->rows() : QList<QWidget*>()) {
            if (auto* answerRow = qobject_cast<vorlen::assistant::ui::ChatSystemWidget*>(row)) {
                last = answerRow;
            }
        }
        a.insert(QStringLiteral("value"), last ? last->answerView()->plainText() : QString());
        a.insert(QStringLiteral("settled"), last && last->answerView()->isSettled());
    } else if (op == QLatin1String("closeDialog")) {
        // Closes the visible dialog of that name as its close button does.
        auto* dialog = qobject_cast<QDialog*>(visibleWidget(name));
        if (!dialog) {
            return {{"ok", false}, {"error", QStringLiteral("no visible dialog ") + name}};
        }
        dialog->reject();
    } else if (op == QLatin1String("writingField")) {
        // Types into the AI writing form's text field of that name, after a click into it.
        auto* page = visibleOf<vorlen::writing::ui::TemplateWritingPage>();
        auto* field = page ? page->textField(q.value(QStringLiteral("name")).toString()) : nullptr;
        if (!field || !field->isVisible()) {
            return {{"ok", false}, {"error", QStringLiteral("no form field ") + q.value("name").toString()}};
        }
        QTest::mouseClick(field->input()->viewport(), Qt::LeftButton);
        typeText(field->input(), q.value(QStringLiteral("text")).toString());
    } else if (op == QLatin1String("pid")) {
        a.insert(QStringLiteral("value"), QCoreApplication::applicationPid());
    } else if (op == QLatin1String("arguments")) {
        a.insert(QStringLiteral("value"), QJsonArray::fromStringList(QCoreApplication::arguments()));
    } else if (op == QLatin1String("cards")) {
        NoteListView* list = noteList(name);
        a.insert(QStringLiteral("value"), list ? cardTexts(*list) : QJsonArray());
    } else if (op == QLatin1String("edit")) {
        NoteListView* list = noteList();
        a.insert(QStringLiteral("ok"), list && clickEdit(*list, q.value(QStringLiteral("index")).toInt()));
    } else if (op == QLatin1String("editPanel")) {
        // Types at the end of the open inline edit and saves it.
        EditContent* panel = editPanel();
        if (!panel) {
            return {{"ok", false}, {"error", QStringLiteral("no inline edit panel")}};
        }
        QWidget* input = panel->editorView();
        input->setFocus();
        QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
        typeText(input, q.value(QStringLiteral("append")).toString());
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    } else if (op == QLatin1String("editPanelOpen")) {
        a.insert(QStringLiteral("value"), editPanel() != nullptr);
    } else {
        return {{"ok", false}, {"error", QStringLiteral("unknown op ") + op}};
    }
    return a;
}

void serve(QLocalSocket* peer) {
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
        while (peer->canReadLine()) {
            const QJsonObject q = QJsonDocument::fromJson(peer->readLine()).object();
            peer->write(QJsonDocument(answer(q)).toJson(QJsonDocument::Compact) + '\n');
        }
    });
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
}

void startProbe() {
    const QString path = qEnvironmentVariable("VORLEN_E2E_PROBE");
    // Sub-windows started by the program are not probed.
    qunsetenv("VORLEN_E2E_PROBE");
    qunsetenv("LD_PRELOAD");
    if (path.isEmpty()) {
        return;
    }
    // The program's own log beside the walk's (a release build prints none by default).
    vorlen::LogUtils::setPrintingEnabled(true);
    QTimer::singleShot(0, qApp, [path] {
        auto* server = new QLocalServer(qApp);
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            qWarning("e2e probe: cannot listen on %s", qPrintable(path));
            return;
        }
        QObject::connect(server, &QLocalServer::newConnection, server, [server] {
            while (QLocalSocket* peer = server->nextPendingConnection()) {
                serve(peer);
            }
        });
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
