/*
 * Defines the shared enumerations and a compile-time table for each, from which generic templates
 * convert values to and from names, positions and numbers. VORLEN_ENUM_INFO specialises EnumInfo
 * for one enumeration, and the lookups scan or index its entries in the order written there.
 * Position and number are separate encodings that differ for some types, so a value must be read
 * back with the counterpart of the function that wrote it. A new enumerator needs a table entry
 * too, as the compiler does not notice a missing one.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vorlen {

/// Shared enumerations whose values are stored, sent or compared across features. Each one
/// has an `EnumInfo` entry with its name and its values in declared order; the underlying
/// integer is the value's own number where it has one, else its position.

enum class KeyboardSetType { enter = 0, enterAndShift = 1 };
// Numbers start at 1 while positions start at 0: NORMAL has number 1 and position 0, and the
// number 0 matches no value.
enum class NoteDeleteStatus { NORMAL = 1, RECYCLE = 2 };
// Numbered from 1 as well, so each number is one above the position: FILE is number 4 at position
// 3.
enum class AttachmentType { IMAGE = 1, AUDIO = 2, VIDEO = 3, FILE = 4 };
enum class NoteArchiveStatus { NOT_ARCHIVE = 0, ARCHIVE = 1 };
enum class ShowPageType { DIALOG = 0, PAGE = 1 };
// No numbers are written, so each value's number is its position, from mp4 = 0 to ogg = 12.
// Inserting a value in the middle shifts every later one.
enum class ParseVideoEnum { mp4, wmv, m4v, flv, rmvb, dat, mov, mkv, webm, avi, mpeg, three3gp, ogg };
// "ogg" is also a name in ParseVideoEnum, so that name alone does not tell audio from video; here
// its position is 5, there 12.
enum class ParseAudioFileEnum { mp3, wav, m4a, wma, aac, ogg, amr, flac, aiff };
enum class NoteShowType { quoteDialog = 0, detailPage = 1, relatedNotesInDetailPage = 2 };
enum class FileUploadStatus { NOT_STARTED = 0, UPLOADING = 1, UPLOAD_SUCCESS = 2, UPLOAD_FAILED = 3 };
// The numbers follow from the order alone, so a new event placed before the end renumbers those
// after it.
enum class NteOperateEvent {
    favor,
    cancleFavor,
    edit,
    aiIdentifyImage,
    aiExtractTxt,
    // The word delete is reserved in C++, so the enumerator has another name; enumFromName finds
    // it by "delete" and not by "deleteNote".
    deleteNote,  // "delete"
    todo,
    cancelTodo,
    downloadOther,
    copy,
    copyMarkDown,
    tranText,
    deleteDb,
    recover,
    related,
    share,
    append,
    aiBrainStorm,
    moveToFolder,
    moveOutFolder,
    theme,
    archive,
    cancelArchive,
    batchOperate,
    moveInSafetyBox,
    moveOutSafetyBox,
    encrypt,
    decrypt,
    exportWord,
    exportPdf,
};
enum class CopyType { text = 0, image = 1 };
// The numbers 0 to 3 run parallel to FileUploadStatus, but the names differ and two sync results
// follow, with failure before success.
enum class UploadStatusType {
    notUpload = 0,
    uploading = 1,
    uploadSuccess = 2,
    uploadFail = 3,
    syncFail = 4,
    syncSuccess = 5,
};
// The number 2 is skipped, so archive has number 3 but position 2: enumFromNumber(2) and
// enumAtIndex(3) both find nothing.
enum class UploadMaxTimeType { block = 0, tag = 1, archive = 3 };
// The enumerator deleted carries the name "delete" in the table, again because that word is
// reserved.
enum class BlockActiveType { unthing = 0, add = 1, edit = 2, deleted = 3 /* "delete" */, conflict = 4 };
// transTextingFromStatus() reads these numbers and turns any number outside 0 to 3 into
// unTransText.
enum class TransTexting { unTransText = 0, transTexting = 1, transTextSuccess = 2, transTextFail = 3 };
enum class IsParse { unParse = 0, parse = 1 };
enum class ArchivePageEnum { archive = 0, recycle = 1 };

/// The kinds of Delta operation. Text, tag and link carry plain text; the others are embeds
/// whose insert is a JSON text.
enum class ElementType { text, tag, link, quote, image, video, audio, file, table, formula };

