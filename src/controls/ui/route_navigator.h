#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>

namespace vorlen::controls {

/// A nested stack of named pages inside one area (a feature's list and its detail pages): push
/// by name with arguments, pop, pop to the first page. Pages replace each other at once, with
/// no transition; a popped page is deleted. Keyboard focus stays inside the stack.
class RouteNavigator final : public QStackedWidget {
    Q_OBJECT

public:
    /// Builds the page of a route; `arguments` are the push's.
    using Builder = std::function<QWidget*(const QVariant& arguments, RouteNavigator& navigator)>;

    explicit RouteNavigator(QString initialRoute, QWidget* parent = nullptr);
    ~RouteNavigator() override;

    void addRoute(const QString& name, Builder builder);
    /// The page of any name without a route of its own.
    void setFallback(Builder builder) { _fallback = std::move(builder); }
    /// Builds the initial route (once).
    void start(const QVariant& arguments = {});

    /// Pushes the page of `name`; false when no builder answers it.
    bool push(const QString& name, const QVariant& arguments = {});
    /// Pops the top page; the first page stays. False when only it is left.
    bool pop();
    void popToFirst();

    [[nodiscard]] int depth() const { return static_cast<int>(_stack.size()); }
    [[nodiscard]] QString topRoute() const { return _stack.isEmpty() ? QString() : _stack.last().name; }
    [[nodiscard]] QStringList routeNames() const;
    [[nodiscard]] QWidget* topPage() const { return _stack.isEmpty() ? nullptr : _stack.last().page.data(); }

Q_SIGNALS:
    /// A page was built for `name` and shown.
    void routeBuilt(const QString& name, QWidget* page);
    void topChanged();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    struct Entry {
        QString name;
        QPointer<QWidget> page;
    };
    QWidget* build(const QString& name, const QVariant& arguments);

    QString _initial;
    std::map<QString, Builder> _routes;
    Builder _fallback;
    QList<Entry> _stack;
};

}  // namespace vorlen::controls
