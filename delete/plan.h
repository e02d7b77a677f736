// Review, then apply: the decision of a check written down as a plan (the
// action, and for each group its kept file and copies, each with what it was:
// size, device, inode, modification time and the hash of its bytes), read back,
// and done through the same proof as any action, for exactly the copies it
// names and only while they and their kept files are what the plan saw.
//
//   {"plan": "dupsweeper", "version": 1, "action": "delete", "groups": [
//    {"files": [
//     {"path": "/data/a/x.jpg", "keep": true, "size": 5, "device": 2049,
//      "inode": 1312, "mtime": "2024-05-01T12:00:00.123456789Z",
//      "hash": "xxh128:..."},
//     {"path": "/data/b/x.jpg", "keep": false, ...}]}]}
//
// A path that is not UTF-8 is written as "path_hex" (its bytes in hex) instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/copy_action.h"
#include "app/host.h"
#include "app/main_state.h"
#include "delete/delete_all.h"

namespace ds {

struct plan_file {
    std::u16string path;  // absolute
    bool keep = false;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::string hash;  // "xxh128:<32 hex digits>", as the action log writes it
};

struct plan_group {
    std::vector<plan_file> files;  // the kept file and its copies
};

struct action_plan {
    copy_action action = copy_action::remove;
    std::vector<plan_group> groups;
};

struct plan_made {
    action_plan plan;
    // Files of the groups that could not be looked at or read to their end;
    // left out of the plan (a group without its kept file or any copy goes).
    std::vector<std::u16string> unreadable;
    bool stopped = false;
};

// The plan of `action` for the duplicate groups among the rows on show: each
// group's kept file (mark 0) and copies (mark 1), each looked at in its folder
// opened as an action opens it (with the scan's `seen`) and hashed under h's
// yield and Stop. POSIX names each file by its folder's resolved text.
[[nodiscard]] plan_made make_plan(const grid& dw_2, const plat::scanned_folders& seen,
                                  copy_action action, host& h);

// The plan as its JSON text, and back. parse_plan refuses (nullopt, *why) a
// text that is not a plan, and a plan that names a file twice, a group without
// exactly one kept file or without a copy, or files of another size or hash
// than the rest of their group (a file outside its group).
[[nodiscard]] std::string plan_json(const action_plan& plan);
[[nodiscard]] std::optional<action_plan> parse_plan(std::string_view json, std::string* why);

// Reads the plan at path: only a file that is no link, that the user running the
// program owns (root: root) and that neither its group nor others may write
// (plat::read_own_file, the rule of action logs and journals too).
[[nodiscard]] std::optional<action_plan> read_plan(std::u16string_view path, std::string* why);

// Puts the plan into w for an action or its dry run: w.action is the plan's,
// and w.dw_2 holds one group per plan group whose kept file is what the plan
// saw (the same file, size, time and bytes), with its copies that are still
// the files the plan saw (the same file, size and time; the proof compares
// their bytes). Each file is looked at in its folder opened from the root
// through no link, and w.scanned records that folder, so the act opens it so
// again and only as the folder the file was seen in (folder_swapped else).
// Every other copy is returned as staying, with its note: folder_swapped where
// a link stands on its folder's way, changed_since_plan else.
[[nodiscard]] std::vector<stayed_copy> prepare_plan(main_state& w, host& h,
                                                    const action_plan& plan);

}  // namespace ds
