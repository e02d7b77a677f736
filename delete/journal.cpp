// The journal of names moved aside, and the restore at start.
//
// A journal is the program's own file: lines of UTF-8 (a name byte that is not
// UTF-8 kept as it is), fields separated by tabs, with "\\", "\t", "\n" and "\r"
// escaped. "m<TAB>folder<TAB>temp<TAB>original" notes a move aside,
// "s<TAB>folder<TAB>temp" settles it.
#include "delete/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "app/globals.h"
#include "base/text.h"
#include "delete/protection.h"
#include "fs/copy_acts.h"
#include "fs/folders.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "fs/state_files.h"

namespace ds {
namespace {

// The 16 hexadecimal digits of a random tag, for a name no one else has.
std::u16string hex_tag(std::uint64_t tag) {
    std::u16string out;
    for (int shift = 60; shift >= 0; shift -= 4)
        out.push_back(u"0123456789abcdef"[(tag >> shift) & 0xF]);
    return out;
}

constexpr std::u16string_view journal_prefix = u"aside-";
constexpr std::u16string_view journal_suffix = u".journal";

std::string escaped(std::u16string_view field) {
    std::string out;
    for (const char c : to_utf8(field)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::u16string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out.push_back(field[i]);
            continue;
        }
        const char c = field[++i];
        out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    }
    return from_utf8(out);
}

// The moves of a journal's text not settled in it, in the order noted.
std::vector<journal_entry> unsettled(std::string_view text) {
    std::vector<journal_entry> moves;
    std::map<std::pair<std::u16string, std::u16string>, std::size_t> open;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == text.npos) end = text.size();  // a line cut by a crash: its move never happened
        const std::string_view line = text.substr(pos, end - pos);
        const bool whole = end < text.size();
        pos = end + 1;
        if (!whole) break;
        const auto f = tab_fields(line);
        if (f.size() == 4 && f[0] == "m") {
            journal_entry e{unescaped(f[1]), unescaped(f[2]), unescaped(f[3])};
            open[{e.folder, e.temp}] = moves.size();
            moves.push_back(std::move(e));
        } else if (f.size() == 3 && f[0] == "s") {
            open.erase({unescaped(f[1]), unescaped(f[2])});
        }
    }
    std::vector<journal_entry> out;
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (open.count({moves[i].folder, moves[i].temp}) &&
            open[{moves[i].folder, moves[i].temp}] == i)
            out.push_back(moves[i]);
    return out;
}

std::u16string in_folder(const std::u16string& folder, std::u16string_view name) {
    return join_path(folder, name);
}

// This program's journal: made on the first move aside, emptied whenever every
// move in it is settled, removed when the program ends with none open.
class own_journal {
  public:
    ~own_journal() {
        std::lock_guard lock(mutex_);
        if (file_ && open_.empty() && owner_ == plat::this_process()) (void)file_->remove();
    }

    std::optional<std::u16string> note(std::u16string_view folder, std::u16string_view original,
                                       std::error_code* why) {
        std::lock_guard lock(mutex_);
        const auto key = std::make_pair(std::u16string(folder), std::u16string(original));
        if (const auto it = reserved_.find(key); it != reserved_.end() && !it->second.empty()) {
            std::u16string temp = std::move(it->second.back());
            it->second.pop_back();
            if (it->second.empty()) reserved_.erase(it);
            open_.emplace(temp, key.first);
            return temp;
        }
        std::u16string temp = aside_name();
        if (const plat::result noted = append_durably(line_of(folder, temp, original)); !noted)
            return plat::fail_with(why, noted.error(), std::nullopt);
        open_.emplace(temp, key.first);
        return temp;
    }

    void reserve(const std::vector<std::pair<std::u16string, std::u16string>>& files) {
        std::lock_guard lock(mutex_);
        std::string lines;
        std::vector<std::pair<std::pair<std::u16string, std::u16string>, std::u16string>> names;
        for (const auto& f : files) {
            std::u16string temp = aside_name();
            lines += line_of(f.first, temp, f.second);
            names.emplace_back(f, std::move(temp));
        }
        if (names.empty() || !append_durably(lines)) return;  // noted one by one then
        for (auto& [key, temp] : names) reserved_[key].push_back(std::move(temp));
    }

