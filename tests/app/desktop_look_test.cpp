// The desktop's finish in the composed window against the local service: every glyph drawn, the
// window buttons over no control, the default avatar, the file dialogs' language and folders,
// one-line toasts and title bars that move the window.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTextLayout>
#include <QTranslator>
#include <QWindow>
#include <utility>

#include "app/notes_page_fixture.h"
#include "app/recording_wiring.h"
#include "app/window_buttons_probe.h"
#include "assistant/assistant_view_rules.h"
#include "assistant/ui/ai_system_hint_widget.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "controls/menu_entries.h"
#include "controls/ui/image_widget.h"
#include "controls/ui/window_buttons_reserve.h"
#include "foundation/file_select_helper.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/qt_file_dialog_service.h"
#include "foundation/ui/qt_translation.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "platform/file_audio_input.h"
#include "shell/ui/navigation_rail.h"
#include "shell/ui/user_info_dialog.h"
#include "shell/ui/window_buttons.h"
#include "support/screenshot_checks.h"
#include "support/widgets/drop_menus.h"
#include "voice/realtime_voice_input_manager.h"

namespace vorlen::test {
namespace {

bool privateUse(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0xE000 && c <= 0xF8FF) {
            return true;
        }
    }
    return false;
}

/// The glyph indexes the application's font (with its fallbacks) gives `text`; 0 is a box.
bool everyCharacterHasAGlyph(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) {
                return false;
            }
        }
    }
    return true;
}

bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 40) {
                return true;
            }
        }
    }
    return false;
}

bool hasRed(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 100 && c.red() > 200 && c.green() < 140 && c.blue() < 140) {
                return true;
            }
        }
    }
    return false;
}

class DesktopLookTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        shell.reset();
        NotesPageWiringTest::TearDown();
    }
    QWidget* window() const { return shell->homeWindow(); }
    notes::ui::NoteListView* list() const { return parts().page->list(); }
    /// The more menu of the card in `row`: what it reads, then closed.
    DropMenuRead moreMenu(int row) {
        list()->scrollToNote(row);
        list()->viewport()->repaint();
        const auto card = list()->cardLayout(row);
        const QPoint at = card ? card->more.translated(list()->cardRect(row).topLeft()).center() : QPoint();
        DropMenuRead read;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        controls::PopupMenuOverlay* menu = nullptr;
        test::waitUntil([&] { return (menu = test::shownDropMenu()) != nullptr; }, 15000);
        if (menu) {
            read = readDropMenu(menu);
            // Pictures of the entries, before the menu closes.
            for (QWidget* entry : read.pressable) {
                const QList<QLabel*> labels = entry->findChildren<QLabel*>();
                pictures << (labels.size() > 1 ? labels.first()->pixmap().toImage() : QImage());
                faces << entry->grab().toImage();
            }
            pressDropMenuEntry(menu, QString());
            test::waitUntil([&] { return test::shownDropMenu() == nullptr; }, 15000);
        }
        return read;
    }
    /// The visible enabled controls of the window that meet the window buttons' box.
    QStringList controlsUnderTheButtons() const { return controlsUnderTheWindowButtons(window()); }
    /// The shown label of `text` over the window, once it shows.
    QLabel* shownLabel(const QString& text) const {
        QLabel* found = nullptr;
        test::waitUntil(
            [&] {
                for (QLabel* l : window()->findChildren<QLabel*>()) {
                    if (l->isVisible() && l->text() == text) {
                        found = l;
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
    QList<QImage> pictures;
    QList<QImage> faces;
};

// The card menus of a note and of a pinned note: every entry has its picture, "删除" is red, and
// no text is a glyph of a font that is not shipped.
TEST_F(DesktopLookTest, EveryCardMenuEntryDrawsItsPictureAndDeleteIsRed) {
    PulledItem pinned = servedNote("top", "置顶的", 1720000000);
    pinned.set_is_top(1);
    served().pullStore.push_back(pinned);
    served().pullStore.push_back(servedNote("n1", "普通的", 1720000010));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    ASSERT_TRUE(settled());
    struct Case {
        QString uid;
        QString pinLabel;
    };
    for (const Case& c : {Case{"n1", "置顶"}, Case{"top", "取消置顶"}}) {
        SCOPED_TRACE(c.uid.toStdString());
        pictures.clear();
        faces.clear();
        const DropMenuRead read = moreMenu(int(listed().indexOf(c.uid)));
        ASSERT_FALSE(read.values.isEmpty());
        const qsizetype pin = read.values.indexOf("noteTop");
        ASSERT_GE(pin, 0);
        EXPECT_EQ(read.texts[pin], c.pinLabel);
        for (qsizetype i = 0; i < read.values.size(); ++i) {
            SCOPED_TRACE(read.values[i].toStdString());
            EXPECT_FALSE(privateUse(read.texts[i]));
            EXPECT_TRUE(hasInk(pictures[i])) << "no picture before the label";
        }
        const qsizetype del = read.values.indexOf("delete");
        ASSERT_GE(del, 0);
        EXPECT_TRUE(hasRed(faces[del]));
        EXPECT_FALSE(hasRed(faces[pin]));
    }
}

// The program's own texts with emoji, and a note's, have a glyph for every character.
TEST_F(DesktopLookTest, TextsWithEmojiHaveAGlyphForEveryCharacter) {
    const QFont font = Theme::current().font(Theme::current().fonts.body);
    const QString texts[] = {
        assistant::ui::AiSystemHintWidget::kDefaultTitle,
        QStringLiteral(
            "🔗 支持：小红书、抖音、知乎、bilibili、微博、豆瓣、头条、快手、36氪、虎嗅网、小宇宙等"),
        QStringLiteral("👍❤️"),
        QStringLiteral("置顶"),
        QStringLiteral("取消置顶"),
        QStringLiteral("点击查看加密内容"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(privateUse(text));
        EXPECT_TRUE(everyCharacterHasAGlyph(text, font));
    }
}

// At the usual size and at the window's least width, with the assistant closed and open, no
// control but the window buttons meets their box; "AI助手" takes a click at its centre.
TEST_F(DesktopLookTest, TheWindowButtonsCoverNoControlAtAnyWidth) {
    ASSERT_TRUE(startOverOneServedNote());
    for (const int width : {1360, window()->minimumWidth()}) {
        SCOPED_TRACE(width);
        window()->resize(width, 900);
        ASSERT_TRUE(test::waitUntil([&] { return window()->width() == width; }, 15000));
        QCoreApplication::processEvents();
        EXPECT_EQ(controlsUnderTheButtons().join(QLatin1Char(',')).toStdString(), "");
    }
    window()->resize(1360, 900);
    ASSERT_TRUE(test::waitUntil([&] { return window()->width() == 1360; }, 15000));
    QWidget* ai = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
    ASSERT_NE(ai, nullptr);
    const QPoint centre = ai->mapTo(window(), ai->rect().center());
    ASSERT_EQ(window()->childAt(centre), ai);
    QTest::mousePress(ai, Qt::LeftButton, {}, ai->rect().center());
    QTest::mouseRelease(ai, Qt::LeftButton, {}, ai->rect().center());
    assistant::ui::ContentAiHelperWidget* panel = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
            return panel && panel->isOpen() && panel->page() && panel->page()->isVisible();
        },
        15000));
    for (const int width : {1360, window()->minimumWidth()}) {
        SCOPED_TRACE(width);
        window()->resize(width, 900);
        ASSERT_TRUE(test::waitUntil([&] { return window()->width() == width; }, 15000));
        // The panel slides open; what is checked is where it comes to rest, at its whole width.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return panel->isVisible() && panel->width() == int(std::lround(panel->panelWidth())) +
                                                                   panel->resizeHandle()->width();
            },
            15000))
            << panel->width() << " of " << panel->panelWidth();
        QCoreApplication::processEvents();
        EXPECT_EQ(controlsUnderTheButtons().join(QLatin1Char(',')).toStdString(), "");
    }
}

// The card under the pointer is raised: its shadow deepens below it and goes again when the
// pointer leaves.
TEST_F(DesktopLookTest, TheCardUnderThePointerIsRaised) {
    ASSERT_TRUE(startOverOneServedNote());
    ASSERT_TRUE(settled());
    QWidget* viewport = list()->viewport();
    list()->scrollToNote(0);
    const QRect card = list()->cardRect(0);
    const auto layout = list()->cardLayout(0);
    ASSERT_TRUE(layout.has_value());
    const QRect frame = layout->frame.translated(card.topLeft());
    // Just under the frame's bottom edge and near the end of the margin below it (8).
    const QPoint near(frame.center().x(), frame.bottom() + 3);
    const QPoint far(frame.center().x(), frame.bottom() + 7);
    const auto lightness = [&](QPoint at) {
        const QImage shot = viewport->grab().toImage();
        return QColor::fromRgba(shot.pixel(at * shot.devicePixelRatio())).lightness();
    };
    // Away from the card: the empty list above it.
    const QPoint away(viewport->width() / 2, 4);
    ASSERT_LT(away.y(), card.top());
    QTest::mouseMove(viewport, away);
    const int restingNear = lightness(near);
    const int restingFar = lightness(far);
    QTest::mouseMove(viewport, frame.center());
    EXPECT_TRUE(test::waitUntil([&] { return lightness(near) < restingNear - 12; }, 15000))
        << "no deeper shadow under the hovered card: " << restingNear << " then " << lightness(near);
    EXPECT_LT(lightness(far), restingFar - 5) << "the raised card's shadow reaches down the margin";
    QTest::mouseMove(viewport, away);
    EXPECT_TRUE(test::waitUntil(
        [&] { return lightness(near) == restingNear && lightness(far) == restingFar; }, 15000));
}

