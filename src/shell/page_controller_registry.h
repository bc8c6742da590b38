#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vorlen {

/// The page controllers of one window session, found by type and an optional tag. The registry
/// owns them; removing one destroys it. Held by `AppSession`, never a process global.
class PageControllerRegistry final {
public:
    PageControllerRegistry() = default;
    ~PageControllerRegistry() { removeAll(); }
    PageControllerRegistry(const PageControllerRegistry&) = delete;
    PageControllerRegistry& operator=(const PageControllerRegistry&) = delete;

    /// Registers `controller` under its type and `tag`, replacing (and destroying) one already
    /// registered under the same pair. Returns the registered controller.
    template <class T>
    T& put(std::unique_ptr<T> controller, const QString& tag = {}) {
        T* raw = controller.get();
        remove(std::type_index(typeid(T)), tag);
        _entries.push_back(
            Entry{std::type_index(typeid(T)), tag, typeName<T>(),
                  std::shared_ptr<void>(controller.release(), [](void* p) { delete static_cast<T*>(p); })});
        return *raw;
    }

    /// Registers `controller` under the class name `name` (for controllers handed over by name,
    /// as the folder controllers are), replacing one of the same name.
    void putNamed(const QString& name, std::unique_ptr<QObject> controller) {
        removeNamed({name});
        _entries.push_back(Entry{
            std::type_index(typeid(QObject)), QString(), name,
            std::shared_ptr<void>(controller.release(), [](void* p) { delete static_cast<QObject*>(p); })});
    }

    /// The controller registered by `putNamed` under `name`, nullptr when none is.
    [[nodiscard]] QObject* findNamed(const QString& name) const {
        for (const Entry& e : _entries) {
            if (e.name == name && e.type == std::type_index(typeid(QObject))) {
                return static_cast<QObject*>(e.object.get());
            }
        }
        return nullptr;
    }

    /// The controller registered under `T` and `tag`, nullptr when none is.
    template <class T>
    [[nodiscard]] T* find(const QString& tag = {}) const {
        for (const Entry& e : _entries) {
            if (e.type == std::type_index(typeid(T)) && e.tag == tag) {
                return static_cast<T*>(e.object.get());
            }
        }
        return nullptr;
    }

    template <class T>
    [[nodiscard]] bool contains(const QString& tag = {}) const {
        return find<T>(tag) != nullptr;
    }

    /// Removes the controller registered under `T` and `tag`, if any.
    template <class T>
    void remove(const QString& tag) {
        remove(std::type_index(typeid(T)), tag);
    }

    /// Removes every controller of type `T`, whatever its tag.
    template <class T>
    void removeType() {
        removeIf([](const Entry& e) { return e.type == std::type_index(typeid(T)); });
    }

    /// Whether a controller of the unqualified class name `name` is registered (for controllers
    /// of a higher layer that the shell only asks about).
    [[nodiscard]] bool containsNamed(const QString& name) const {
        for (const Entry& e : _entries) {
            if (e.name == name) {
                return true;
            }
        }
        return false;
    }

    /// Removes every controller whose unqualified class name is in `names` (the sign-out's list).
    void removeNamed(const QStringList& names) {
        removeIf([&names](const Entry& e) { return names.contains(e.name); });
    }

    /// Removes every controller, newest first.
    void removeAll() {
        while (!_entries.empty()) {
            // Move out before destroying: a controller's destructor may look into the registry.
            Entry last = std::move(_entries.back());
            _entries.pop_back();
        }
    }

    [[nodiscard]] int size() const { return static_cast<int>(_entries.size()); }

    /// The unqualified class name the registry keeps for `T` ("ContentController").
    template <class T>
    [[nodiscard]] static QString typeName() {
        if constexpr (std::is_base_of_v<QObject, T>) {
            return unqualified(QString::fromLatin1(T::staticMetaObject.className()));
        } else {
            int status = 0;
            char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
            QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(T).name());
            std::free(demangled);
            return unqualified(name);
        }
    }

private:
    struct Entry {
        std::type_index type;
        QString tag;
        QString name;
        std::shared_ptr<void> object;
    };

    static QString unqualified(const QString& name) {
        const qsizetype at = name.lastIndexOf(QStringLiteral("::"));
        return at < 0 ? name : name.mid(at + 2);
    }

    void remove(std::type_index type, const QString& tag) {
        removeIf([&](const Entry& e) { return e.type == type && e.tag == tag; });
    }

    template <class Pred>
    void removeIf(Pred pred) {
        std::vector<Entry> removed;
        for (auto it = _entries.begin(); it != _entries.end();) {
            if (pred(*it)) {
                removed.push_back(std::move(*it));
                it = _entries.erase(it);
            } else {
                ++it;
            }
        }
        // Destroyed here, after the list is consistent again.
        while (!removed.empty()) {
            removed.pop_back();
        }
    }

    std::vector<Entry> _entries;
};

}  // namespace vorlen