    plat::result ready() {
        std::lock_guard lock(mutex_);
        if (file_ && owner_ != plat::this_process()) {
            file_.reset();
            open_.clear();
            reserved_.clear();
        }
        return file_ ? plat::result() : make();
    }

    void release_reserved() {
        std::lock_guard lock(mutex_);
        for (const auto& [key, temps] : reserved_)
            for (const auto& temp : temps) settle_locked(temp, key.first);
        reserved_.clear();
        if (open_.empty() && file_) (void)file_->truncate();
    }

    void settle(std::u16string_view temp) {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(std::u16string(temp));
        if (!file_ || it == open_.end()) return;
        settle_locked(it->first, it->second);
        open_.erase(it);
        if (open_.empty() && reserved_.empty()) (void)file_->truncate();
    }

  private:
    static std::u16string aside_name() {
        // A name in the copy's own folder, so that moving it is a rename within
        // one file system; short, so that it fits wherever the copy's name fitted.
        static std::mt19937_64 random{std::random_device{}()};
        return u".dupsweeper-" + hex_tag(random());
    }

    static std::string line_of(std::u16string_view folder, std::u16string_view temp,
                               std::u16string_view original) {
        return "m\t" + escaped(folder) + "\t" + escaped(temp) + "\t" + escaped(original) + "\n";
    }

    plat::result append_durably(const std::string& lines) {
        // A forked child starts a journal of its own: the one it inherited is
        // its parent's (and stays locked by it).
        if (file_ && owner_ != plat::this_process()) {
            file_.reset();
            open_.clear();
            reserved_.clear();
        }
        if (!file_)
            if (plat::result made = make(); !made) return made;
        return file_->append(lines, true);
    }

    // Not flushed: a settle lost in a crash only leaves a line whose temporary
    // file is gone, which the restore settles itself.
    void settle_locked(const std::u16string& temp, const std::u16string& folder) {
        if (file_)
            (void)file_->append("s\t" + escaped(folder) + "\t" + escaped(temp) + "\n", false);
    }

    plat::result make() {
        std::error_code why;
        const auto folder = plat::hold_state_folder(true, &why);
        if (!folder) return why;
        static std::mt19937_64 random{std::random_device{}()};
        for (int attempt = 0; attempt < 4 && !file_; ++attempt) {
            const std::u16string name =
                std::u16string(journal_prefix) + hex_tag(random()) + std::u16string(journal_suffix);
            file_ = plat::locked_file::create_new(*folder, name, &why);
        }
        owner_ = plat::this_process();
        return file_ ? plat::result() : plat::result(why);
    }

    std::mutex mutex_;
    std::optional<plat::locked_file> file_;
    std::uint64_t owner_ = 0;                        // the process that made file_
    std::map<std::u16string, std::u16string> open_;  // temp -> folder
    // Noted ahead and not used yet: (folder, original) -> temps.
    std::map<std::pair<std::u16string, std::u16string>, std::vector<std::u16string>> reserved_;
};

own_journal& journal() {
    static own_journal j;
    return j;
}