/// The kinds of note; each value's name is a note's `type` text.
enum class BlockType {
    // Names such as "link" also occur in ElementType, but positions do not carry over: link is 7
    // here and 2 there.
    text,
    image,
    voice,
    video,
    file,
    location,
    audio,
    link,
    longNote,
    textAndImage,
    textAndVideo,
    textAndAudio,
    folder,
};

// One table row. It stays a plain aggregate so that the macro's braced pairs can initialise it.
template <typename E>
struct EnumEntry {
    E value;
    // Refers to a string literal, which lives as long as the program, so the view cannot dangle.
    // It may differ from the enumerator's spelling.
    std::string_view name;
};

// Declared without a definition on purpose of safety at compile time: using a lookup with an
// enumeration that has no table fails to compile.
template <typename E>
struct EnumInfo;

// The type name is the macro argument turned into text, so it must be written without a namespace
// for enumText() to print it bare. The variadic part lets the commas inside the braced pairs
// through, and std::to_array counts the rows. Use it inside namespace vorlen, where EnumInfo is
// declared.
#define VORLEN_ENUM_INFO(E, ...)                                                    \
    template <>                                                                     \
    struct EnumInfo<E> {                                                            \
        static constexpr std::string_view typeName = #E;                            \
        static constexpr auto entries = std::to_array<EnumEntry<E>>({__VA_ARGS__}); \
    };

// The rows of each table must follow the enumerators' order, because enumIndex() and enumAtIndex()
// take a position from the row and not from the enum. Swapping two rows would change the meaning
// of stored positions without a compile error.
VORLEN_ENUM_INFO(KeyboardSetType, {KeyboardSetType::enter, "enter"},
                 {KeyboardSetType::enterAndShift, "enterAndShift"})
VORLEN_ENUM_INFO(NoteDeleteStatus, {NoteDeleteStatus::NORMAL, "NORMAL"},
                 {NoteDeleteStatus::RECYCLE, "RECYCLE"})
VORLEN_ENUM_INFO(AttachmentType, {AttachmentType::IMAGE, "IMAGE"}, {AttachmentType::AUDIO, "AUDIO"},
                 {AttachmentType::VIDEO, "VIDEO"}, {AttachmentType::FILE, "FILE"})
VORLEN_ENUM_INFO(NoteArchiveStatus, {NoteArchiveStatus::NOT_ARCHIVE, "NOT_ARCHIVE"},
                 {NoteArchiveStatus::ARCHIVE, "ARCHIVE"})
VORLEN_ENUM_INFO(ShowPageType, {ShowPageType::DIALOG, "DIALOG"}, {ShowPageType::PAGE, "PAGE"})
VORLEN_ENUM_INFO(ParseVideoEnum, {ParseVideoEnum::mp4, "mp4"}, {ParseVideoEnum::wmv, "wmv"},
                 {ParseVideoEnum::m4v, "m4v"}, {ParseVideoEnum::flv, "flv"}, {ParseVideoEnum::rmvb, "rmvb"},
                 {ParseVideoEnum::dat, "dat"}, {ParseVideoEnum::mov, "mov"}, {ParseVideoEnum::mkv, "mkv"},
                 {ParseVideoEnum::webm, "webm"}, {ParseVideoEnum::avi, "avi"}, {ParseVideoEnum::mpeg, "mpeg"},
                 {ParseVideoEnum::three3gp, "three3gp"}, {ParseVideoEnum::ogg, "ogg"})
VORLEN_ENUM_INFO(ParseAudioFileEnum, {ParseAudioFileEnum::mp3, "mp3"}, {ParseAudioFileEnum::wav, "wav"},
                 {ParseAudioFileEnum::m4a, "m4a"}, {ParseAudioFileEnum::wma, "wma"},
                 {ParseAudioFileEnum::aac, "aac"}, {ParseAudioFileEnum::ogg, "ogg"},
                 {ParseAudioFileEnum::amr, "amr"}, {ParseAudioFileEnum::flac, "flac"},
                 {ParseAudioFileEnum::aiff, "aiff"})
VORLEN_ENUM_INFO(NoteShowType, {NoteShowType::quoteDialog, "quoteDialog"},
                 {NoteShowType::detailPage, "detailPage"},
                 {NoteShowType::relatedNotesInDetailPage, "relatedNotesInDetailPage"})