/// Whether the picture holds the default avatar's grey (0xFF7C828D).
bool showsTheDefaultGrey(const QImage& shown) {
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = QColor::fromRgba(shown.pixel(x, y));
            if (std::abs(c.red() - 0x7C) < 12 && std::abs(c.green() - 0x82) < 12 &&
                std::abs(c.blue() - 0x8D) < 12) {
                return true;
            }
        }
    }
    return false;
}

// A user without an avatar sees the neutral default on the rail and in the user pop-up, not the
// failure picture.
TEST_F(DesktopLookTest, AUserWithoutAnAvatarSeesTheDefaultOnTheRail) {
    ASSERT_TRUE(startOverOneServedNote());
    auto* rail = window()->findChild<NavigationRail*>();
    ASSERT_NE(rail, nullptr);
    auto* circle = rail->findChild<controls::CircleImage*>();
    ASSERT_NE(circle, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return hasInk(circle->grab().toImage()); }, 15000));
    EXPECT_FALSE(rail->avatarFailed());
    // The default is a grey figure (0xFF7C828D), where the failure picture is Breeze's coloured one.
    const QImage shown = circle->grab().toImage();
    bool grey = false;
    for (int y = 0; y < shown.height() && !grey; ++y) {
        for (int x = 0; x < shown.width() && !grey; ++x) {
            const QColor c = QColor::fromRgba(shown.pixel(x, y));
            grey = std::abs(c.red() - 0x7C) < 12 && std::abs(c.green() - 0x82) < 12 &&
                   std::abs(c.blue() - 0x8D) < 12;
        }
    }
    EXPECT_TRUE(grey);

    // The pop-up the avatar opens shows it too, at 48.
    QWidget* header = rail->findChild<QWidget*>(QStringLiteral("railAvatarHeader"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    controls::CircleImage* popupAvatar = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                for (auto* dialog : top->findChildren<UserInfoDialog*>()) {
                    if (dialog->isVisible()) {
                        popupAvatar = dialog->findChild<controls::CircleImage*>();
                    }
                }
                if (auto* dialog = qobject_cast<UserInfoDialog*>(top); dialog && dialog->isVisible()) {
                    popupAvatar = dialog->findChild<controls::CircleImage*>();
                }
            }
            return popupAvatar && showsTheDefaultGrey(popupAvatar->grab().toImage());
        },
        15000));
    EXPECT_EQ(popupAvatar->width(), 48);
}

// Short toasts stay on one line; a long one wraps within 320 px.
TEST_F(DesktopLookTest, ToastsAreOneLineUpTo320Pixels) {
    ASSERT_TRUE(startOverOneServedNote());
    for (const QString& text : {QStringLiteral("未检测到麦克风"), QStringLiteral("解密失败，请稍后重试")}) {
        SCOPED_TRACE(text.toStdString());
        ToastUtil::showToast(text);
        QLabel* label = shownLabel(text);
        ASSERT_NE(label, nullptr);
        EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "wrapped";
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text));
    }
    const QString sixty = QString(60, u'长');
    ToastUtil::showToast(sixty);
    QLabel* label = shownLabel(sixty);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->width(), 320);
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing()) << "a long toast wraps";
}

