/*
 * Builds the password and phone check pages and wires them to one of two navigators: the box's own
 * or the settings one. Pages know nothing of navigation; they call host callbacks, which are
 * filled here with moves on the navigator. Moves that take away the calling page are put off to
 * the next event loop turn, and navigators are held weakly because they may be gone by then. A
 * passed phone check leads in both cases to a password page carrying the SMS code.
 */
#include "safety_box/ui/safety_box_routes.h"

#include <QPointer>
#include <QTimer>

#include "controls/ui/route_navigator.h"
#include "safety_box/safety_box_check_phone_controller.h"
#include "safety_box/ui/safety_box_check_phone_page.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "safety_box/ui/safety_box_setting_page.h"

namespace vorlen::safety_box::ui {

namespace {

// Runs `f` on the next turn of the event loop: a page never deletes itself inside its own call.
void later(QObject* context, std::function<void()> f) {
    // The timer is tied to `context`: if that object dies first, `f` does not run.
    QTimer::singleShot(0, context, std::move(f));
}

SafeBoxPwdControllerDeps pwdDeps(const SafetyBoxRouteDeps& deps, PwdPageHost host) {
    SafeBoxPwdControllerDeps out;
    out.apis = deps.apis;
    out.store = deps.store;
    out.userId = deps.userId;
    out.host = std::move(host);
    out.minStatusMs = deps.minStatusMs;
    return out;
}

QWidget* pwdPage(const SafetyBoxRouteDeps& deps, std::optional<SafetyBoxPwdPageArgs> args, PwdPageHost host,
                 std::function<void()> back) {
    auto* controller = new SafeBoxPwdController(std::move(args), pwdDeps(deps, std::move(host)));
    auto* page = new SafetyBoxPwdPage(controller, std::move(back));
    // The controller is passed as the context of the watch, and the callback checks it again
    // before use, so a late index change does not reach a deleted page.
    if (deps.watchPageIndex) {
        QPointer<SafeBoxPwdController> owner(controller);
        deps.watchPageIndex(controller, [owner](int index) {
            if (owner) {
                owner->onAppPageChanged(index);
            }
        });
    }
    return page;
}

QWidget* phonePage(const SafetyBoxRouteDeps& deps, bool inBox, std::function<void(const QString&)> verified,
                   std::function<void()> back) {
    SafetyBoxCheckPhoneDeps phoneDeps;
    phoneDeps.apis = deps.apis;
    phoneDeps.phone = deps.phone;
    phoneDeps.contactUs = deps.contactUs;
    phoneDeps.verified = std::move(verified);
    phoneDeps.tickMs = deps.smsTickMs;
    auto* controller = new SafetyBoxCheckPhoneController(inBox, std::move(phoneDeps));
    return new SafetyBoxCheckPhonePage(controller, std::move(back));
}

// Arguments for choosing a new password after the phone check; `inBox` tells the two flows apart,
// true from the box's navigator and false from the settings.
SafetyBoxPwdPageArgs resetArgs(const QString& code, bool inBox) {
    SafetyBoxPwdPageArgs args;
    args.pwdType = PwdType::forgetPwd;
    args.smsCode = code;
    args.isInSafetyBox = inBox;
    args.isForNoteEncryption = false;
    return args;
}

}  // namespace

QWidget* buildBoxRoute(const SafetyBoxRouteDeps& deps, const QString& route,
                       const std::optional<SafetyBoxPwdPageArgs>& args, BoxNavigator& navigator) {
    BoxNavigator* nav = &navigator;
    // BoxNavigator is not itself a QObject, so the cast finds the object behind it to watch its
    // lifetime. For a navigator that is no QObject the cast gives null and the callbacks below do
    // nothing.
    auto* anchor = dynamic_cast<QObject*>(nav);
    QPointer<QObject> alive(anchor);
    if (route == kBoxRoute) {
        // The result is null when no list builder was given, so the caller has to allow for that.
        return deps.buildBoxList ? deps.buildBoxList(navigator) : nullptr;
    }
    if (route == kForgotPwdRoute) {
        return phonePage(deps, true,
                         [nav, alive](const QString& code) {
                             if (alive) {
                                 later(alive, [nav, alive, code] {
                                     if (alive) {
                                         nav->replaceAll(kPwdRoute, resetArgs(code, true));
                                     }
                                 });
                             }
                         },
                         {});
    }
    // Every route name not matched above ends here, on the password page. Only opening the box and
    // the forgot step are set in the host, and no back callback is given.
    PwdPageHost host;
    host.openBox = [nav, alive] {
        if (alive) {
            later(alive, [nav, alive] {
                if (alive) {
                    nav->replaceTop(kBoxRoute);
                }
            });
        }
    };
    host.pushForgot = [nav, alive] {
        if (alive) {
            later(alive, [nav, alive] {
                if (alive) {
                    nav->push(kForgotPwdRoute);
                }
            });
        }
    };
    return pwdPage(deps, args, std::move(host), {});
}

void installSettingsRoutes(const SafetyBoxRouteDeps& deps, controls::RouteNavigator& settings) {
    // The route builders below copy `deps`, so the caller's struct may go away, but the objects
    // its pointers name must outlive the routes.
    QPointer<controls::RouteNavigator> nav(&settings);
    auto popLater = [nav] {
        if (nav) {
            later(nav, [nav] {
                if (nav) {
                    nav->pop();
                }
            });
        }
    };
    settings.addRoute(
        QStringLiteral("/safetyBoxSettingPage"),
        [deps, nav, popLater](const QVariant&, controls::RouteNavigator&) {
            SafetyBoxSettingPageDeps page;
            page.apis = deps.apis;
            page.store = deps.store;
            page.userId = deps.userId;
            page.minStatusMs = deps.minStatusMs;
            page.back = popLater;
            page.openPassword = [nav](const SafetyBoxPwdPageArgs& args, std::function<void()> closed) {
                // If the push fails, `closed` is not called at all.
                if (!nav || !nav->push(kPwdRoute, QVariant::fromValue(args))) {
                    return;
                }
                if (closed) {
                    // Right after the push the top page is the new password page. Its destruction
                    // triggers `closed` however it was left, so the callback says nothing about
                    // whether a password was set.
                    QObject::connect(nav->topPage(), &QObject::destroyed, nav, [closed] { closed(); });
                }
            };
            page.openForgotPassword = [nav] {
                if (nav) {
                    nav->push(kForgotPwdRoute);
                }
            };
            return new SafetyBoxSettingPage(std::move(page), nullptr);
        });
    settings.addRoute(kPwdRoute, [deps, nav, popLater](const QVariant& arguments, controls::RouteNavigator&) {
        std::optional<SafetyBoxPwdPageArgs> args;
        // A push without fitting arguments leaves `args` empty, and the controller gets none.
        if (arguments.canConvert<SafetyBoxPwdPageArgs>()) {
            args = arguments.value<SafetyBoxPwdPageArgs>();
        }
        PwdPageHost host;
        host.closePage = popLater;
        host.relockBox = deps.relockBox;
        host.replaceWithForgot = [nav] {
            if (nav) {
                later(nav, [nav] {
                    if (nav) {
                        // Pop comes first: the other way round it would take away the page just
                        // pushed. From settings, password the stack becomes settings, phone check,
                        // so back returns to the settings.
                        nav->pop();
                        nav->push(kForgotPwdRoute);
                    }
                });
            }
        };
        return pwdPage(deps, std::move(args), std::move(host), popLater);
    });
    settings.addRoute(kForgotPwdRoute, [deps, nav, popLater](const QVariant&, controls::RouteNavigator&) {
        return phonePage(
            deps, false,
            [nav](const QString& code) {
                if (nav) {
                    later(nav, [nav, code] {
                        if (nav) {
                            // The same swap in the other direction: settings, phone check becomes
                            // settings, password, now with the code in its arguments.
                            nav->pop();
                            nav->push(kPwdRoute, QVariant::fromValue(resetArgs(code, false)));
                        }
                    });
                }
            },
            popLater);
    });
}

}  // namespace vorlen::safety_box::ui
