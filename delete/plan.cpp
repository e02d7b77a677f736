// Plans of --plan and --apply: made from the groups, written and read as JSON
// (nlohmann/json), judged whole, and put into the file list for the action.
#include "delete/plan.h"

#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "delete/action_log.h"
#include "delete/stay_reasons.h"
#include "fs/owned_files.h"
#include "fs/path_rules.h"
#include "fs/platform.h"

namespace ds {
namespace {

using json = nlohmann::ordered_json;

// parse_plan compares this mark and the version before it reads anything else, so a change to
// either makes plans already written refused. The refusal text there spells "version 1" out by
// hand and has to change along with the number.
constexpr std::string_view plan_mark = "dupsweeper";
constexpr int plan_version = 1;
// A plan of a million files is some 250 MB; anything far above it is no plan.
constexpr std::uint64_t plan_max_bytes = std::uint64_t{1} << 30;

// The file at path as the plan notes it, its folder opened as an action opens
// it (below its scan folder through no link, the one the scan saw); nullopt
// when it is no regular file that can be read to its end. POSIX names it by
// its folder's resolved text, which --apply opens from the root through no
// link.
std::optional<plan_file> look_at(const plat::scanned_folders& seen, const std::u16string& path,
                                 host& h) {
    std::u16string name;
    const auto dir = plat::hold_scanned_folder_of(seen, path, &name, nullptr);
    const auto info = dir ? plat::stat_in(*dir, name) : std::nullopt;
    if (!info || !info->regular) return std::nullopt;
    plan_file f;
    f.path = drive_paths ? plat::absolute_path(path) : dir->path_of(name);
    f.size = info->size;
    f.device = info->device;
    f.inode = info->inode;
    f.mtime_ns = info->mtime_ns;
    std::uint64_t read = 0;
    auto hash = hash_in(*dir, name, &read, &h);
    // The count of bytes hashed must match the size from the stat above. A file that grows or
    // shrinks in between, say 5 bytes at the stat and 7 in the hash, is left out, since its size
    // and hash would describe two different states.
    if (!hash || read != info->size) return std::nullopt;
    f.hash = std::move(*hash);
    return f;
}

// file_json asks this first because json's dump throws on text that is not valid UTF-8. One lone
// surrogate anywhere is enough to send the whole path to "path_hex".
bool has_lone_surrogate(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lone_surrogate_at(s, i)) return true;
    return false;
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 would otherwise arrive
    // as -23 instead of 233.
    for (const char c : bytes) append_hex(out, static_cast<unsigned char>(c));
    return out;
}

// The inverse of hex_of, two digits to a byte: "2f61" gives 2*16+15 = 47 and 6*16+1 = 97, the text
// "/a". An odd length or a character that is no hex digit gives nullopt. Empty input gives an
// empty string, which reader::file then refuses as a path.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Writes one of "path" and "path_hex", never both, and the keys reader::file asks for. The ordered
// json type keeps them in the order set here, so the path comes first in the text.
json file_json(const plan_file& f) {
    json j;
    if (has_lone_surrogate(f.path))
        j["path_hex"] = hex_of(to_utf8(f.path));
    else
        j["path"] = to_utf8(f.path);
    j["keep"] = f.keep;
    j["size"] = f.size;
    j["device"] = f.device;
    j["inode"] = f.inode;
    j["mtime"] = utc_text(f.mtime_ns);
    j["hash"] = f.hash;
    return j;
}

// ---- reading ----

struct reader {
    // Must point to a string, since fail writes through it unasked; parse_plan puts a local one
    // here when its caller passes null.
    std::string* why;
    // Returns false so that a check can set the reason and leave its function in one statement.
    bool fail(std::string text) {
        *why = std::move(text);
        return false;
    }
    // Takes only what the parser stored as an unsigned integer. A minus sign, a fraction, quotes,
    // or a value too large for 64 bits (which the parser keeps as a floating-point number) is
    // refused, so get<T> never rounds or wraps for the 64-bit fields read with it.
    template <class T>
    bool number(const json& j, const char* key, T& out, const std::string& where) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_unsigned())
            return fail(where + ": \"" + key + "\" is not a whole number");
        out = it->get<T>();
        return true;
    }
    bool text(const json& j, const char* key, std::string& out, const std::string& where) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return fail(where + ": \"" + key + "\" is no text");
        out = it->get<std::string>();
        return true;
    }

    bool file(const json& j, plan_file& f, const std::string& where) {
        if (!j.is_object()) return fail(where + " is not an object");
        std::string path, mtime;
        // When both keys are present, "path_hex" decides and "path" is not looked at.
        if (const auto hex = j.find("path_hex"); hex != j.end()) {
            const auto bytes =
                hex->is_string() ? bytes_of_hex(hex->get<std::string>()) : std::nullopt;
            if (!bytes) return fail(where + ": \"path_hex\" is not hex");
            path = *bytes;
        } else if (!text(j, "path", path, where)) {
            return false;
        }
        f.path = from_utf8(path);
        // The path must already be exactly what absolute_path makes of it. parse_plan finds files
        // named twice by comparing these texts, and place_as_planned opens the folder from the
        // root by the same text.
        if (f.path.empty() || plat::absolute_path(f.path) != f.path)
            return fail(where + ": the path is not absolute");
        const auto keep = j.find("keep");
        if (keep == j.end() || !keep->is_boolean())
            return fail(where + ": \"keep\" is not true or false");
        f.keep = keep->get<bool>();
        // The chain stops at the first field that fails, so *why names that field and is not
        // overwritten by a later one.
        if (!number(j, "size", f.size, where) || !number(j, "device", f.device, where) ||
            !number(j, "inode", f.inode, where) || !text(j, "mtime", mtime, where) ||
            !text(j, "hash", f.hash, where))
            return false;
        const auto t = parse_utc_text(mtime);
        if (!t) return fail(where + ": \"mtime\" is not a time");
        f.mtime_ns = *t;
        return true;
    }

    // One kept file, a copy at least, one size and one hash: a file of another
    // size or content was not found in this group by the check.
    bool group(const json& j, plan_group& g, const std::string& where) {
        // A group that is no object takes the same way out as one without the key: both end up at
        // j.end().
        const auto files = j.is_object() ? j.find("files") : j.end();
        if (files == j.end() || !files->is_array()) return fail(where + " has no \"files\" list");
        for (std::size_t i = 0; i < files->size(); ++i) {
            plan_file f;
            if (!file((*files)[i], f, where + ", file " + std::to_string(i + 1))) return false;
            g.files.push_back(std::move(f));
        }
        // Every file is held against the first of the list. An empty list skips the loop, so
        // front() is not called on it, and is refused below with 0 kept files. A list holding just
        // the kept file passes that check and fails the one for a copy.
        std::size_t kept = 0;
        for (const plan_file& f : g.files) {
            kept += f.keep ? 1 : 0;
            if (f.size != g.files.front().size || f.hash != g.files.front().hash)
                return fail(where + " names " + to_utf8(f.path) +
                            ", which is not of its group (another size or hash)");
        }
        if (kept != 1) return fail(where + " has " + std::to_string(kept) + " kept files, not one");
        if (g.files.size() < 2) return fail(where + " has no copy");
        return true;
    }
};

}  // namespace

