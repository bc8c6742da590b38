/*
 * Maps note actions and list filters to the label, value, icon and colour a menu or tab shows,
 * using one constant table for each. A lookup walks its table and takes the first row with the
 * event, so a new event needs a row here or it gets the fallback item. The pin action is built
 * apart from the tables because its label and glyph depend on the note's state. Filters also carry
 * an optional usage point, sent on a click.
 */
#include "notes/utils/operate_items.h"

#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::notes {

namespace {

// The pointers refer to string literals, which lets the table be constexpr; they become QStrings
// only when an item is asked for. Labels hold Chinese text and are decoded as UTF-8, the value and
// icon path as Latin-1, so those two must stay plain ASCII here.
struct ActionRow {
    NteOperateEvent event;
    const char* label;
    const char* value;
    const char* icon;
    QRgb colour;  // 0: the menu's default
};

// Written as 0xAARRGGBB: the leading FF is full opacity, and the rest is red 250, green 85, blue
// 85.
constexpr QRgb kRed = 0xFFFA5555;
constexpr QRgb kGreen = 0xFF1BBE69;

// The theme entry has no asset: it is drawn with the icon font's glyph.
constexpr ActionRow kActions[] = {
    {NteOperateEvent::favor, "收藏", "favor", "assets/svg/ic_favor.svg", 0},
    {NteOperateEvent::cancleFavor, "取消收藏", "cancelCollect", "assets/svg/ic_active_favor.svg", 0},
    {NteOperateEvent::edit, "编辑", "edit", "assets/svg/ic_edit.svg", 0},
    {NteOperateEvent::aiIdentifyImage, "AI识图", "aiIdentifyImage", "assets/images/safety_box/move_out.svg",
     0},
    {NteOperateEvent::aiExtractTxt, "AI提文字", "aiExtractTxt", "assets/images/safety_box/move_out.svg", 0},
    {NteOperateEvent::deleteNote, "删除", "delete", "assets/svg/ic_delete.svg", kRed},
    {NteOperateEvent::todo, "设为待办", "todo", "assets/svg/ic_backlog.svg", 0},
    {NteOperateEvent::cancelTodo, "取消待办", "cancelTodo", "assets/svg/ic_backlog.svg", 0},
    {NteOperateEvent::downloadOther, "附件另存为", "downOther", "assets/svg/ic_filesave.svg", 0},
    {NteOperateEvent::copy, "复制", "copy", "assets/svg/ic_copy.svg", 0},
    {NteOperateEvent::copyMarkDown, "复制 Markdown", "copyMarkdown", "assets/svg/ic_copy_markdown.svg", 0},
    {NteOperateEvent::tranText, "语音转文字", "tranText", "assets/svg/ic_voice_to_text.svg", 0},
    {NteOperateEvent::recover, "恢复", "resset", "assets/svg/ic_return.svg", 0},
    {NteOperateEvent::deleteDb, "彻底删除", "deleteDB", "assets/svg/ic_delete.svg", kRed},
    {NteOperateEvent::related, "相关笔记", "related", "assets/svg/ic_related_note.svg", 0},
    {NteOperateEvent::share, "分享", "share", "assets/svg/ic_share.svg", 0},
    {NteOperateEvent::append, "追加笔记", "append", "assets/svg/append_note.svg", 0},
    {NteOperateEvent::aiBrainStorm, "AI 头脑风暴", "aiBrainStorm", "assets/svg/ic_ai_star.svg", kGreen},
    {NteOperateEvent::moveToFolder, "移动到文件夹", "moveToFolder", "assets/svg/ic_folder.svg", 0},
    {NteOperateEvent::moveOutFolder, "移出文件夹", "moveOutFolder", "assets/svg/ic_folder.svg", 0},
    {NteOperateEvent::theme, "主题", "theme", nullptr, 0},
    {NteOperateEvent::archive, "归档", "archive", "assets/svg/ic_archive.svg", 0},
    {NteOperateEvent::cancelArchive, "取消归档", "cancelArchive", "assets/svg/ic_return.svg", 0},
    {NteOperateEvent::batchOperate, "批量操作", "batch", "assets/svg/ic_batchOperation.svg", 0},
    {NteOperateEvent::moveInSafetyBox, "移入保险柜", "moveInSafetyBox",
     "assets/images/safety_box/move_in.svg", 0},
    {NteOperateEvent::moveOutSafetyBox, "移出保险柜", "moveOutSafetyBox",
     "assets/images/safety_box/move_out.svg", 0},
    {NteOperateEvent::encrypt, "笔记加密", "encrypt", "assets/images/safety_box/encrypt.svg", 0},
    {NteOperateEvent::decrypt, "取消加密", "decrypt", "assets/images/safety_box/decrypt.svg", 0},
    {NteOperateEvent::exportWord, "导出Word", "exportWord", "assets/svg/ic_export_word.svg", 0},
    {NteOperateEvent::exportPdf, "导出PDF", "exportPdf", "assets/svg/ic_export_pdf.svg", 0},
};

// The value does not identify a row: "favor" and "ALL" each occur twice, so lookups go by the
// event. An unset point means that a click on this filter is not recorded.
struct FilterRow {
    ElementEvent event;
    const char* label;
    const char* value;
    std::optional<PointActionType> point;
};

const QList<FilterRow>& filters() {
    using P = PointActionType;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The image, video and combined filters share one point, so their clicks cannot
    // be told apart by it.
    static const QList<FilterRow> rows{
        {ElementEvent::mainBtn, "最近记录", "ALL", P::clickAllTab},
        {ElementEvent::needBtn, "收藏", "favor", P::clickCollectTab},
        {ElementEvent::todoBtn, "待办", "todo", P::clickTodoTab},
        {ElementEvent::textBtn, "文本", "text", P::clickTextTab},
        {ElementEvent::imageAndViodeBtn, "图片与视频", "image,video", P::clickImageAndVideoTab},
        {ElementEvent::image, "图片", "image", P::clickImageAndVideoTab},
        {ElementEvent::video, "视频", "video", P::clickImageAndVideoTab},
        {ElementEvent::fileBtn, "文件", "file", P::clickFileTab},
        {ElementEvent::voiceBtn, "语音与录音", "voice", P::clickVoiceTab},
        {ElementEvent::scanBtn, "扫描", "favor", std::nullopt},
        {ElementEvent::folderBtn, "文件夹", "folder", P::clickFolderTab},
        {ElementEvent::tagListBtn, "最近记录", "ALL", std::nullopt},
        {ElementEvent::locationBtn, "位置", "location", P::clickLocationTab},
        {ElementEvent::linkBtn, "链接", "link", std::nullopt},
        {ElementEvent::longNote, "图文混排", "longNote", std::nullopt},
        {ElementEvent::allBtn, "全部", "all", std::nullopt},
    };
    return rows;
}

}  // namespace

