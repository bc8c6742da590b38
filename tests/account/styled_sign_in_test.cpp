/*
 * Draws the sign-in page, grabs it as an image and compares single pixels with the colours of the
 * current theme. SetUp builds the page over the fixture's controller, host and client and waits
 * for the QR picture, so the first grab shows a filled panel. The test then moves from the QR
 * panel to the phone panel and follows one point of the submit button through its pale, green and
 * pale again states.
 */
#include "account/ui/login_page.h"
#include "account/ui/phone_code_fields.h"
#include "account/ui/qr_login_panel.h"
#include "foundation/theme.h"
#include "sign_in_fixture.h"
#include "support/app_style_environment.h"
#include "support/fake_clock.h"
#include "support/screenshot_checks.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

/// The sign-in page under the application's style sheet: pictures of it and the colours its
/// parts take from the theme.
class StyledSignInTest : public test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        fake = std::make_unique<test::ScopedFakeClock>(7'000'000'000'000);
        // The test types only a code and still expects canSubmit(), so the phone number has to
        // come from this stored entry, which is put in place before onInit() runs.
        AppStorageUtil::put(QStringLiteral("userPhone"), QStringLiteral("13512345678"));
        controller->onInit();
        page = std::make_unique<LoginPage>(*controller, &host, client.get());
        page->show();
        // The label can exist before it has a picture, so both are checked. The panel is looked up
        // afresh at each poll instead of being held.
        ASSERT_TRUE(test::waitUntil([this] {
            auto* image = page->currentPanel()->findChild<QLabel*>(QStringLiteral("qrImage"));
            return image && !image->pixmap().isNull();
        }));
    }
    void TearDown() override {
        // The page was built on the fixture's controller, host and client, so it is destroyed
        // before the base class tears down.
        page.reset();
        fake.reset();
        SignInTest::TearDown();
    }
    QImage shot(const QString& name) const {
        const QImage image = page->grab().toImage();
        EXPECT_FALSE(test::shots::isBlank(image)) << name.toStdString();
        EXPECT_TRUE(test::shots::saveForReview(image, name + QStringLiteral(".png")));
        return image;
    }
    /// The colour a child shows at `at` (its own coordinates) in a picture of the page, as #rrggbb.
    QString colourOf(const QImage& image, const QWidget* part, QPoint at) const {
        // The image starts at the page's top left corner, so the part must be a descendant of the
        // page. The mapped point serves directly as a pixel position, which fits a device pixel
        // ratio of 1.
        return image.pixelColor(part->mapTo(page.get(), at)).name();
    }

    std::unique_ptr<test::ScopedFakeClock> fake;
    std::unique_ptr<LoginPage> page;
};

TEST_F(StyledSignInTest, PanelsButtonsAndTheSubmitStateTakeTheThemeColours) {
    const ThemeColors& c = Theme::current().colors;
    const QImage qr = shot(QStringLiteral("styled_login_app_qr"));
    QWidget* right = page->findChild<QWidget*>(QStringLiteral("loginRight"));
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(colourOf(qr, right, {4, right->height() - 4}), c.surface.name());
    auto* chip = page->currentPanel()->findChild<QLabel*>(QStringLiteral("downloadChip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(colourOf(qr, chip, {chip->width() / 2, 2}), c.fieldBackground.name());

    // The button is found by its tooltip. If none matches, nothing is clicked and the wait below
    // fails.
    for (QPushButton* b : page->methodButtons()) {
        if (b->toolTip() == QStringLiteral("手机号登录")) {
            b->click();
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPanel()->objectName() == "phoneLoginWidget"; }));
    auto* fields = page->currentPanel()->findChild<PhoneCodeFields*>();
    ASSERT_NE(fields, nullptr);
    QPushButton* submit = fields->submitButton();
    // The same point is sampled in each state, so a different colour can only come from the
    // button's own change.
    const QPoint inside(10, submit->height() / 2);
    const QImage pale = shot(QStringLiteral("styled_login_phone"));
    EXPECT_EQ(colourOf(pale, fields->phoneField(), {4, fields->phoneField()->height() / 2}),
              c.fieldBackground.name());
    EXPECT_EQ(colourOf(pale, submit, inside), c.disabledGreen.name());

    // Typing the fourth digit makes the button green; deleting one makes it pale again.
    QTest::keyClicks(fields->codeField(), QStringLiteral("1234"));
    // Delivers pending events, so that the button has taken its new state before the grab.
    QApplication::processEvents();
    ASSERT_TRUE(controller->canSubmit());
    EXPECT_EQ(colourOf(shot(QStringLiteral("styled_login_phone_ready")), submit, inside),
              c.brandGreen.name());
    QTest::keyClick(fields->codeField(), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(colourOf(page->grab().toImage(), submit, inside), c.disabledGreen.name());
}

}  // namespace