// Goes through the rows once, looks at each file as it is now and gathers the files by group
// number, then drops the groups that are no longer whole. Files that look_at cannot vouch for go
// to out.unreadable, so a group may lose members before it is judged.
plan_made make_plan(const grid& dw_2, const plat::scanned_folders& seen, copy_action action,
                    host& h) {
    plan_made out;
    out.plan.action = action;
    std::unordered_map<std::int64_t, std::size_t> index;  // group number -> plan group
    std::vector<bool> has_kept;
    std::u16string path;
    for (long r = 1; r <= dw_2.rowcount() && !out.stopped; ++r) {
        // A missing number counts as 0: the row belongs to no duplicate group and is passed over
        // without touching its file.
        const std::int64_t g = dw_2.getitemint(r, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        h.yield();
        // The groups gathered so far still go through the filter at the end, and a group cut off
        // in the middle can pass it with fewer copies. Only out.stopped tells the caller that the
        // plan is not complete.
        if (h.ib_stop()) {
            out.stopped = true;
            break;
        }
        dw_2.itemview(r, icol_filepath).assign_to(path);
        auto f = look_at(seen, path, h);
        if (!f) {
            out.unreadable.push_back(path);
            continue;
        }
        // Only mark 1 makes a copy. Any other mark, a missing one included, counts as kept, so an
        // unclear row is not planned for removal; a second kept file then makes the filter below
        // drop the group.
        f->keep = dw_2.getitemint(r, icol_dupsweeper).value_or(0) != 1;
        // The index is the number of groups before the new one is added, which is where it will
        // stand. Rows of groups 7, 7, 3 give 7 -> 0 and 3 -> 1, so group numbers may have gaps and
        // come in any order.
        const auto [it, fresh] = index.emplace(g, out.plan.groups.size());
        if (fresh) out.plan.groups.emplace_back();
        out.plan.groups[it->second].files.push_back(std::move(*f));
    }
    // A group keeps its plan only with its kept file and one copy at least, all
    // of the same bytes as they are now.
    std::vector<plan_group> whole;
    for (plan_group& g : out.plan.groups) {
        std::size_t kept = 0;
        bool one_content = true;
        for (const plan_file& f : g.files) {
            kept += f.keep ? 1 : 0;
            one_content = one_content && f.hash == g.files.front().hash;
        }
        // The group goes as a whole, not only its odd member: a kept file and two copies, one of
        // them with other bytes by now, leave nothing in the plan. An unreadable copy among three
        // files is already gone here, and the other two stay.
        if (kept == 1 && g.files.size() >= 2 && one_content) whole.push_back(std::move(g));
    }
    out.plan.groups = std::move(whole);
    return out;
}

std::string plan_json(const action_plan& plan) {
    json groups = json::array();
    for (const plan_group& g : plan.groups) {
        json files = json::array();
        for (const plan_file& f : g.files) files.push_back(file_json(f));
        groups.push_back(json{{"files", std::move(files)}});
    }
    // The inner pairs of a text and a value make json build an object here, not an array. dump(1)
    // puts each element on its own line, indented by one space per level.
    const json doc = {{"plan", plan_mark},
                      {"version", plan_version},
                      {"action", word_of(plan.action)},
                      {"groups", std::move(groups)}};
    return doc.dump(1) + "\n";
}

std::optional<action_plan> parse_plan(std::string_view text, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    reader rd{why};
    // With exceptions switched off, broken text gives a discarded value, which the next line
    // tests, instead of a throw.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *why = "it is not JSON";
        return std::nullopt;
    }
    const auto mark = doc.find("plan");
    const auto version = doc.find("version");
    if (mark == doc.end() || *mark != plan_mark || version == doc.end() ||
        *version != plan_version) {
        *why = "it is not a plan of dupsweeper-cli --plan (version 1)";
        return std::nullopt;
    }
    action_plan plan;
    std::string word;
    if (!rd.text(doc, "action", word, "the plan")) return std::nullopt;
    const auto action = action_of_word(word);
    if (!action) {
        *why = "its action '" + word + "' is none of delete, trash, hardlink, reflink";
        return std::nullopt;
    }
    plan.action = *action;
    const auto groups = doc.find("groups");
    if (groups == doc.end() || !groups->is_array()) {
        *why = "it has no \"groups\" list";
        return std::nullopt;
    }
    // One set for all groups, not one for each: a file kept in one group and listed as a copy in
    // another would otherwise be removed while the other group relies on it.
    std::set<std::u16string> seen;
    for (std::size_t i = 0; i < groups->size(); ++i) {
        plan_group g;
        if (!rd.group((*groups)[i], g, "group " + std::to_string(i + 1))) return std::nullopt;
        for (const plan_file& f : g.files)
            if (!seen.insert(f.path).second) {
                *why = "it names " + to_utf8(f.path) + " twice";
                return std::nullopt;
            }
        plan.groups.push_back(std::move(g));
    }
    return plan;
}