VORLEN_ENUM_INFO(FileUploadStatus, {FileUploadStatus::NOT_STARTED, "NOT_STARTED"},
                 {FileUploadStatus::UPLOADING, "UPLOADING"},
                 {FileUploadStatus::UPLOAD_SUCCESS, "UPLOAD_SUCCESS"},
                 {FileUploadStatus::UPLOAD_FAILED, "UPLOAD_FAILED"})
VORLEN_ENUM_INFO(NteOperateEvent, {NteOperateEvent::favor, "favor"},
                 {NteOperateEvent::cancleFavor, "cancleFavor"}, {NteOperateEvent::edit, "edit"},
                 {NteOperateEvent::aiIdentifyImage, "aiIdentifyImage"},
                 {NteOperateEvent::aiExtractTxt, "aiExtractTxt"}, {NteOperateEvent::deleteNote, "delete"},
                 {NteOperateEvent::todo, "todo"}, {NteOperateEvent::cancelTodo, "cancelTodo"},
                 {NteOperateEvent::downloadOther, "downloadOther"}, {NteOperateEvent::copy, "copy"},
                 {NteOperateEvent::copyMarkDown, "copyMarkDown"}, {NteOperateEvent::tranText, "tranText"},
                 {NteOperateEvent::deleteDb, "deleteDb"}, {NteOperateEvent::recover, "recover"},
                 {NteOperateEvent::related, "related"}, {NteOperateEvent::share, "share"},
                 {NteOperateEvent::append, "append"}, {NteOperateEvent::aiBrainStorm, "aiBrainStorm"},
                 {NteOperateEvent::moveToFolder, "moveToFolder"},
                 {NteOperateEvent::moveOutFolder, "moveOutFolder"}, {NteOperateEvent::theme, "theme"},
                 {NteOperateEvent::archive, "archive"}, {NteOperateEvent::cancelArchive, "cancelArchive"},
                 {NteOperateEvent::batchOperate, "batchOperate"},
                 {NteOperateEvent::moveInSafetyBox, "moveInSafetyBox"},
                 {NteOperateEvent::moveOutSafetyBox, "moveOutSafetyBox"},
                 {NteOperateEvent::encrypt, "encrypt"}, {NteOperateEvent::decrypt, "decrypt"},
                 {NteOperateEvent::exportWord, "exportWord"}, {NteOperateEvent::exportPdf, "exportPdf"})
VORLEN_ENUM_INFO(CopyType, {CopyType::text, "text"}, {CopyType::image, "image"})
VORLEN_ENUM_INFO(UploadStatusType, {UploadStatusType::notUpload, "notUpload"},
                 {UploadStatusType::uploading, "uploading"},
                 {UploadStatusType::uploadSuccess, "uploadSuccess"},
                 {UploadStatusType::uploadFail, "uploadFail"}, {UploadStatusType::syncFail, "syncFail"},
                 {UploadStatusType::syncSuccess, "syncSuccess"})
VORLEN_ENUM_INFO(UploadMaxTimeType, {UploadMaxTimeType::block, "block"}, {UploadMaxTimeType::tag, "tag"},
                 {UploadMaxTimeType::archive, "archive"})
VORLEN_ENUM_INFO(BlockActiveType, {BlockActiveType::unthing, "unthing"}, {BlockActiveType::add, "add"},
                 {BlockActiveType::edit, "edit"}, {BlockActiveType::deleted, "delete"},
                 {BlockActiveType::conflict, "conflict"})
VORLEN_ENUM_INFO(TransTexting, {TransTexting::unTransText, "unTransText"},
                 {TransTexting::transTexting, "transTexting"},
                 {TransTexting::transTextSuccess, "transTextSuccess"},
                 {TransTexting::transTextFail, "transTextFail"})
VORLEN_ENUM_INFO(IsParse, {IsParse::unParse, "unParse"}, {IsParse::parse, "parse"})
VORLEN_ENUM_INFO(ArchivePageEnum, {ArchivePageEnum::archive, "archive"},
                 {ArchivePageEnum::recycle, "recycle"})
VORLEN_ENUM_INFO(ElementType, {ElementType::text, "text"}, {ElementType::tag, "tag"},
                 {ElementType::link, "link"}, {ElementType::quote, "quote"}, {ElementType::image, "image"},
                 {ElementType::video, "video"}, {ElementType::audio, "audio"}, {ElementType::file, "file"},
                 {ElementType::table, "table"}, {ElementType::formula, "formula"})
