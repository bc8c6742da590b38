#pragma once

namespace vorlen {
namespace notes {
class ContentBottom;
class ContentController;
namespace ui {
class ContentPage;
}
}  // namespace notes

/// The composer turns compact while the page's calendar day (the heatmap's) is chosen, and back
/// once it is cleared.
void followCalendarDay(notes::ContentController& controller, notes::ContentBottom& composer);

/// The list sub-menu shows its expand control while the pointer is over the page's top bar.
void followTopBarHover(notes::ui::ContentPage& page);

}  // namespace vorlen