std::optional<action_plan> read_plan(std::u16string_view path, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    plat::trust_error refused = plat::trust_error::none;
    std::error_code os;
    const auto text = plat::read_own_file(path, plan_max_bytes, &refused, &os);
    // Each value but none must return in here, because the last line takes *text without asking
    // whether it is there. A value added to trust_error needs its own case.
    switch (refused) {
        case plat::trust_error::none:
            break;
        case plat::trust_error::not_own:
            *why = "it belongs to another user";
            return std::nullopt;
        case plat::trust_error::others_may_write:
            *why = "its group or others may write it";
            return std::nullopt;
        case plat::trust_error::link:
            *why = "it is a symbolic link";
            return std::nullopt;
        case plat::trust_error::not_regular:
            *why = "it is not a regular file";
            return std::nullopt;
        case plat::trust_error::too_large:
            *why = "it is too large for a plan";
            return std::nullopt;
        case plat::trust_error::cannot_open: {
            const std::string cause = plat::cause_english(os);
            *why = "it cannot be read" + (cause.empty() ? std::string() : ": " + cause);
            return std::nullopt;
        }
    }
    return parse_plan(*text, why);
}

namespace {

// A file of the plan held in its folder, opened from the root through no link.
struct planned_place {
    // Held open so that the stat, the hash and the note in w.scanned all concern this one folder,
    // even if its path leads elsewhere by then.
    plat::held_folder dir;
    std::u16string name;
};

// The file's place when the file there is still the one the plan saw (the same
// file, size and time); otherwise nullopt and *why: folder_swapped where a link
// stands on its way now (the plan names folders by their resolved text), else
// changed_since_plan.
std::optional<planned_place> place_as_planned(const plan_file& f, delete_reason* why) {
    planned_place p;
    plat::hold_error held = plat::hold_error::none;
    auto dir = plat::hold_linkless_folder_of(f.path, &p.name, &held);
    *why = held == plat::hold_error::elsewhere ? delete_reason::folder_swapped
                                               : delete_reason::changed_since_plan;
    if (!dir) return std::nullopt;
    const auto now = plat::stat_in(*dir, p.name);
    // Device and inode catch another file put under the same name, even one of equal size and
    // time. The time is compared to the nanosecond, so the plan's text has to carry it in full.
    if (!now || !now->regular || now->device != f.device || now->inode != f.inode ||
        now->size != f.size || now->mtime_ns != f.mtime_ns)
        return std::nullopt;
    *why = delete_reason::none;
    p.dir = std::move(*dir);
    return p;
}

}  // namespace