OperateItem NteOperateEventExtension::description(NteOperateEvent event) {
    for (const ActionRow& row : kActions) {
        if (row.event != event) {
            continue;
        }
        OperateItem item{QString::fromUtf8(row.label), QString::fromLatin1(row.value)};
        // A row without an asset path falls back to the theme glyph for any event, not just the
        // theme one. A new row with a null icon would therefore show that same glyph.
        if (row.icon) {
            item.icon = QString::fromLatin1(row.icon);
        } else {
            item.iconData = kThemeGlyph;
        }
        if (row.colour != 0) {
            // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores. A
            // colour written without its leading FF would come out fully transparent. For kGreen,
            // 0xFF1BBE69, the result is red 27, green 190, blue 105, alpha 255, used for both text
            // and icon.
            item.textColor = QColor::fromRgba(row.colour);
            item.iconColor = item.textColor;
        }
        return item;
    }
    // An event without a row gets a default item rather than an error, so a forgotten row shows up
    // only as an item without a label.
    return OperateItem{};
}

OperateItem NteOperateEventExtension::toNoteOperate(const ContentBean& note) {
    // `isTop` holds an order number, not a flag: 0 offers pinning, while 1 or a higher one such as
    // 3 offers unpinning. Both items carry the value "noteTop", so a handler has to look at the
    // note to know which one was meant.
    const bool pin = note.isTop < 1;
    OperateItem item{pin ? QStringLiteral("置顶") : QStringLiteral("取消置顶"), QStringLiteral("noteTop")};
    item.iconData = pin ? kPinGlyph : kUnpinGlyph;
    return item;
}

OperateItem ElementEventExtension::description(ElementEvent event) {
    for (const FilterRow& row : filters()) {
        if (row.event == event) {
            return OperateItem{QString::fromUtf8(row.label), QString::fromLatin1(row.value)};
        }
    }
    // Unlike the actions, a filter without a row gets a usable item: the search label with the
    // value "all", the same value the allBtn row has.
    return OperateItem{QStringLiteral("搜索"), QStringLiteral("all")};
}

std::optional<PointActionType> ElementEventExtension::clickPoint(ElementEvent event) {
    for (const FilterRow& row : filters()) {
        if (row.event == event) {
            return row.point;
        }
    }
    // No point comes back in two cases, a row whose point is unset, such as linkBtn, and an event
    // without a row. Callers cannot tell them apart, and clickSend sends nothing for either.
    return std::nullopt;
}

void ElementEventExtension::clickSend(ElementEvent event) {
    if (const auto point = clickPoint(event)) {
        sendPoint(*point);
    }
}

}  // namespace vorlen::notes
