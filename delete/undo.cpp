// The undo of an action log: every copy back in its place, each checked by its
// hash before it is put there.
#include "delete/undo.h"

#include <cstdio>
#include <random>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "delete/protection.h"
#include "fs/copy_acts.h"
#include "fs/folders.h"
#include "fs/platform.h"
#include "fs/trash.h"

namespace ds {
namespace {

// The bytes of the file at the folder's name are those the log names.
bool hashes_as_logged(const action_record& r, const plat::held_folder& dir,
                      std::u16string_view name) {
    std::uint64_t size = 0;
    const auto there = hash_in(dir, name, &size);
    return there && size == r.size && *there == r.hash;
}

std::u16string temp_name() {
    static std::mt19937_64 gen{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".dupsweeper-undo-%016llx",
                  static_cast<unsigned long long>(gen()));
    return from_utf8(buf);
}

// A reason with the system's cause after it, where the system gave one.
std::string with_cause(const char* reason, const std::error_code& cause) {
    const std::string os = plat::cause_english(cause);
    return os.empty() ? std::string(reason) : std::string(reason) + ": " + os;
}

// The kept file's bytes, hashed as they are read, into a new file in the copy's
// folder with the copy's mode, owner and times; then that file takes the copy's
// name: never over another file, or, for a copy that is a hard link to the kept
// file, only over that link.
// The kept file's handle `in` is closed once its bytes are read (Windows
// renames over a link of it only when no handle of it is open).
bool write_back(const action_record& r, std::int32_t& in, const plat::held_folder& dir,
                std::u16string_view name, const plat::file_info* link_to_replace,
                std::string* why) {
    const auto done_reading = [&in] {
        if (in >= 1) (void)plat::close_read(in);
        in = -1;
    };
    std::u16string temp;
    std::int32_t out = -1;
    std::error_code cause;
    for (int k = 0; k < 8 && out < 1; ++k) {
        temp = temp_name();
        plat::open_error e;
        out = plat::create_in(dir, temp, &e, &cause);
    }
    if (out < 1) {
        done_reading();
        *why = with_cause("no new file can be made in the copy's folder", cause);
        return false;
    }
    content_hash hash;
    std::vector<char> buf(compare_block_size);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const std::int64_t n = plat::read_file(in, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            *why = "the kept file could not be read to its end";
            break;
        }
        hash.add(buf.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        if (n > 0) {
            if (const plat::result written =
                    plat::write_new(out, buf.data(), static_cast<std::size_t>(n));
                !written) {
                ok = false;
                *why = plat::cause_english(written.error()).empty()
                           ? "the copy could not be written (a full disk?)"
                           : with_cause("the copy could not be written", written.error());
                break;
            }
        }
        if (static_cast<std::size_t>(n) < buf.size()) break;
    }
    done_reading();
    if (ok && (total != r.size || hash.text() != r.hash)) {
        ok = false;
        *why = "the kept file changed since (its bytes no longer hash as logged)";
    }
    if (ok) {
        // Never a set-user-ID, set-group-ID or sticky bit, whatever the log says.
        plat::file_meta meta = r.meta;
        meta.mode &= 0777;
        if (const plat::result finished = plat::finish_new(out, meta); !finished) {
            ok = false;
            *why = with_cause("the copy's mode, owner or times could not be set", finished.error());
        }
    }
    (void)plat::close_read(out);
    if (ok) {
        const plat::result named = link_to_replace
                                       ? plat::replace_in_if_same(dir, temp, name, *link_to_replace)
                                       : plat::rename_in(dir, temp, name);
        ok = static_cast<bool>(named);
        if (!ok)
            *why = plat::cause_english(named.error()).empty()
                       ? "another file has taken the copy's name"
                       : with_cause("the copy could not be given its name", named.error());
    }
    if (!ok) (void)plat::remove_in(dir, temp);
    return ok;
}

// What a line names, opened as an action opens it: the copy's folder and the
// kept file's through no link, the copy's place outside the protected area and
// not the kept file's.
struct opened_line {
    std::optional<plat::held_folder> dir;  // the copy's folder
    std::u16string name;                   // the copy's name in it
    std::optional<plat::held_folder> kept_dir;
    std::u16string kept_name;
};

// Empty when the line may be acted on; otherwise why not.
std::string open_line(const action_record& r, opened_line& o) {
    if (r.copy == r.kept) return "the copy and the kept file are one path";
    o.dir = plat::hold_linkless_folder_of(r.copy, &o.name, nullptr);
    if (!o.dir) return "the copy's folder is not there, or is reached through a link";
    switch (area_refusal(*o.dir, o.name)) {
        case delete_reason::none:
            break;
        case delete_reason::protected_area:
            return "the copy's place is in the protected system area";
        default:
            return "where the copy's place lies cannot be told";
    }
    o.kept_dir = plat::hold_linkless_folder_of(r.kept, &o.kept_name, nullptr);
    if (!o.kept_dir) return "the kept file's folder is not there, or is reached through a link";
    if (plat::same_identity(o.kept_dir->info(), o.dir->info()) && o.kept_name == o.name)
        return "the copy and the kept file are one path";
    return {};
}

// From the trash where it still is: a trash of the user's own that names the
// copy, with the copy's bytes as logged. False when it is not there so.
bool from_trash(undo_item& item, const opened_line& o, bool act) {
    const action_record& r = item.record;
    if (r.action != copy_action::trash || r.trashed.empty()) return false;
    auto t = plat::own_trashed_file(r.trashed, r.copy);
    if (!t || !hashes_as_logged(r, t->files, t->name)) return false;
    if (act) {
        if (!plat::move_between(t->files, t->name, *o.dir, o.name)) return false;
        (void)plat::remove_in(t->info, t->info_name);
    }
    item.outcome = undo_outcome::from_trash;
    return true;
}

void undo_one(undo_item& item, bool act) {
    const action_record& r = item.record;
    if (r.action == copy_action::reflink) {
        item.outcome = undo_outcome::in_place;
        return;
    }
    opened_line o;
    if (std::string no = open_line(r, o); !no.empty()) {
        item.why = std::move(no);
        return;
    }
    plat::file_info kept_info;
    std::int32_t in = plat::open_in(*o.kept_dir, o.kept_name, &kept_info, false, nullptr);
    const auto now = plat::stat_in(*o.dir, o.name);
    // A hard link to the kept file in the copy's place: an undo makes the copy
    // a file of its own again.
    const bool linked = now && in >= 1 && now->regular && plat::same_identity(*now, kept_info);
    if (now && !linked) {
        if (now->regular && hashes_as_logged(r, *o.dir, o.name))
            item.outcome = undo_outcome::already_there;
        else
            item.why = "another file has taken the copy's name";
    } else if (!(!now && from_trash(item, o, act))) {
        // Emptied from the trash, or on Windows: the kept file's bytes instead.
        if (in < 1)
            item.why = "the kept file cannot be read";
        else if (kept_info.size != r.size)
            item.why = "the kept file changed since (its size is not the logged one)";
        else if (!act || write_back(r, in, *o.dir, o.name, linked ? &*now : nullptr, &item.why))
            item.outcome = undo_outcome::rewritten;
    }
    if (in >= 1) (void)plat::close_read(in);
}

undo_report undo_log(const std::u16string& log_path, bool act) {
    undo_report rep;
    const auto records = read_action_log(log_path, &rep.error);
    if (!records) return rep;
    for (const action_record& r : *records) {
        undo_item item;
        item.record = r;
        undo_one(item, act);
        if (item.outcome == undo_outcome::from_trash || item.outcome == undo_outcome::rewritten)
            ++rep.restored;
        if (item.outcome == undo_outcome::failed) ++rep.failed;
        rep.items.push_back(std::move(item));
    }
    return rep;
}

}  // namespace

undo_report plan_undo(const std::u16string& log_path) { return undo_log(log_path, false); }

undo_report undo_actions(const std::u16string& log_path) { return undo_log(log_path, true); }

std::u16string undo_message(const undo_report& r) {
    if (!r.error.empty()) return u"操作记录无法读取: " + from_utf8(r.error);
    std::u16string text = u"已恢复 " + to_u16(r.restored) + u" 个文件";
    long there = 0;
    for (const undo_item& i : r.items)
        if (i.outcome == undo_outcome::already_there || i.outcome == undo_outcome::in_place)
            ++there;
    if (there > 0) text += u", " + to_u16(there) + u" 个文件原本就在";
    if (r.failed > 0) {
        text += u"\n未能恢复 " + to_u16(r.failed) + u" 个文件:";
        long shown = 0;
        for (const undo_item& i : r.items) {
            if (i.outcome != undo_outcome::failed) continue;
            if (++shown > 10) {
                text += u"\n……";
                break;
            }
            text += u"\n" + i.record.copy + u" (" + from_utf8(i.why) + u")";
        }
    }
    text += u"\n恢复的文件不在当前列表中, 重新扫描可以看到它们。";
    return text;
}

}  // namespace ds
