// A window state, a scripted host and a temp folder for the duplicate-check tests,
// with file-list rows filled the way a scan writes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/datetime.h"
#include "base/text.h"
#include "fs/mounts.h"
#include "scan/scan_driver.h"
#include "support/listed_folders.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds::testing {

inline datetime at_minute(int minute) {
    datetime t;
    EXPECT_TRUE(datetime::from_fields({2021, 3, 4, 10, minute, 0, 0}, &t));
    return t;
}

inline const std::u16string no_groups = u"检查完毕!不存在重复分组!";
inline std::u16string groups_text(int n) {
    return u"检查完毕!存在重复分组: " + to_u16(n) + u"组\n是否把重复的分组过滤出来?";
}

// The closing texts of a stopped check: the groups and copies found until then.
inline const std::u16string stopped_no_groups = u"排重已停止!到停止时不存在重复分组!";
inline std::u16string stopped_groups_text(int groups, int copies) {
    return u"排重已停止!到停止时存在重复分组: " + to_u16(groups) + u"组(重复文件" + to_u16(copies) +
           u"个)\n是否把重复的分组过滤出来?";
}

inline constexpr std::int64_t no_size = -1;

// n bytes of a repeatable pattern; `flip` (if below n) changes one byte.
inline std::string bytes_of(std::size_t n, std::size_t flip = std::string::npos,
                            unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    if (flip < n) s[flip] = static_cast<char>(s[flip] ^ 0x5A);
    return s;
}

// A row of a test list and the file behind it.
struct row_spec {
    const char* rel;
    std::optional<std::string> bytes;  // nullopt: the file does not exist
    std::u16string ext;
    int minute;
    std::int64_t listed = no_size;  // size in the list; the file's size by default
};

// The marks a row should carry after a check.
struct mark {
    const char* rel;
    int group;
    int repeat;
    const char16_t* note = u"";
};

struct dedup_fixture {
    temp_tree tree;
    main_state w;
    scripted_host h;

    // Appends a row for a path (which need not exist), as the walker would.
    long add_row(const std::u16string& path, std::u16string_view ext, std::uint64_t size,
                 datetime created) {
        grid& g = w.dw_2;
        const long r = g.insertrow(0);
        EXPECT_EQ(g.setitem(r, icol_machineid, r), 1);
        const std::size_t slash = path.find_last_of(u'/');
        std::u16string name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
        if (ext != u".无" && name.size() >= ext.size()) name.resize(name.size() - ext.size());
        EXPECT_EQ(g.setitem(r, icol_filename, name), 1);
        EXPECT_EQ(g.setitem(r, icol_filesizedec, static_cast<double>(size) / 1048576.0), 1);
        EXPECT_EQ(g.setitem(r, icol_filepath, path), 1);
        EXPECT_EQ(g.setitem(r, icol_createdate, created), 1);
        EXPECT_EQ(g.setitem(r, icol_fileext, ext), 1);
        EXPECT_EQ(g.setitem(r, icol_filesizebyte, static_cast<std::int64_t>(size)), 1);
        record_listed_folder(w, path);
        return r;
    }

    // Writes a file below the temp root and appends its row.
    long add_file(std::string_view rel, std::string_view bytes, std::u16string_view ext,
                  int minute) {
        tree.file(rel, bytes);
        return add_row(tree.u16(rel), ext, bytes.size(), at_minute(minute));
    }

    // Writes the files of the rows that have bytes and appends every row.
    void add_rows(const std::vector<row_spec>& rows) {
        for (const auto& r : rows) {
            if (r.bytes) tree.file(r.rel, *r.bytes);
            const std::uint64_t size = r.listed != no_size ? r.listed : r.bytes->size();
            add_row(tree.u16(r.rel), r.ext, size, at_minute(r.minute));
        }
    }

    // Group number, mark and note of each named row.
    void expect_marks(const std::vector<mark>& marks) const {
        for (const auto& m : marks) {
            SCOPED_TRACE(m.rel);
            const long row = row_of(m.rel);
            ASSERT_GT(row, 0);
            EXPECT_EQ(w.dw_2.getitemint(row, icol_filegroup), m.group);
            EXPECT_EQ(w.dw_2.getitemint(row, icol_dupsweeper), m.repeat);
            EXPECT_EQ(note(row), m.note);
        }
    }

