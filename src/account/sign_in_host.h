#pragma once

namespace vorlen {

/// What the sign-in page needs of the shell and of later subsystems; the shell implements it.
class SignInHost {
public:
    virtual ~SignInHost() = default;
    /// Empties the in-memory list of import tasks (settings' import service).
    virtual void clearImportTasks() = 0;
    /// Closes every open tool tip before the home page replaces the sign-in page.
    virtual void dismissToolTips() = 0;
    /// Shows the customer-service panel as a dialog ("收不到验证码？").
    virtual void showContactUs() = 0;
    /// Quits the application (the sign-in window's close button).
    virtual void closeApp() = 0;
};

}  // namespace vorlen
