// The window's own wording: title, credit line and the start-up message.
#pragma once

#include <QString>

#include "dupsweeper_version.h"

namespace ds::ui {

inline QString window_title() {
    return QStringLiteral("dupsweeper " DS_VERSION " 重复文件查找清理工具 (免费软件)");
}

// Shown in the path field at start and whenever the file list loses the focus.
inline QString credit_line() {
    return QStringLiteral(
        "dupsweeper 重复文件查找清理工具 —— 免费软件,任何人都可以自由使用。"
        "点击文件列表中的一行,这里显示该文件的完整路径。");
}

// The name Save As proposes for the exported list, before its extension.
inline QString export_file_stem() { return QStringLiteral("文件列表"); }

inline QString opened_title() { return QStringLiteral("欢迎使用 dupsweeper"); }

inline QString opened_text() {
    return QStringLiteral(
        "dupsweeper 是一个免费的重复文件查找清理工具。\n"
        "\n"
        "快速上手:\n"
        "1. 点击\"1.增加文件路径\",再点该行的\"...\"选择要扫描的磁盘或文件夹;\n"
        "2. 点击\"2.扫描文件\",列出这些文件夹中的文件;\n"
        "3. 点击\"3.排重\",逐字节比较文件,找出重复的分组;\n"
        "4. 点击\"显示重复文件\"逐组检查,红色文件名是重复的副本;\n"
        "5. 确认无误后点击\"删除所有重复文件\",或点击某一行的\"删除\"。\n"
        "\n"
        "每组的第一个文件(原始参考文件)永远不会被删除。");
}

}  // namespace ds::ui