// "录音总结" pressed on a machine without a microphone says so in a toast on one line.
TEST_F(DesktopLookTest, RecordingWithoutAMicrophoneSaysSoInAOneLineToast) {
    served().pullStore.push_back(servedNote("n1", "first", 1720000000));
    signIn();
    RealtimeVoiceInputManager dictation;
    std::unique_ptr<RecordingWiring> recording;
    start([&](AppShell& s) {
        recording = std::make_unique<RecordingWiring>(s, &dictation, [] {
            auto microphone = std::make_unique<FileAudioInput>();
            microphone->setDevices(QList<AudioInputDevice>{});
            return std::unique_ptr<AudioInput>(std::move(microphone));
        });
        NotesPageExtras extras;
        recording->install(extras);
        return extras;
    });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000));
    auto* button = window()->findChild<QToolButton*>(QStringLiteral("recordingSummaryButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }, 15000));
    QTest::mouseClick(button, Qt::LeftButton);
    QLabel* label = shownLabel(QStringLiteral("未检测到麦克风"));
    ASSERT_NE(label, nullptr);
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "wrapped";
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_FALSE(recording->recordingActive());
    recording.reset();
}

// A press-drag on an empty part of the notes top bar moves the window by the drag (the window
// manager cannot here); its buttons still act and a double click keeps the size.
TEST_F(DesktopLookTest, ADragOnTheNotesTopBarMovesTheWindow) {
    ASSERT_TRUE(startOverOneServedNote());
    QWidget* bar = window()->findChild<QWidget*>(QStringLiteral("notesTopBar"));
    ASSERT_NE(bar, nullptr);
    QWidget* title = window()->findChild<QWidget*>(QStringLiteral("notesTitle"));
    const QPoint empty(title->geometry().right() + 60, bar->height() / 2);
    ASSERT_EQ(bar->childAt(empty), nullptr);
    const QPoint before = window()->pos();
    const QSize size = window()->size();
    const QPoint global = bar->mapToGlobal(empty);
    QMouseEvent press(QEvent::MouseButtonPress, empty, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &press);
    for (const QPoint step : {QPoint(10, 5), QPoint(40, 25)}) {
        QMouseEvent move(QEvent::MouseMove, empty + step, global + step, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, empty + QPoint(40, 25), global + QPoint(40, 25),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(bar, &release);
    EXPECT_EQ(window()->pos(), before + QPoint(40, 25));

    QTest::mouseDClick(bar, Qt::LeftButton, {}, empty);
    EXPECT_EQ(window()->size(), size);
    EXPECT_FALSE(window()->isMaximized());

    // The assistant's switch still acts through the bar.
    QWidget* ai = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
    QTest::mousePress(ai, Qt::LeftButton, {}, ai->rect().center());
    QTest::mouseRelease(ai, Qt::LeftButton, {}, ai->rect().center());
    EXPECT_TRUE(test::waitUntil(
        [&] {
            auto* panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
            return panel && panel->isOpen();
        },
        15000));
}

/// The Qt dialog the file dialog service shows, once it shows.
QFileDialog* shownFileDialog() {
    QFileDialog* dialog = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    dialog = d;
                }
            }
            if (!dialog) {
                for (QWidget* w : QApplication::allWidgets()) {
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                        dialog = d;
                    }
                }
            }
            return dialog != nullptr;
        },
        15000);
    return dialog;
}

QStringList buttonTexts(QFileDialog* dialog) {
    QStringList out;
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            // "打开(&O)": the text without its mnemonic.
            out << b->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))).remove(u'&');
        }
    }
    return out;
}

// With HOME a temporary folder and the working folder elsewhere, the dialogs open in Documents,
// else Desktop, else home, and after a choice in the folder chosen; their buttons are Chinese.
TEST_F(DesktopLookTest, FileDialogsOpenInTheUsersFoldersAndSpeakChinese) {
    ASSERT_TRUE(startOverOneServedNote());
    ASSERT_TRUE(installQtTranslation(*QCoreApplication::instance()));
    QtFileDialogService dialogs(window(), false);
    FileDialogService::setInstance(&dialogs);
    QTemporaryDir elsewhere;
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    const QString homePath = QDir::homePath();
    QDir(homePath).mkpath("Documents/picked");
    QDir(homePath).mkpath("Desktop");
    QFile file(homePath + "/Documents/picked/a.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    std::optional<std::optional<QString>> picked;
    const auto pick = [&] {
        picked.reset();
        [](std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            *out = co_await FileSelectHelper::onTapPickFile();
        }(&picked);
        return shownFileDialog();
    };
    const auto cancel = [&](QFileDialog* dialog) {
        dialog->reject();
        ASSERT_TRUE(test::waitUntil([&] { return picked.has_value(); }, 15000));
    };

    QFileDialog* dialog = pick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()), QDir(homePath + "/Documents"));
    const QStringList texts = buttonTexts(dialog);
    EXPECT_TRUE(texts.contains("打开")) << texts.join(',').toStdString();
    EXPECT_TRUE(texts.contains("取消")) << texts.join(',').toStdString();
    // A choice: the file in the folder below Documents.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(homePath + "/Documents/picked/a.txt");
    QAbstractButton* open = nullptr;
    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) {
        if (b->text().startsWith(QStringLiteral("打开"))) {
            open = b;
        }
    }
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return picked.has_value(); }, 15000));
    ASSERT_TRUE(picked->has_value());

    dialog = pick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()), QDir(homePath + "/Documents/picked"));
    cancel(dialog);

    // Without the chosen folder and without Documents: Desktop, then home.
    QDir(homePath + "/Documents").removeRecursively();
    dialog = pick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()), QDir(homePath + "/Desktop"));
    cancel(dialog);
    QDir(homePath + "/Desktop").removeRecursively();
    dialog = pick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()), QDir(homePath));
    EXPECT_NE(QDir(dialog->directory()), QDir(elsewhere.path()));
    cancel(dialog);

    // A save dialog reads "保存".
    std::optional<std::optional<QString>> saved;
    [](std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        *out = co_await FileSelectHelper::onSaveFilePath(QStringLiteral("笔记.txt"));
    }(&saved);
    dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(buttonTexts(dialog).contains("保存")) << buttonTexts(dialog).join(',').toStdString();
    dialog->reject();
    ASSERT_TRUE(test::waitUntil([&] { return saved.has_value(); }, 15000));

    QDir::setCurrent(oldCurrent);
    FileDialogService::setInstance(nullptr);
    // The later tests of this process read Qt's own English texts.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

}  // namespace
}  // namespace vorlen::test