    // What a check that ran to its end leaves: one closing message for `groups`,
    // the controls unlocked, the progress window closed, the list painted.
    void expect_closed_check(int groups) const {
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_EQ(h.messages[0].title, u"提示");
        EXPECT_EQ(h.messages[0].text, groups ? groups_text(groups) : no_groups);
        EXPECT_EQ(h.messages[0].icon, mb_icon::information);
        EXPECT_EQ(h.messages[0].buttons, groups ? mb_buttons::yes_no : mb_buttons::ok);
        EXPECT_EQ(h.messages[0].def, mb_default::yes);  // nothing lost by Enter here
        EXPECT_FALSE(h.messages[0].progress_open);      // the question stands alone
        EXPECT_EQ(h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(h.progress_opens, 1);
        EXPECT_EQ(h.progress_closes, 1);
        EXPECT_EQ(h.progress_texts.front(), u"文件排重...开始");
        EXPECT_TRUE(w.ib_checked_repeat);
        EXPECT_TRUE(w.dw_2.redraw());
        EXPECT_TRUE(w.dw_2.is_consistent());
    }

    // Column values of every row on show, in the current order.
    std::vector<std::int64_t> column(int col) const {
        std::vector<std::int64_t> v;
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            v.push_back(w.dw_2.getitemint(r, col).value_or(-1));
        return v;
    }
    std::u16string path(long row) const {
        return w.dw_2.getitemstring(row, icol_filepath).value_or(u"");
    }
    std::u16string note(long row) const {
        return w.dw_2.getitemstring(row, icol_note).value_or(u"");
    }
    // Row on show of a path below the temp root, 0 when absent.
    long row_of(std::string_view rel) const {
        const std::u16string p = tree.u16(rel);
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            if (path(r) == p) return r;
        return 0;
    }
    // Comparisons made: progress texts of a first cycle.
    std::size_t comparisons() const {
        std::size_t n = 0;
        for (const auto& t : h.progress_texts)
            if (t.find(u" 比较: 1...") != std::u16string::npos) ++n;
        return n;
    }
};

// The fixture with the neighbour pass chosen (the complete check's box unticked).
struct neighbour_fixture : dedup_fixture {
    neighbour_fixture() { w.cbx_complete = false; }
};

// The paths of the rows marked as copies.
inline std::set<std::u16string> marked_paths(const dedup_fixture& f) {
    std::set<std::u16string> out;
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r)
        if (f.w.dw_2.getitemint(r, icol_dupsweeper) == 1) out.insert(f.path(r));
    return out;
}

// Keeps the scan's globals as they were.
struct scan_globals_guard {
    std::u16string program_path = is_program_path;
    std::int16_t layers = ii_scan_layers, dir_type = ii_dir_type;
    ~scan_globals_guard() {
        is_program_path = program_path;
        ii_scan_layers = layers;
        ii_dir_type = dir_type;
    }
};

// Scans the folders, one scan-folder row each, through the scan driver.
inline void scan_folders(dedup_fixture& f, const std::vector<std::string>& rels) {
    f.tree.dir("prog");
    is_program_path = f.tree.u16("prog") + path_sep;
    for (const auto& rel : rels) {
        const long r = f.w.dw_1.insertrow(0);
        (void)f.w.dw_1.setitem(r, icol_diskarea, f.tree.u16(rel));
        (void)f.w.dw_1.setitem(r, icol_2fileext, u".*");
    }
    f.w.ddlb_2_text = ddlb_2_entries[5];
    cb_scandisk_clicked(f.w, f.h);
    f.h = scripted_host{};
}

// The bytes of a file, read through the file layer.
inline std::string slurp(const std::u16string& p) {
    std::string out;
    const std::int32_t h = plat::open_read(p.c_str());
    EXPECT_GE(h, 1);
    char buf[4096];
    for (std::int64_t n; h >= 1 && (n = plat::read_file(h, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    if (h >= 1) (void)plat::close_read(h);
    return out;
}

// File descriptors the process holds open (to see that nothing is left open).
inline std::size_t open_fds() {
    // The mount table the program keeps open for its whole life (the kind of a
    // file system is looked up through it) is open before anything is counted.
    (void)plat::current_mount_table();
#ifdef _WIN32
    return open_handle_count();  // kernel handles; no /proc there
#else
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
#endif
}

}  // namespace ds::testing
