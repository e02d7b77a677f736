// The undo of an action log: every copy back in its place, each checked by its
// hash before it is put there.
#include "delete/undo.h"

#include <cstdio>
#include <random>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "fs/copy_acts.h"
#include "fs/folders.h"
#include "fs/platform.h"
#include "fs/trash.h"

namespace ds {
namespace {

// The hash of a file's bytes as the log writes it, and its size; nullopt when it
// cannot be read to its end.
std::optional<std::string> hash_of_file(std::u16string_view path, std::uint64_t* size) {
    const std::int32_t h = plat::open_read(path);
    if (h < 1) return std::nullopt;
    content_hash hash;
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t n = plat::read_file(h, buf.data(), buf.size());
        if (n < 0) {
            (void)plat::close_read(h);
            return std::nullopt;
        }
        hash.add(buf.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < buf.size()) break;
    }
    (void)plat::close_read(h);
    if (size) *size = total;
    return hash.text();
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
bool write_back(const action_record& r, const plat::held_folder& dir, std::u16string_view name,
                const plat::file_info* link_to_replace, std::string* why) {
    plat::file_info kept_info;
    const std::int32_t in = plat::open_read(std::u16string_view(r.kept), &kept_info);
    if (in < 1) {
        *why = "the kept file cannot be read";
        return false;
    }
    if (kept_info.size != r.size) {
        (void)plat::close_read(in);
        *why = "the kept file changed since (its size is not the logged one)";
        return false;
    }
    std::u16string temp;
    std::int32_t out = -1;
    std::error_code cause;
    for (int k = 0; k < 8 && out < 1; ++k) {
        temp = temp_name();
        plat::open_error e;
        out = plat::create_in(dir, temp, &e, &cause);
    }
    if (out < 1) {
        (void)plat::close_read(in);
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
    (void)plat::close_read(in);
    if (ok && (total != r.size || hash.text() != r.hash)) {
        ok = false;
        *why = "the kept file changed since (its bytes no longer hash as logged)";
    }
    if (ok) {
        if (const plat::result finished = plat::finish_new(out, r.meta); !finished) {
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

void undo_one(undo_item& item) {
    const action_record& r = item.record;
    if (r.action == copy_action::reflink) {
        item.outcome = undo_outcome::in_place;
        return;
    }
    std::u16string name;
    plat::hold_error held;
    auto dir = plat::hold_folder_of(r.copy, &name, &held);
    if (!dir) {
        item.why = "the copy's folder is not there";
        return;
    }
    const auto now = plat::stat_in(*dir, name);
    const auto kept = plat::stat_file(std::u16string_view(r.kept));
    // A hard link to the kept file in the copy's place: an undo makes the copy
    // a file of its own again.
    const bool linked = now && kept && now->regular && plat::same_identity(*now, *kept);
    if (now && !linked) {
        std::uint64_t size = 0;
        const auto there = now->regular ? hash_of_file(r.copy, &size) : std::nullopt;
        if (there && size == r.size && *there == r.hash) {
            item.outcome = undo_outcome::already_there;
        } else {
            item.why = "another file has taken the copy's name";
        }
        return;
    }
    // From the trash, where it still is.
    if (r.action == copy_action::trash && !r.trashed.empty() && !now) {
        std::u16string trashed_name;
        auto files = plat::hold_folder_of(r.trashed, &trashed_name, &held);
        const auto in_trash = files ? plat::stat_in(*files, trashed_name) : std::nullopt;
        if (in_trash && in_trash->regular && in_trash->size == r.size) {
            if (plat::move_between(*files, trashed_name, *dir, name)) {
                const std::u16string info = plat::trash_info_of(r.trashed);
                std::u16string info_name;
                if (auto info_dir = plat::hold_folder_of(info, &info_name, &held))
                    (void)plat::remove_in(*info_dir, info_name);
                item.outcome = undo_outcome::from_trash;
                return;
            }
        }
        // Emptied from the trash, or on Windows: the kept file's bytes instead.
    }
    if (write_back(r, *dir, name, linked ? &*now : nullptr, &item.why))
        item.outcome = undo_outcome::rewritten;
}

}  // namespace

undo_report undo_actions(const std::u16string& log_path) {
    undo_report rep;
    const auto records = read_action_log(log_path, &rep.error);
    if (!records) return rep;
    for (const action_record& r : *records) {
        undo_item item;
        item.record = r;
        undo_one(item);
        if (item.outcome == undo_outcome::from_trash || item.outcome == undo_outcome::rewritten)
            ++rep.restored;
        if (item.outcome == undo_outcome::failed) ++rep.failed;
        rep.items.push_back(std::move(item));
    }
    return rep;
}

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