namespace vorlen::test {
namespace {

/// The places of the chip row's parts in the window: each chip as far as it shows (its own
/// rectangle, cut to the row and to the room the shown arrows leave it), each shown arrow, and the
/// controls right of the row. Mapped through the window, since the controls are the row's
/// siblings, not its children.
struct ChipRowPlaces {
    QList<QPair<QString, QRect>> chips;
    QList<QPair<QString, QRect>> arrows;
    QList<QPair<QString, QRect>> beside;
};

ChipRowPlaces chipRowPlaces(notes::ListSubMenuView* bar, QWidget* window) {
    notes::SubMenuChipRow* row = bar->chipRow();
    const auto inWindow = [window](QWidget* w, QRect r) {
        return r.translated(w->mapTo(window, QPoint(0, 0)));
    };
    ChipRowPlaces out;
    if (row->showsLeftButton()) {
        out.arrows.append({QStringLiteral("‹"), inWindow(row, row->leftButtonRect())});
    }
    if (row->showsRightButton()) {
        out.arrows.append({QStringLiteral("›"), inWindow(row, row->rightButtonRect())});
    }
    const QPair<QString, QWidget*> controls[] = {{QStringLiteral("日历视图"), bar->heatmapSwitch()},
                                                 {QStringLiteral("排序方式"), bar->sortButton()}};
    for (const auto& [name, control] : controls) {
        if (control && control->isVisible()) {
            out.beside.append({name, inWindow(control, control->rect())});
        }
    }
    const QList<notes::ChipType> chips = row->chips();
    for (int i = 0; i < chips.size(); ++i) {
        const QRect shown = row->chipRect(i).intersected(row->chipArea()).intersected(row->rect());
        if (!shown.isEmpty()) {
            out.chips.append({notes::ListSubMenuController::chipLabel(chips[i]), inWindow(row, shown)});
        }
    }
    return out;
}

/// What of the chip row meets another of its parts: a chip's shown part and an arrow or the
/// controls beside the row, an arrow and those controls. Empty when nothing overlaps.
QStringList chipRowOverlaps(const ChipRowPlaces& places) {
    QStringList out;
    for (const auto& [chip, at] : places.chips) {
        for (const auto& [other, place] : places.arrows + places.beside) {
            if (at.intersects(place)) {
                out << chip + QLatin1Char('/') + other;
            }
        }
    }
    for (const auto& [arrow, at] : places.arrows) {
        for (const auto& [other, place] : places.beside) {
            if (at.intersects(place)) {
                out << arrow + QLatin1Char('/') + other;
            }
        }
    }
    return out;
}

/// The pixels of the window's picture around each shown arrow that are not the filter row's flat
/// background: in the arrow's square widened by 4 px on both sides, outside its circle. Where a
/// chip's border, icon or text shows beside or under the arrow.
int inkBesideTheArrows(const QImage& picture, const ChipRowPlaces& places) {
    const QColor background = Theme::current().colors.subMenuBackground;
    const qreal dpr = picture.devicePixelRatio();
    int ink = 0;
    for (const auto& [arrow, at] : places.arrows) {
        const QPointF centre = QRectF(at).center() * dpr;
        const qreal reach = (at.width() / 2.0 + 1.5) * dpr;
        const QRect around = at.adjusted(-4, 0, 4, 0);
        const QRect pixels(around.topLeft() * dpr, around.size() * dpr);
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() <= reach) {
                    continue;
                }
                const QColor c = QColor::fromRgb(picture.pixel(x, y));
                const bool flat = std::abs(c.red() - background.red()) < 10 &&
                                  std::abs(c.green() - background.green()) < 10 &&
                                  std::abs(c.blue() - background.blue()) < 10;
                ink += flat ? 0 : 1;
            }
        }
    }
    return ink;
}