// A temporary name of the program's own form: ".dupsweeper-" and 16 hex digits.
bool own_aside_name(std::u16string_view name) {
    constexpr std::u16string_view prefix = u".dupsweeper-";
    if (name.size() != prefix.size() + 16 || name.substr(0, prefix.size()) != prefix) return false;
    for (const char16_t c : name.substr(prefix.size()))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

// A line the program could have written: its own temporary name for a plain
// name, in a folder outside the protected area (where nothing is ever moved
// aside). Anything else is not acted on, whoever wrote it.
bool could_be_ours(const journal_entry& e) {
    if (!own_aside_name(e.temp) || e.original.empty() || e.original == u"." ||
        e.original == u".." || e.original.find(u'\0') != std::u16string::npos ||
        std::any_of(e.original.begin(), e.original.end(), is_path_sep))
        return false;
    if (is_drive_c_path(e.folder)) return false;
    if constexpr (!drive_paths) {
        if (posix_area_of(e.folder + u"/x") != posix_area::free) return false;
    }
    return true;
}

// Both files read to their ends and equal, guarded from writers meanwhile.
bool same_bytes_guarded(const plat::held_folder& dir, std::u16string_view a, std::u16string_view b,
                        plat::file_info* hidden) {
    struct opened {
        std::int32_t h = -1;
        plat::guard_state guard = plat::guard_state::unguarded;
        ~opened() {
            if (h < 1) return;
            if (guard == plat::guard_state::guarded) plat::drop_guard(h);
            (void)plat::close_read(h);
        }
        [[nodiscard]] bool kept_out() const {
            return guard == plat::guard_state::guarded
                       ? plat::guard_held(h)
                       : plat::writers_without_guard(h) == plat::writers_seen::none;
        }
    } x, y;
    plat::file_info xi, yi;
    x.h = plat::open_in(dir, a, &xi, true, nullptr);
    y.h = plat::open_in(dir, b, &yi, false, nullptr);
    if (x.h < 1 || y.h < 1 || xi.size != yi.size || plat::same_identity(xi, yi)) return false;
    x.guard = plat::guard_from_writers(x.h);
    y.guard = plat::guard_from_writers(y.h);
    if (!x.kept_out() || !y.kept_out()) return false;
    std::vector<char> bx(1 << 20), by(1 << 20);
    for (;;) {
        const std::int64_t nx = plat::read_file(x.h, bx.data(), bx.size());
        const std::int64_t ny = plat::read_file(y.h, by.data(), by.size());
        if (nx < 0 || nx != ny) return false;
        if (std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(nx)) != 0) return false;
        if (static_cast<std::size_t>(nx) < bx.size()) break;
    }
    *hidden = xi;
    return x.kept_out() && y.kept_out();
}

// A hidden name whose own name now holds the same file (a move aside by link
// and unlink that was cut short) or the same bytes (a hard link to the kept
// file made in its place, and the run killed before the copy went): the end
// of an act, finished by removing the hidden name.
bool finish_act(const plat::held_folder& dir, const journal_entry& e,
                const plat::file_info& hidden) {
    const auto named = plat::stat_in(dir, e.original);
    if (!named || !named->regular) return false;
    if (plat::same_identity(*named, hidden)) return static_cast<bool>(plat::remove_in(dir, e.temp));
    plat::file_info compared;
    if (!same_bytes_guarded(dir, e.temp, e.original, &compared)) return false;
    const plat::writers_held_back hold;
    return static_cast<bool>(plat::delete_in_if_same(dir, e.temp, -1, compared));
}

// Gives one file its name back; empty when done or nothing was hidden,
// otherwise why not.
std::optional<std::u16string> restore(const journal_entry& e, bool* restored, bool* finished) {
    *restored = false;
    *finished = false;
    if (!could_be_ours(e)) return u"不是本程序的临时名";
    plat::hold_error why;
    const auto dir = plat::hold_resolved_folder(e.folder, &why);
    if (!dir) {
        if (why == plat::hold_error::elsewhere) return u"文件夹已被替换";
        return u"文件夹不在了";
    }
    const auto hidden = plat::stat_in(*dir, e.temp);
    if (!hidden) return std::nullopt;  // gone (deleted after its proof, or given back)
    if (!hidden->regular) return u"临时名下不是普通文件";
    const plat::result renamed = plat::rename_in(*dir, e.temp, e.original);
    if (renamed) {
        *restored = true;
        return std::nullopt;
    }
    if (plat::stat_in(*dir, e.original)) {
        if (finish_act(*dir, e, *hidden)) {
            *finished = true;
            return std::nullopt;
        }
        return u"原名已被占用";
    }
    const std::u16string cause = plat::cause_note(renamed.error());
    return cause.empty() ? u"无法改回原名" : u"无法改回原名 (" + cause + u")";
}

}  // namespace