VORLEN_ENUM_INFO(BlockType, {BlockType::text, "text"}, {BlockType::image, "image"},
                 {BlockType::voice, "voice"}, {BlockType::video, "video"}, {BlockType::file, "file"},
                 {BlockType::location, "location"}, {BlockType::audio, "audio"}, {BlockType::link, "link"},
                 {BlockType::longNote, "longNote"}, {BlockType::textAndImage, "textAndImage"},
                 {BlockType::textAndVideo, "textAndVideo"}, {BlockType::textAndAudio, "textAndAudio"},
                 {BlockType::folder, "folder"})

/// The value's own name ("uploadSuccess").
template <typename E>
[[nodiscard]] QString enumName(E value) {
    // A linear scan is enough for these short tables, and it also works where the numbers have
    // gaps or do not start at 0.
    for (const auto& e : EnumInfo<E>::entries) {
        if (e.value == value) {
            // The length is passed along because a string_view does not promise a closing zero.
            // Latin-1 suits the names, which are plain ASCII.
            return QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
        }
    }
    // Reached by a value without a row, such as one cast from an unlisted integer; enumText() then
    // ends with the point.
    return {};
}

/// The printed form: enumeration name, a point and the value name ("UploadStatusType.uploadSuccess").
template <typename E>
[[nodiscard]] QString enumText(E value) {
    const auto& t = EnumInfo<E>::typeName;
    return QString::fromLatin1(t.data(), qsizetype(t.size())) + QLatin1Char('.') + enumName(value);
}

/// Position of the value in declared order (what the position-encoded keys store).
template <typename E>
[[nodiscard]] int enumIndex(E value) {
    const auto& entries = EnumInfo<E>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The result is the row's place, not the value's number: UploadMaxTimeType::archive gives
        // 2, although its number is 3.
        if (entries[i].value == value) {
            return int(i);
        }
    }
    // No row holds the value. Passing this -1 to enumAtIndex() gives nothing, so it cannot turn
    // into another value.
    return -1;
}

/// The value at a position; nothing outside the list.
template <typename E>
[[nodiscard]] std::optional<E> enumAtIndex(qint64 index) {
    const auto& entries = EnumInfo<E>::entries;
    // The size is cast to a signed type so that both comparisons are signed, and negative
    // positions are refused before the cast to size_t below, which would make them huge.
    if (index < 0 || index >= qint64(entries.size())) {
        return std::nullopt;
    }
    return entries[std::size_t(index)].value;
}

/// The value's own number (what the number-encoded keys store).
template <typename E>
[[nodiscard]] int enumNumber(E value) {
    // Needs no table, so it also returns a number for a value without a row, one that
    // enumFromNumber() will not accept back.
    return static_cast<int>(value);
}

/// The first value, in declared order, whose own number is `number`.
template <typename E>
[[nodiscard]] std::optional<E> enumFromNumber(qint64 number) {
    for (const auto& e : EnumInfo<E>::entries) {
        // Compared in 64 bits rather than by casting the input to the enum: 4294967297 would
        // shrink to 1 in 32 bits and match a wrong value, while here it matches none.
        if (static_cast<qint64>(e.value) == number) {
            return e.value;
        }
    }
    // Unknown numbers are reported as nothing, which leaves the choice of a default to the caller,
    // as transTextingFromStatus() does with value_or.
    return std::nullopt;
}

/// The value whose name equals `name` exactly (names are case-sensitive).
template <typename E>
[[nodiscard]] std::optional<E> enumFromName(const QString& name) {
    for (const auto& e : EnumInfo<E>::entries) {
        // Compares with the table's text without building a QString for each row. Nothing is
        // trimmed or folded, so "Image" or "image " does not find "image".
        if (name == QLatin1String(e.name.data(), qsizetype(e.name.size()))) {
            return e.value;
        }
    }
    return std::nullopt;
}

/// File extension of a video kind: the value's name, except "3gp" for three3gp.
[[nodiscard]] QString videoExtension(ParseVideoEnum value);

/// `TransTexting` whose number is `status`; `unTransText` for any other number.
[[nodiscard]] TransTexting transTextingFromStatus(qint64 status);

/// The `ElementType` named `name`; `text` for an absent name or one not in the list.
[[nodiscard]] ElementType elementTypeFromName(const std::optional<QString>& name);

/// A note's kind from its type text; `text` when no kind has that name.
[[nodiscard]] BlockType blockTypeFromName(const std::optional<QString>& name);

}  // namespace vorlen
