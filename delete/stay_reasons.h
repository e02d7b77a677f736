// The reasons a marked copy stays, one row each: the notes of the actions, the
// command line's words, the deletion summary's lines and the dry run all read
// them here. A new reason is a delete_reason and its row, both here, and the
// check that gives it.
#pragma once

#include <cstddef>
#include <string_view>

namespace ds {

inline constexpr std::u16string_view note_drive_c = u"C:\\盘不删除";
inline constexpr std::u16string_view note_delete_failed = u"删除失败";

// Why a copy stayed (none for deleted), for a report beside the note; each has
// its row in stay_rows below.
enum class delete_reason {
    none,
    protected_area,      // drive C or the system area
    not_deletable,       // not a regular, writable file
    already_gone,        // no file has its name any more (another program deleted it)
    gone_or_resized,     // no longer of its listed size, or cannot be looked at: changed
                         // since the check
    no_reference,        // no reference row whose file is there, of that size, another file
    folder_elsewhere,    // its folder's path and resolved text lead to different folders
    folder_swapped,      // its folder (or one above it, below the scan folder) is a link
                         // now, or another folder than the scan saw
    not_listed,          // its folder is none that the scan listed
    cannot_judge,        // where it lies cannot be told (mount table, resolved text)
    aliasing_fs,         // the pair lies on two devices, one of them an overlay, FUSE,
                         // network or unknown file system: it may be one file
    open_for_writing,    // a program has one of the two open for writing (or mapped)
    unguarded,           // no lease, and the file may be written by another than the user
                         // acting, or a process has it open (or mapped) for writing
    unguarded_fs,        // on a FUSE, network or overlay file system, which no lease guards
    written_meanwhile,   // one of the two was opened for writing during the proof
    differs,             // the contents differ (or could not be read to the end)
    changed,             // one of the two changed, moved or went during the proof
    no_journal,          // its temporary name could not be noted in the journal
    not_moved,           // its name could not be moved aside
    no_trash,            // no trash on its file system could be used or made
    cannot_recycle,      // the Recycle Bin would not take it (it would be deleted outright)
    no_link,             // no hard link to the kept file is possible there (another
                         // file system, none on this one, too many links)
    owner_differs,       // a hard link would change its owner or group
    mode_differs,        // a hard link would change its permissions
    acl_differs,         // a hard link would change its access control list
    xattr_differs,       // a hard link would change its extended attributes
    cannot_share,        // its file system cannot share extents (or not between the two)
    changed_since_plan,  // it or its kept file is not what the plan of --apply saw
    stopped,             // the run was stopped
};

// The lines of the deletion summary a copy that stayed is counted in.
enum class stay_reason {
    protected_area,  // note_drive_c
    changed,         // it or its reference is not what the check compared
    unguarded,       // no other program could be kept from writing it
    unguarded_fs,    // the same, on a FUSE, network or overlay file system
    failed,          // note_delete_failed for any other reason
};

// The summary's lines in the order it gives them, each with its label.
struct stay_line {
    stay_reason line;
    std::u16string_view label;
};
inline constexpr std::u16string_view note_unguarded = u"无法阻止其他程序写入";
inline constexpr std::u16string_view note_unguarded_fs =
    u"无法阻止其他程序写入 (FUSE/网络文件系统)";
inline constexpr stay_line stay_lines[] = {{stay_reason::protected_area, note_drive_c},
                                           {stay_reason::failed, note_delete_failed},
                                           {stay_reason::changed, u"排重后文件已改变"},
                                           {stay_reason::unguarded, note_unguarded},
                                           {stay_reason::unguarded_fs, note_unguarded_fs}};

struct stay_row {
    delete_reason reason;
    // After the note of an action other than the deletion, why ("硬链接失败:
    // 所有者不同"); empty: the action's failure alone. The deletion's note is
    // note_delete_failed (note_drive_c for the protected area), with why after
    // it only where named_on_deletion says so.
    std::u16string_view why;
    const char* english;  // after the note on the command line's stderr
    stay_reason line;     // the deletion summary's line
    // A dry run finds it: check_copy or refusal_before_proof can give it, with
    // nothing changed. The others show only in the proof or the act.
    bool before_proof;
    // The deletion's note names why too ("删除失败: 文件夹已被替换"): a reason
    // no one would guess from "删除失败" alone.
    bool named_on_deletion = false;
};

inline constexpr stay_row stay_rows[] = {
    {delete_reason::none, u"", "", stay_reason::failed, false},
    {delete_reason::protected_area, u"", "in the protected system area",
     stay_reason::protected_area, true},
    {delete_reason::not_deletable, u"", "not a regular, writable file", stay_reason::failed, true},
    {delete_reason::already_gone, u"", "already gone", stay_reason::failed, true},
    {delete_reason::gone_or_resized, u"", "gone, or no longer of its listed size",
     stay_reason::changed, true},
    {delete_reason::no_reference, u"", "no other copy of its group is there", stay_reason::changed,
     true},
    {delete_reason::folder_elsewhere, u"",
     "its folder's path and resolved path lead to different folders", stay_reason::failed, true},
    {delete_reason::folder_swapped, u"文件夹已被替换",
     "its folder was replaced since the scan or the plan (a link, or another folder, in its "
     "place)",
     stay_reason::failed, true, true},
    {delete_reason::not_listed, u"文件夹不在扫描结果中", "its folder is not one the scan listed",
     stay_reason::failed, true, true},
    {delete_reason::cannot_judge, u"", "where it lies cannot be told", stay_reason::failed, true},
    {delete_reason::aliasing_fs, u"",
     "it and its reference lie on two devices, one an overlay, FUSE, network or unknown file "
     "system that can show the other's files",
     stay_reason::failed, true},
    {delete_reason::open_for_writing, u"", "the file or its reference is open for writing",
     stay_reason::failed, false},
    {delete_reason::unguarded, note_unguarded,
     "no other program can be kept from writing it (no lease; another user may write it, or a "
     "process has it open for writing)",
     stay_reason::unguarded, false, true},
    {delete_reason::unguarded_fs, note_unguarded_fs,
     "no other program can be kept from writing it on a FUSE, network or overlay file system",
     stay_reason::unguarded_fs, true, true},
    {delete_reason::written_meanwhile, u"",
     "the file or its reference was opened for writing meanwhile", stay_reason::changed, false},
    {delete_reason::differs, u"", "its content differs from its reference's, or could not be read",
     stay_reason::changed, false},
    // Before the proof too: the pair could not be opened again to be judged.
    {delete_reason::changed, u"", "it or its reference changed during the checks",
     stay_reason::changed, true},
    {delete_reason::no_journal, u"", "its temporary name could not be noted in the journal",
     stay_reason::failed, false},
    {delete_reason::not_moved, u"", "its name could not be moved aside", stay_reason::failed,
     false},
    // Before the proof when the trash is not there and cannot be made.
    {delete_reason::no_trash, u"该文件系统上没有可用的回收站",
     "no trash on its file system can be used or made", stay_reason::failed, true},
    // Its note is "无法移到回收站" alone (the Recycle Bin would have deleted it for good).
    {delete_reason::cannot_recycle, u"",
     "the Recycle Bin would not take it (it would have been deleted outright)", stay_reason::failed,
     false},
    {delete_reason::no_link, u"不能在此建立硬链接(不同文件系统或不支持)",
     "no hard link to the kept file is possible (another file system or mount, none on this one, "
     "or too many links)",
     stay_reason::failed, true},
    {delete_reason::owner_differs, u"所有者不同", "its owner or group differs from the kept file's",
     stay_reason::failed, true},
    {delete_reason::mode_differs, u"权限不同", "its permissions differ from the kept file's",
     stay_reason::failed, true},
    {delete_reason::acl_differs, u"ACL不同", "its access control list differs from the kept file's",
     stay_reason::failed, true},
    {delete_reason::xattr_differs, u"扩展属性不同",
     "its extended attributes differ from the kept file's", stay_reason::failed, true},
    {delete_reason::cannot_share, u"文件系统不支持共享数据块",
     "its file system cannot share extents with the kept file's", stay_reason::failed, true},
    {delete_reason::changed_since_plan, u"",
     "it or its kept file changed since the plan (another file, size, time or bytes)",
     stay_reason::changed, true},
    {delete_reason::stopped, u"", "stopped", stay_reason::failed, false},
};

// Every reason has its row, in the order of the enum, so a reason finds its row
// by its value.
inline constexpr bool stay_rows_in_order = [] {
    for (std::size_t i = 0; i < std::size(stay_rows); ++i)
        if (static_cast<std::size_t>(stay_rows[i].reason) != i) return false;
    return static_cast<std::size_t>(delete_reason::stopped) + 1 == std::size(stay_rows);
}();
static_assert(stay_rows_in_order,
              "one row of stay_rows per delete_reason, in the enum's order, stopped last");

[[nodiscard]] constexpr const stay_row& stay_row_of(delete_reason r) {
    return stay_rows[static_cast<std::size_t>(r)];
}

}  // namespace ds