// With the assistant open, at the usual width and at the window's least, no chip shows under or
// beside a shown scroll arrow, and neither chips nor arrows meet "日历视图" or the sort button,
// scrolled to either end; the arrows still scroll the row.
TEST_F(DesktopLookTest, WithTheAssistantOpenTheFilterChipsKeepClearOfTheirArrows) {
    ASSERT_TRUE(startOverOneServedNote());
    QWidget* ai = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
    ASSERT_NE(ai, nullptr);
    QTest::mouseClick(ai, Qt::LeftButton, {}, ai->rect().center());
    auto* panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
            return panel && panel->isOpen() && panel->page() && panel->page()->isVisible();
        },
        15000));
    auto* bar = parts().page->findChild<notes::ListSubMenuView*>(QStringLiteral("listSubMenu"));
    ASSERT_NE(bar, nullptr);
    notes::SubMenuChipRow* row = bar->chipRow();
    ASSERT_NE(row, nullptr);
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        // Read once the row has come to rest: the assistant panel and the row may still be
        // settling into their widths on a loaded machine.
        ChipRowPlaces places;
        QImage picture;
        QString overlaps;
        int ink = -1;
        test::waitUntil(
            [&] {
                places = chipRowPlaces(bar, window());
                overlaps = chipRowOverlaps(places).join(QLatin1Char(','));
                picture = window()->grab().toImage();
                ink = inkBesideTheArrows(picture, places);
                return overlaps.isEmpty() && ink == 0;
            },
            5000);
        EXPECT_EQ(overlaps.toStdString(), "");
        EXPECT_EQ(ink, 0) << "a chip shows beside an arrow";
        if (!shots::saveForReview(picture,
                                  QStringLiteral("chip_row_%1_%2.png").arg(window()->width()).arg(where))) {
            ADD_FAILURE() << "picture not saved";
        }
    };
    for (const int width : {1360, window()->minimumWidth()}) {
        SCOPED_TRACE(width);
        window()->resize(width, 900);
        ASSERT_TRUE(test::waitUntil([&] { return window()->width() == width; }, 15000));
        // The panel comes to rest at its width; the row then has what is left beside it.
        const int listWidth = parts().page->width() - panel->width();
        ASSERT_TRUE(test::waitUntil(
            [&] { return row->isVisible() && row->showsRightButton() && row->width() <= listWidth; }, 15000))
            << "the chips fit beside the assistant";
        check("start");
        // Scrolled to the end by the arrow: the left arrow over the chips' start.
        while (row->showsRightButton()) {
            const int before = row->scrollOffset();
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rightButtonRect().center());
            ASSERT_TRUE(
                test::waitUntil([&] { return !row->isScrolling() && row->scrollOffset() > before; }, 15000));
            if (row->showsRightButton()) {
                check("middle");
            }
        }
        ASSERT_TRUE(row->showsLeftButton());
        check("end");
        while (row->showsLeftButton()) {
            const int before = row->scrollOffset();
            QTest::mouseClick(row, Qt::LeftButton, {}, row->leftButtonRect().center());
            ASSERT_TRUE(
                test::waitUntil([&] { return !row->isScrolling() && row->scrollOffset() < before; }, 15000));
        }
    }
}

/// The visible controls of `page` (buttons, fields, editors and anything with the hand cursor)
/// that do not lie whole inside `window`: a scroll area's viewport may hide part of one, a
/// folded or closed panel (no width) hides all of it, nothing else may.
QStringList controlsOutsideTheWindow(QWidget* window, QWidget* page) {
    QStringList out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QTextEdit*>(w) || w->cursor().shape() == Qt::PointingHandCursor;
        if (!control || !w->isVisible()) {
            continue;
        }
        QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
        bool folded = false;
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            folded = folded || p->width() == 0 || p->height() == 0;
            if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()) &&
                static_cast<QAbstractScrollArea*>(p->parentWidget())->viewport() == p) {
                shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
            }
        }
        if (folded || shown.isEmpty() || window->rect().contains(shown)) {
            continue;
        }
        out << QStringLiteral("%1 at %2..%3")
                   .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                  : w->objectName())
                   .arg(shown.left())
                   .arg(shown.right());
    }
    return out;
}