// Works group by group with the kept file first, because without it no copy of the group may be
// acted on. The rows and folders of an earlier check are cleared before that, so w holds nothing
// but the plan afterwards, even when no group fits.
std::vector<stayed_copy> prepare_plan(main_state& w, host& h, const action_plan& plan) {
    std::vector<stayed_copy> changed;
    w.action = plan.action;
    (void)w.dw_2.reset();
    w.scanned.clear();
    const auto stays = [&](const plan_file& f, delete_reason why) {
        delete_result r(delete_outcome::failed, {}, why);
        changed.push_back({f.path, f.size, r, note_for(r, plan.action)});
    };
    // The act opens each folder again from the root through no link, and only
    // as the folder that held the file the plan saw.
    const auto noted = [&](const plan_file& f, const planned_place& p) {
        w.scanned.add_from_root(plat::folder_part(f.path), p.dir);
    };
    std::int64_t group = 0;
    for (const plan_group& g : plan.groups) {
        // Points into g.files and is compared by address below, so both loops must go over
        // references. Expects one kept file, as parse_plan ensures: of two, the last would be
        // taken as kept and the other treated as a copy.
        const plan_file* kept = nullptr;
        for (const plan_file& f : g.files)
            if (f.keep) kept = &f;
        delete_reason why = delete_reason::changed_since_plan;
        const auto kept_place = kept ? place_as_planned(*kept, &why) : std::nullopt;
        std::uint64_t read = 0;
        // The kept file's bytes are what the proof compares each copy with.
        const bool kept_ok = kept_place &&
                             hash_in(kept_place->dir, kept_place->name, &read, &h) == kept->hash &&
                             read == kept->size;
        std::vector<const plan_file*> copies;
        for (const plan_file& f : g.files) {
            if (&f == kept) continue;
            const auto place = kept_ok ? place_as_planned(f, &why) : std::nullopt;
            if (!place) {
                // When the kept file fails, its copies are not looked at and all get
                // changed_since_plan, whatever the reason was for the kept file.
                stays(f, kept_ok ? why : delete_reason::changed_since_plan);
                continue;
            }
            noted(f, *place);
            copies.push_back(&f);
        }
        // The number is taken only for a group that still has a copy, so the numbers have no gaps:
        // if the second of three groups drops out, the rows carry 1 and 2.
        if (copies.empty()) continue;
        noted(*kept, *kept_place);
        ++group;
        const auto add = [&](const plan_file& f, std::int64_t mark) {
            const long r = w.dw_2.insertrow(0);
            (void)w.dw_2.setitem(r, icol_machineid, cell_value{std::int64_t{r}});
            (void)w.dw_2.setitem(r, icol_filepath, cell_value{f.path});
            (void)w.dw_2.setitem(r, icol_filesizebyte,
                                 cell_value{static_cast<std::int64_t>(f.size)});
            (void)w.dw_2.setitem(r, icol_filegroup, cell_value{group});
            (void)w.dw_2.setitem(r, icol_dupsweeper, cell_value{mark});
        };
        // The kept row comes before its copies, with the marks make_plan reads back: 0 for kept, 1
        // for a copy.
        add(*kept, 0);
        for (const plan_file* c : copies) add(*c, 1);
    }
    return changed;
}

}  // namespace ds
