#pragma once

#include <QString>
#include <QStringList>

namespace vorlen::notes {

/// The list's filter and type buttons.
enum class ElementEvent {
    mainBtn,
    needBtn,
    todoBtn,
    textBtn,
    imageAndViodeBtn,
    image,
    video,
    fileBtn,
    voiceBtn,
    scanBtn,
    folderBtn,
    tagListBtn,  // the tag filter; its entry is the second "最近记录"
    locationBtn,
    linkBtn,
    longNote,
    allBtn,
    searchBtn,
};

/// The label shown for the element ("最近记录" for all notes).
[[nodiscard]] QString elementLabel(ElementEvent event);
/// The note-type names the element shows; empty for elements without a type condition.
[[nodiscard]] QStringList elementBlockTypes(ElementEvent event);
/// The element's value text: the type name it stands for (empty for the non-type filters).
[[nodiscard]] QString elementValue(ElementEvent event);
[[nodiscard]] QString elementName(ElementEvent event);

}  // namespace vorlen::notes
