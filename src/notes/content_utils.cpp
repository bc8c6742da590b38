/*
 * Decides which actions a note's menus offer and whether a note is edited as a long note. Small
 * predicates read the note's type, text, attachment and upload state; the public checks build on
 * them, and flagsOf bundles their answers with the favourite mark. Both menu builders take those
 * flags from the caller and don't work them out again, so flags taken before a note changed give a
 * menu that no longer fits it. One builder returns groups, the other a flat list with dividers.
 * Nothing here modifies a note.
 */
#include "notes/content_utils.h"

#include "models/note_text.h"
#include "notes/utils/operate_items.h"

#include <QSet>

namespace vorlen::notes {

namespace {

// Embeds and whitespace don't count: a note holding one image embed and a line break has no text.
// Missing content reads as no text too.
bool hasText(const ContentBean& note) {
    if (!note.content) {
        return false;
    }
    for (const ContentItem& item : *note.content) {
        if (item.insert && !item.isEmbed() && !item.insert->trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// A missing type becomes the empty string, which matches none of the type names compared here.
QString typeOf(const ContentBean& note) {
    return note.type.value_or(QString());
}

// "textAndAudio" is not a voice note here, though savable accepts it.
bool isVoice(const ContentBean& note) {
    return typeOf(note) == QLatin1String("voice") || typeOf(note) == QLatin1String("audio");
}

// Waiting counts like parsing: either one stops the editing of non-voice notes and empties the
// grouped menu.
bool linkBusy(const ContentBean& note) {
    const ParseLinkStatus s = note.parseLinkStatus();
    return s == ParseLinkStatus::parsing || s == ParseLinkStatus::waiting;
}

bool uploaded(const ContentBean& note) {
    return note.isUploadSuccess == UploadStatusType::uploadSuccess ||
           note.isUploadSuccess == UploadStatusType::syncSuccess;
}

bool isImage(const ContentBean& note) {
    return typeOf(note) == QLatin1String("image") || typeOf(note) == QLatin1String("textAndImage");
}

/// A voice note whose recording has no text yet and is not being converted.
bool transcribable(const ContentBean& note) {
    // The optional attachment is tested before its list is read. Any text in the note withdraws
    // the offer, whatever is attached.
    return isVoice(note) && !hasText(note) && note.attachment && !note.attachment->isEmpty() &&
           note.isTranslationText != TransTexting::transTexting;
}

bool savable(const ContentBean& note) {
    static const QSet<QString> types{"voice", "audio", "file", "textAndAudio", "textAndVideo", "video"};
    return types.contains(typeOf(note));
}

/// The action's entry with its label, value, icon and colour.
OperateItem item(NteOperateEvent event) {
    return NteOperateEventExtension::description(event);
}

OperateItem pinItem(const ContentBean& note) {
    return NteOperateEventExtension::toNoteOperate(note);
}

// Only the flag is set; setOperateList recognises dividers by it when it thins them out.
OperateItem divider() {
    OperateItem d;
    d.isDivider = true;
    return d;
}

// Only status 1 counts as encrypted, so a note without a status is offered encryption.
OperateItem cryptItem(const ContentBean& note) {
    return note.encipherStatus.value_or(0) == 1 ? item(NteOperateEvent::decrypt)
                                                : item(NteOperateEvent::encrypt);
}

OperateItem archiveItem(const ContentBean& note) {
    return note.archiveStatus != NoteArchiveStatus::NOT_ARCHIVE ? item(NteOperateEvent::cancelArchive)
                                                                : item(NteOperateEvent::archive);
}

}  // namespace

bool ContentUtils::getIsCopy(const ContentBean& note) {
    return hasText(note);
}

bool ContentUtils::getIsRelated(const ContentBean& note) {
    return hasText(note) && typeOf(note) != QLatin1String("file");
}

bool ContentUtils::getIsEdit(const ContentBean& note) {
    // Voice notes are settled first because their types are not in the set below: text alone makes
    // them editable, and a link being parsed does not matter.
    if (isVoice(note)) {
        return hasText(note);
    }
    if (linkBusy(note)) {
        return false;
    }
    static const QSet<QString> editable{"text",         "image",    "textAndImage", "video",
                                        "textAndVideo", "longNote", "location",     "file"};
    return editable.contains(typeOf(note));
}

// True for a voice note without text whatever its conversion state, which is exactly when
// getIsEdit refuses a voice note.
bool ContentUtils::isTransTextFail(const ContentBean& note) {
    return isVoice(note) && !hasText(note);
}

// The values go in by position, so their order must stay that of the MenuFlags fields.
MenuFlags ContentUtils::flagsOf(const ContentBean& note) {
    return MenuFlags{getIsEdit(note), getIsCopy(note), note.is_collect.value_or(0) == 1, getIsRelated(note)};
}

QList<OperateGroup> ContentUtils::setOperateGroups(const ContentBean& note, const MenuFlags& flags,
                                                   const MenuContext& context) {
    // Tested before the vault, so a vault note whose link is still being parsed gets no groups
    // either.
    if (context.quoteDialog || linkBusy(note)) {
        return {};
    }
    if (note.isVault.value_or(0) == 1) {
        return {OperateGroup{
            std::nullopt, {item(NteOperateEvent::moveOutSafetyBox)}, OperateGroupLayout::vertical}};
    }
    // Favourite, archive and delete are added unconditionally, so this group is never empty and
    // needs no check at the end.
    OperateGroup actions{std::nullopt, {}, OperateGroupLayout::horizontal};
    if (!note.isAppendNote() && !context.inBook) {
        actions.items.append(pinItem(note));
    }
    actions.items.append(flags.isCollect ? item(NteOperateEvent::cancleFavor) : item(NteOperateEvent::favor));
    actions.items.append(archiveItem(note));
    actions.items.append(item(NteOperateEvent::deleteNote));

    OperateGroup ai{QStringLiteral("AI功能"), {}, OperateGroupLayout::vertical};
    if (transcribable(note)) {
        ai.items.append(item(NteOperateEvent::tranText));
    }
    if (flags.isEdit) {
        ai.items.append(item(NteOperateEvent::aiBrainStorm));
    }
    if (flags.isRelated) {
        ai.items.append(item(NteOperateEvent::related));
    }
    OperateGroup tidy{QStringLiteral("整理"), {}, OperateGroupLayout::vertical};
    tidy.items.append(item(NteOperateEvent::moveToFolder));
    tidy.items.append(item(NteOperateEvent::theme));
    // A missing folder id counts as 0, meaning the note lies in no folder to be moved out of.
    if (note.folderId.value_or(0) != 0) {
        tidy.items.append(item(NteOperateEvent::moveOutFolder));
    }
    tidy.items.append(item(NteOperateEvent::moveInSafetyBox));
    if (uploaded(note)) {
        tidy.items.append(cryptItem(note));
    }
    if (context.pageTypeIsPage && !context.inBook) {
        tidy.items.append(item(NteOperateEvent::batchOperate));
    }
    OperateGroup exports{QStringLiteral("导出"), {}, OperateGroupLayout::vertical};
    if (flags.isCopy) {
        exports.items.append(item(NteOperateEvent::exportWord));
    }
    if (flags.isCopy || isImage(note)) {
        exports.items.append(item(NteOperateEvent::exportPdf));
    }
    if (savable(note)) {
        exports.items.append(item(NteOperateEvent::downloadOther));
    }
    QList<OperateGroup> groups{actions};
    // Empty groups are dropped so that no title stands over nothing: a location note without text
    // has nothing to export and shows only the first three groups.
    for (const OperateGroup& g : {ai, tidy, exports}) {
        if (!g.items.isEmpty()) {
            groups.append(g);
        }
    }
    return groups;
}

QList<OperateItem> ContentUtils::setOperateList(const ContentBean& note, const MenuFlags& flags,
                                                const MenuContext& context) {
    QList<OperateItem> list;
    if (note.isVault.value_or(0) == 1) {
        if (flags.isCopy && !note.isContentEmpty() && typeOf(note) != QLatin1String("longNote")) {
            list.append(item(NteOperateEvent::copy));
            list.append(item(NteOperateEvent::copyMarkDown));
        }
        list.append(item(NteOperateEvent::append));
        list.append(divider());
        list.append(item(NteOperateEvent::moveOutSafetyBox));
    } else {
        // Being editable is not enough for a long note: without text it lists the brainstorm entry
        // with no dividers around it.
        const bool dividers = flags.isRelated || (flags.isEdit && typeOf(note) != QLatin1String("longNote"));
        if (!note.isAppendNote() && !context.inBook) {
            list.append(pinItem(note));
        }
        if (!list.isEmpty() && dividers) {
            list.append(divider());
        }
        if (isImage(note)) {
            list.append(item(NteOperateEvent::aiIdentifyImage));
        }
        if (transcribable(note)) {
            list.append(item(NteOperateEvent::tranText));
        }
        if (flags.isEdit) {
            list.append(item(NteOperateEvent::aiBrainStorm));
        }
        if (flags.isRelated) {
            list.append(item(NteOperateEvent::related));
        }
        if (dividers) {
            list.append(divider());
        }
        list.append(item(NteOperateEvent::moveInSafetyBox));
        if (uploaded(note)) {
            list.append(cryptItem(note));
        }
        if (flags.isCopy) {
            list.append(item(NteOperateEvent::exportWord));
        }
        if (flags.isCopy || isImage(note)) {
            list.append(item(NteOperateEvent::exportPdf));
        }
        if (!context.inBook) {
            list.append(item(NteOperateEvent::batchOperate));
        }
        list.append(archiveItem(note));
        if (savable(note)) {
            list.append(item(NteOperateEvent::downloadOther));
        }
        list.append(item(NteOperateEvent::deleteNote));
    }
    // Dividers never stand first or last, nor twice in a row.
    QList<OperateItem> out;
    // For example, divider, A, divider, divider, B, divider leaves this loop as A, divider, B,
    // divider.
    for (const OperateItem& i : list) {
        if (i.isDivider && (out.isEmpty() || out.last().isDivider)) {
            continue;
        }
        out.append(i);
    }
    // The loop above can't tell that a divider will be the last entry, so a trailing one is
    // removed here.
    while (!out.isEmpty() && out.last().isDivider) {
        out.removeLast();
    }
    return out;
}

// Overflow decides first, then a single rich element, and only then the length of the text.
bool ContentUtils::shouldEditAsLongNote(const ContentBean& note, bool overflowsCard) {
    if (overflowsCard || note.isOverflow) {
        return true;
    }
    static const QList<ElementType> kRich{ElementType::quote,  ElementType::image, ElementType::video,
                                          ElementType::audio,  ElementType::file,  ElementType::table,
                                          ElementType::formula};
    const ContentList content = note.content.value_or(ContentList{});
    for (const ContentItem& op : content) {
        if (kRich.contains(op.attributes.type)) {
            return true;
        }
    }
    // Trimming comes first so that blank lines at either end don't add to the counts.
    const QString text = note_text::getCopyValue(content).trimmed();
    // Six lines (five breaks) and 200 characters still pass as a short note; a seventh line or
    // character 201 makes it long. QString counts UTF-16 units, so many emoji count as two.
    return !text.isEmpty() && (text.split(u'\n').size() > 6 || text.size() > 200);
}

}  // namespace vorlen::notes