std::optional<std::u16string> journal_moving_aside(std::u16string_view folder,
                                                   std::u16string_view original,
                                                   std::error_code* why) {
    return journal().note(folder, original, why);
}

void journal_settled(std::u16string_view temp) { journal().settle(temp); }

plat::result journal_ready() { return journal().ready(); }

void journal_reserve(const std::vector<std::u16string>& paths) {
    std::vector<std::pair<std::u16string, std::u16string>> files;
    // The folder as the deletion will hold it: its resolved text, looked up once
    // for the copies of one folder.
    std::map<std::u16string, std::optional<std::u16string>> folders;
    for (const std::u16string& p : paths) {
        const std::size_t cut = path_name_at(p);
        if (cut == 0 || cut == p.size()) continue;
        const std::u16string given = p.substr(0, cut);
        auto it = folders.find(given);
        if (it == folders.end()) {
            std::optional<std::u16string> folder;
            if (const auto held = plat::hold_folder_of(given + u"x", nullptr, nullptr))
                folder = held->path();
            it = folders.emplace(given, std::move(folder)).first;
        }
        if (it->second) files.emplace_back(*it->second, p.substr(cut));
    }
    journal().reserve(files);
}

void journal_release_reserved() { journal().release_reserved(); }

restore_report restore_interrupted() {
    restore_report report;
    // Only a state folder that is there and the user's own: none is made here.
    const auto folder = plat::hold_state_folder(false);
    if (!folder) return report;
    std::vector<std::u16string> names;
    win32_find_data d;
    const std::u16string pattern = in_folder(
        folder->path(), std::u16string(journal_prefix) + u"*" + std::u16string(journal_suffix));
    const std::int32_t search = plat::FindFirstFileW(pattern.c_str(), &d);
    if (search != -1) {
        do {
            if ((d.dwfileattributes & file_attribute_directory) == 0)
                names.emplace_back(d.cfilename);
        } while (plat::FindNextFileW(static_cast<std::uint32_t>(search), &d));
        (void)plat::FindClose(static_cast<std::uint32_t>(search));
    }
    for (const std::u16string& name : names) {
        bool busy = false;
        // Only the user's own journals: a running program's, one gone meanwhile
        // and one another user made are passed over.
        auto file = plat::locked_file::try_open(*folder, name, &busy);
        if (!file) continue;
        const auto text = file->read_all();
        if (!text) continue;
        bool all_settled = true;
        for (const journal_entry& e : unsettled(*text)) {
            bool restored = false, finished = false;
            if (auto why = restore(e, &restored, &finished)) {
                report.stuck.push_back({e, std::move(*why)});
                all_settled = false;
            } else if (restored) {
                ++report.restored;
            } else if (finished) {
                report.finished.push_back(in_folder(e.folder, e.temp));
            }
        }
        if (all_settled) (void)file->remove();
    }
    return report;
}

std::u16string restore_message(const restore_report& report) {
    std::u16string text;
    if (report.restored > 0) text = u"已恢复 " + to_u16(report.restored) + u" 个被中断删除的文件";
    if (!report.finished.empty()) {
        if (!text.empty()) text += u"\n";
        text += u"已删除 " + to_u16(static_cast<long>(report.finished.size())) +
                u" 个被中断的硬链接留下的临时名 (原名下已是相同的内容)";
    }
    if (!report.stuck.empty()) {
        if (!text.empty()) text += u"\n\n";
        text += u"以下被中断删除的文件仍在临时名下, 无法恢复原名:";
        for (const auto& s : report.stuck)
            text += u"\n" + in_folder(s.entry.folder, s.entry.temp) + u" -> " + s.entry.original +
                    u" (" + s.why + u")";
    }
    return text;
}

}  // namespace ds
