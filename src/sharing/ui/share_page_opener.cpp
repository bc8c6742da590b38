// The share picture dialog's opening, apart from the rest of ShareHelper: the dialog itself calls
// ShareHelper to save, copy and link, so the helper's other actions never include the dialog.
#include "controls/ui/show_base_page.h"
#include "sharing/ui/share_helper.h"
#include "sharing/ui/share_page.h"

namespace vorlen::sharing {

QWidget* ShareHelper::showSharePage(const ContentBean& note, QWidget* window, const ShareServices& services) {
    // The frame counts itself among the open dialogs while it shows.
    auto* page = new SharePage(note, services);
    auto* frame = new controls::ShowBasePage(window, page, true, true);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(page, &SharePage::closeRequested, frame, &QDialog::reject);
    frame->open();
    return frame;
}

}  // namespace vorlen::sharing
