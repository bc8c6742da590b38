/*
 * Maps each ElementEvent to its fixed strings: the Chinese label on screen, the note types it
 * lists, its value text and its identifier. The four functions are independent switches with no
 * shared state, so a new enumerator has to be handled in each of them by hand. elementLabel and
 * elementName name every enumerator, while elementBlockTypes and elementValue name the same eight
 * type elements and let the others fall to an empty result.
 */
#include "notes/element_event.h"

namespace vorlen::notes {

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added without a label.
QString elementLabel(ElementEvent event) {
    switch (event) {
        case ElementEvent::mainBtn:
            return QStringLiteral("最近记录");
        case ElementEvent::needBtn:
            return QStringLiteral("收藏");
        case ElementEvent::todoBtn:
            return QStringLiteral("待办");
        case ElementEvent::textBtn:
            return QStringLiteral("文本");
        case ElementEvent::imageAndViodeBtn:
            return QStringLiteral("图片与视频");
        case ElementEvent::image:
            return QStringLiteral("图片");
        case ElementEvent::video:
            return QStringLiteral("视频");
        case ElementEvent::fileBtn:
            return QStringLiteral("文件");
        case ElementEvent::voiceBtn:
            return QStringLiteral("语音与录音");
        case ElementEvent::folderBtn:
            return QStringLiteral("文件夹");
        case ElementEvent::tagListBtn:
            return QStringLiteral("标签");
        case ElementEvent::locationBtn:
            return QStringLiteral("位置");
        case ElementEvent::longNote:
            return QStringLiteral("图文混排");
        case ElementEvent::scanBtn:
            return QStringLiteral("扫描");
        case ElementEvent::linkBtn:
            return QStringLiteral("链接");
        case ElementEvent::allBtn:
            return QStringLiteral("全部");
        case ElementEvent::searchBtn:
            return QStringLiteral("搜索");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it then
    // reads like mainBtn.
    return QStringLiteral("最近记录");
}

// One element can stand for several stored types, since a picture or video with text has a type of
// its own. For example, image gives "image" and "textAndImage", and imageAndViodeBtn gives the
// union of the image and video lists, so a type added to either belongs there too.
QStringList elementBlockTypes(ElementEvent event) {
    switch (event) {
        case ElementEvent::textBtn:
            return {QStringLiteral("text")};
        case ElementEvent::imageAndViodeBtn:
            return {QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("textAndImage"),
                    QStringLiteral("textAndVideo")};
        case ElementEvent::image:
            return {QStringLiteral("image"), QStringLiteral("textAndImage")};
        case ElementEvent::video:
            return {QStringLiteral("video"), QStringLiteral("textAndVideo")};
        case ElementEvent::fileBtn:
            return {QStringLiteral("file")};
        case ElementEvent::voiceBtn:
            return {QStringLiteral("audio"), QStringLiteral("voice")};
        case ElementEvent::locationBtn:
            return {QStringLiteral("location")};
        case ElementEvent::longNote:
            return {QStringLiteral("longNote")};
        default:
            return {};
    }
}

// Shorter than the type list: the combined types are left out and voiceBtn gives "voice" alone,
// though its block types also include "audio". The two results are therefore not interchangeable.
QString elementValue(ElementEvent event) {
    switch (event) {
        case ElementEvent::textBtn:
            return QStringLiteral("text");
        case ElementEvent::imageAndViodeBtn:
            // Two names in one string, joined by a comma without a space; code that compares the
            // value with a single type name will not match it.
            return QStringLiteral("image,video");
        case ElementEvent::image:
            return QStringLiteral("image");
        case ElementEvent::video:
            return QStringLiteral("video");
        case ElementEvent::fileBtn:
            return QStringLiteral("file");
        case ElementEvent::voiceBtn:
            return QStringLiteral("voice");
        case ElementEvent::locationBtn:
            return QStringLiteral("location");
        case ElementEvent::longNote:
            return QStringLiteral("longNote");
        default:
            return {};
    }
}

// Returns the enumerator's own spelling, so renaming an enumerator means changing its string here
// as well. Only image, video and longNote have a name equal to their elementValue; textBtn, for
// instance, gives "textBtn" here and "text" there.
QString elementName(ElementEvent event) {
    switch (event) {
        case ElementEvent::mainBtn:
            return QStringLiteral("mainBtn");
        case ElementEvent::needBtn:
            return QStringLiteral("needBtn");
        case ElementEvent::todoBtn:
            return QStringLiteral("todoBtn");
        case ElementEvent::textBtn:
            return QStringLiteral("textBtn");
        case ElementEvent::imageAndViodeBtn:
            return QStringLiteral("imageAndViodeBtn");
        case ElementEvent::image:
            return QStringLiteral("image");
        case ElementEvent::video:
            return QStringLiteral("video");
        case ElementEvent::fileBtn:
            return QStringLiteral("fileBtn");
        case ElementEvent::voiceBtn:
            return QStringLiteral("voiceBtn");
        case ElementEvent::folderBtn:
            return QStringLiteral("folderBtn");
        case ElementEvent::tagListBtn:
            return QStringLiteral("tagListBtn");
        case ElementEvent::locationBtn:
            return QStringLiteral("locationBtn");
        case ElementEvent::longNote:
            return QStringLiteral("longNote");
        case ElementEvent::scanBtn:
            return QStringLiteral("scanBtn");
        case ElementEvent::linkBtn:
            return QStringLiteral("linkBtn");
        case ElementEvent::allBtn:
            return QStringLiteral("allBtn");
        case ElementEvent::searchBtn:
            return QStringLiteral("searchBtn");
    }
    // Unlike elementLabel, a value outside the enumerators gives an empty string here instead of a
    // fallback.
    return {};
}

}  // namespace vorlen::notes