/// The columns of `region` in `picture` that hold ink: pixels far from the region's background.
std::pair<int, int> inkColumns(const QImage& picture, const QRect& region) {
    const QColor background = shots::dominantColour(picture, region);
    int first = -1;
    int last = -1;
    for (int x = region.left(); x <= region.right(); ++x) {
        for (int y = region.top(); y <= region.bottom(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                90) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

struct FitCase {
    const char* name;
    int width;  // 0: the window's least width
    bool assistant;
    bool openFirst;  // opened at the starting width, then resized; else resized, then opened
    int leftPanel;   // the left panel's width at rest, 0 folded
    int dragTo = 0;  // the width the assistant's edge is dragged to before the resize, if any
};

class DesktopLookFitTest : public DesktopLookTest, public ::testing::WithParamInterface<FitCase> {};

// Over the widths from the least up, with the assistant closed and opened by its switch before
// or after the resize: the page and the assistant lie inside the window, "新问答" shows whole,
// and the left panel has shrunk or folded as far as the notes area needs.
TEST_P(DesktopLookFitTest, ThePageAndTheAssistantFitInsideTheWindow) {
    const FitCase c = GetParam();
    ASSERT_TRUE(startOverOneServedNote());
    const int width = c.width ? c.width : window()->minimumWidth();
    notes::ui::ContentPage* page = parts().page;
    QWidget* left = page->leftPanel();
    ASSERT_NE(left, nullptr);
    QWidget* ai = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
    ASSERT_NE(ai, nullptr);
    const auto resize = [&] {
        window()->resize(width, 900);
        return test::waitUntil([&] { return window()->width() == width; }, 15000);
    };
    const auto pressTheSwitch = [&] { QTest::mouseClick(ai, Qt::LeftButton, {}, ai->rect().center()); };
    if (c.dragTo) {
        // Room for the wider panel beside the notes area.
        window()->resize(1360, 900);
        ASSERT_TRUE(test::waitUntil([&] { return window()->width() == 1360; }, 15000));
    }
    if (c.assistant && c.openFirst) {
        pressTheSwitch();
    }
    auto* panel = window()->findChild<assistant::ui::ContentAiHelperWidget*>();
    ASSERT_NE(panel, nullptr);
    if (c.dragTo) {
        // The window's least width, as set and as its layout asks, with both panels at rest.
        const auto least = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return std::pair(window()->minimumWidth(), window()->minimumSizeHint().width());
        };
        const auto atRest = [&](int panelWidth) {
            return test::waitUntil([&] {
                return panel->isOpen() && panel->width() == panelWidth + panel->resizeHandle()->width() &&
                       left->width() == 251 + left_panel::ResizeHandle::kWidth;
            });
        };
        const int leastPanel = int(std::lround(panel->panelWidth()));
        ASSERT_TRUE(atRest(leastPanel));
        // The pointer presses the panel's edge and drags it to `to` wide, through the window.
        const auto dragTo = [&](int wide) {
            QWidget* handle = panel->resizeHandle();
            QWindow* handleWindow = window()->windowHandle();
            const QPoint from = handle->mapTo(window(), handle->rect().center());
            const QPoint to = from - QPoint(wide - int(std::lround(panel->panelWidth())), 0);
            QTest::mousePress(handleWindow, Qt::LeftButton, {}, from);
            QTest::mouseMove(handleWindow, (from + to) / 2);
            QTest::mouseMove(handleWindow, to);
            QTest::mouseRelease(handleWindow, Qt::LeftButton, {}, to);
            return panel->panelWidth() == wide && atRest(wide);
        };
        // The panel shown wider asks no more of the window than at its own least width; both
        // read with the page at rest after a drag (the page's first load can still add to it).
        ASSERT_TRUE(dragTo(c.dragTo));
        const auto wider = least();
        ASSERT_TRUE(dragTo(leastPanel));
        EXPECT_EQ(wider, least()) << "set, asked by the layout";
        ASSERT_TRUE(dragTo(c.dragTo));
    }
    ASSERT_TRUE(resize());
    if (c.assistant && !c.openFirst) {
        pressTheSwitch();
    }
    const int leftAtRest = c.leftPanel ? c.leftPanel + left_panel::ResizeHandle::kWidth : 0;
    // A width dragged in a wider window gives way to the notes area in a narrower one: held to
    // the window's largest, and to what the page leaves beside the notes area's least width, but
    // never under the panel's own least width.
    QLayoutItem* notesArea = nullptr;
    for (int i = 0; i < page->layout()->count(); ++i) {
        notesArea = page->layout()->itemAt(i)->layout() ? page->layout()->itemAt(i) : notesArea;
    }
    ASSERT_NE(notesArea, nullptr);
    const int handleWidth = panel->resizeHandle()->width();
    const auto panelAtRest = [&] {
        if (!c.assistant) {
            return 0;
        }
        const int held = int(std::lround(std::min(panel->panelWidth(), panel->maxWidth()))) + handleWidth;
        const int room = page->width() - leftAtRest - notesArea->minimumSize().width();
        return std::min(held, std::max(room, int(assistant::PanelWidthRules::kMinWidth) + handleWidth));
    };
    test::waitUntil(
        [&] {
            return panel->width() == panelAtRest() && left->width() == leftAtRest &&
                   (!c.assistant || (panel->page() && panel->page()->isVisible()));
        },
        15000);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->width(), panelAtRest()) << "the assistant at rest";
    EXPECT_EQ(left->width(), leftAtRest) << "the left panel as the width rules give it";
    const QRect pageRect(page->mapTo(window(), QPoint(0, 0)), page->size());
    EXPECT_TRUE(window()->rect().contains(pageRect));
    for (QWidget* column : {left, static_cast<QWidget*>(panel)}) {
        const QRect r(column->mapTo(window(), QPoint(0, 0)), column->size());
        EXPECT_TRUE(r.isEmpty() || pageRect.contains(r))
            << column->objectName().toStdString() << " at " << r.left() << ".." << r.right();
    }
    EXPECT_EQ(controlsOutsideTheWindow(window(), page).join(QStringLiteral(", ")).toStdString(), "");
    const QImage picture = window()->grab().toImage();
    if (!shots::saveForReview(picture, QStringLiteral("fit_%1.png").arg(QString::fromLatin1(c.name)))) {
        ADD_FAILURE() << "picture not saved";
    }
    if (!c.assistant) {
        return;
    }
    QLabel* newChat = nullptr;
    for (QLabel* l : panel->findChildren<QLabel*>()) {
        newChat = l->isVisible() && l->text() == QStringLiteral("新问答") ? l : newChat;
    }
    ASSERT_NE(newChat, nullptr);
    // The label has room for the whole text, and the window's picture shows it from its first
    // stroke to its last.
    const int advance = newChat->fontMetrics().horizontalAdvance(newChat->text());
    EXPECT_GE(newChat->contentsRect().width(), advance);
    const QRect at(newChat->mapTo(window(), QPoint(0, 0)), newChat->size());
    ASSERT_TRUE(window()->rect().contains(at)) << at.left() << ".." << at.right() << " in " << width;
    const auto [first, last] = inkColumns(picture, at);
    ASSERT_GE(first, 0) << "no text drawn";
    EXPECT_GE(last - first + 1, advance * 9 / 10)
        << "the text drawn is " << (last - first + 1) << " of " << advance << " wide";
}

INSTANTIATE_TEST_SUITE_P(Widths, DesktopLookFitTest,
                         ::testing::Values(FitCase{"leastClosed", 0, false, false, 251},
                                           FitCase{"leastOpened", 0, true, false, 0},
                                           FitCase{"leastOpenedThenNarrowed", 0, true, true, 0},
                                           FitCase{"leastOpenedWiderThenNarrowed", 0, true, true, 0, 500},
                                           FitCase{"middleClosed", 1040, false, false, 251},
                                           FitCase{"middleOpened", 1040, true, false, 236},
                                           FitCase{"middleOpenedThenNarrowed", 1040, true, true, 236},
                                           FitCase{"wideClosed", 1360, false, false, 251},
                                           FitCase{"wideOpened", 1360, true, false, 251}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

// With a heatmap day chosen the composer turns compact: its bottom stays the page's bottom and
// the list takes the height it frees, down to the composer's top; clearing the day gives the
// stored height back.
TEST_F(DesktopLookTest, TheCompactComposerGivesItsHeightToTheList) {
    ASSERT_TRUE(startOverOneServedNote());
    notes::ContentController* controller = parts().controller;
    QWidget* page = parts().page;
    QWidget* composer = page->findChild<QWidget*>(QStringLiteral("composer"));
    ASSERT_NE(composer, nullptr);
    QWidget* listView = list();
    const auto bottomOf = [&](QWidget* w) { return w->mapTo(page, QPoint(0, w->height())).y(); };
    const auto topOf = [&](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).y(); };
    // The user drags the bar 40 taller: that height is stored.
    QWidget* strip = composer->findChild<QWidget*>(QStringLiteral("dragStrip"));
    ASSERT_NE(strip, nullptr);
    const QPoint grip = strip->rect().center();
    const QPoint global = strip->mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(strip, &press);
    QMouseEvent move(QEvent::MouseMove, grip - QPoint(0, 40), global - QPoint(0, 40), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(strip, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip - QPoint(0, 40), global - QPoint(0, 40),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(strip, &release);
    auto* bar = static_cast<notes::ContentBottom*>(composer);
    const double stored = bar->inputHeight();
    const int fullHeight = composer->height();
    controller->setCalendarDay(QDate(2024, 7, 3));
    ASSERT_TRUE(test::waitUntil([&] { return bar->isCompact() && composer->height() < fullHeight; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return bottomOf(composer) == page->height() && bottomOf(listView) == topOf(composer); }, 15000))
        << "composer " << topOf(composer) << "-" << bottomOf(composer) << ", list ends at "
        << bottomOf(listView) << ", page " << page->height() << " slot "
        << composer->parentWidget()->geometry().y() << "+" << composer->parentWidget()->height() << " hint "
        << composer->parentWidget()->sizeHint().height() << " min "
        << composer->parentWidget()->minimumSizeHint().height() << " cmin "
        << composer->minimumSizeHint().height() << " cmax " << composer->maximumHeight();
    controller->setCalendarDay(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return composer->height() == fullHeight; }, 15000))
        << composer->height() << " vs " << fullHeight;
    EXPECT_EQ(bar->inputHeight(), stored);
    EXPECT_TRUE(test::waitUntil(
        [&] { return bottomOf(composer) == page->height() && bottomOf(listView) == topOf(composer); },
        15000));
}

}  // namespace
}  // namespace vorlen::test
