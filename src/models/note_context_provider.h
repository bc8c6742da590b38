#pragma once

#include <QString>

#include <optional>

namespace vorlen {

/// Where the user is writing a new note, as far as its placement goes. The shell's note
/// context implements it and installs one process-wide instance; with none, notes are not
/// placed in a folder or book.
class NoteContextProvider {
public:
    enum class Context { other, mainNotes, bookDetail };

    virtual ~NoteContextProvider() = default;

    [[nodiscard]] virtual Context current() const = 0;
    /// The id text of the folder selected in the left panel while its folder filter is on;
    /// nothing when there is no panel, no folder filter or no selection.
    [[nodiscard]] virtual std::optional<QString> selectedFolderId() const = 0;
    /// Whether a book's detail page controller exists.
    [[nodiscard]] virtual bool hasBookDetail() const = 0;
    /// The open book's "book_id"; nothing when the book has none.
    [[nodiscard]] virtual std::optional<qint64> openBookId() const = 0;

    [[nodiscard]] static NoteContextProvider* instance();
    /// Installs `provider` (nullptr removes it); the caller keeps ownership.
    static void setInstance(NoteContextProvider* provider);
};

}  // namespace vorlen
