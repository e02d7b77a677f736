// The complete check: every set of equal files in a run of equal size (and
// extension) is a group, whatever sorts between them; rows of one file, read
// errors, Stop, the limits of memory and open files, the hash split and the team
// of threads, each against the plain check on one thread and against comparing
// every pair.
#include "dedup/complete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/tunable.h"
#include "dedup/grouping.h"
#include "dedup/partition.h"
#include "dedup_fixture.h"
#include "delete/delete_all.h"
#include "fs/file_set.h"
#include "fs/platform.h"

namespace ds {
namespace {

using testing::at_minute;
using testing::dedup_fixture;
using testing::groups_text;
using testing::mark;
using testing::no_groups;
using testing::row_spec;
using testing::stopped_groups_text;
using testing::stopped_no_groups;
namespace fs = std::filesystem;

struct pass_case {
    const char* name;
    bool size_only;
    std::vector<row_spec> rows;
    std::vector<mark> marks;
    int groups;
};

std::vector<pass_case> pass_cases() {
    return {
        {"A, B, C with A and C equal: one group",
         false,
         {{"a.txt", "aaaa", u".txt", 1},
          {"b.txt", "bbbb", u".txt", 2},
          {"c.txt", "aaaa", u".txt", 3}},
         {{"a.txt", 1, 0}, {"b.txt", 0, 0}, {"c.txt", 1, 1}},
         1},
        {"three equal files with two other contents between them",
         false,
         {{"a.bin", "xxxx", u".bin", 1},
          {"b.bin", "yyyy", u".bin", 2},
          {"c.bin", "xxxx", u".bin", 3},
          {"d.bin", "zzzz", u".bin", 4},
          {"e.bin", "xxxx", u".bin", 5}},
         {{"a.bin", 1, 0}, {"b.bin", 0, 0}, {"c.bin", 1, 1}, {"d.bin", 0, 0}, {"e.bin", 1, 1}},
         1},
        {"interleaved groups are numbered by their first rows",
         false,
         {{"a.bin", "xxxx", u".bin", 1},
          {"b.bin", "yyyy", u".bin", 2},
          {"c.bin", "yyyy", u".bin", 3},
          {"d.bin", "xxxx", u".bin", 4}},
         {{"a.bin", 1, 0}, {"b.bin", 2, 0}, {"c.bin", 2, 1}, {"d.bin", 1, 1}},
         2},
        {"extensions count, letter case included",
         false,
         {{"x.txt", "same", u".txt", 1},
          {"y.TXT", "same", u".TXT", 2},
          {"z.txt", "same", u".txt", 3}},
         {{"x.txt", 1, 0}, {"y.TXT", 0, 0}, {"z.txt", 1, 1}},
         1},
        {"sizes only: other extensions with another content between",
         true,
         {{"a.jpg", "same", u".jpg", 1},
          {"b.png", "diff", u".png", 2},
          {"c.gif", "same", u".gif", 3}},
         {{"a.jpg", 1, 0}, {"b.png", 0, 0}, {"c.gif", 1, 1}},
         1},
        {"empty files are never grouped, listed or now",
         false,
         {{"e1.txt", "", u".txt", 1},
          {"e2.txt", "", u".txt", 2},
          {"t1.txt", "", u".txt", 3, 4},  // emptied since the scan
          {"t2.txt", "", u".txt", 4, 4}},
         {{"e1.txt", 0, 0}, {"e2.txt", 0, 0}, {"t1.txt", 0, 0}, {"t2.txt", 0, 0}},
         0},
        {"a missing file in a run gets the note and joins no group",
         false,
         {{"a.txt", "same", u".txt", 1},
          {"b.txt", std::nullopt, u".txt", 2, 4},
          {"c.txt", "same", u".txt", 3}},
         // The note names the system's cause after its own text.
         {{"a.txt", 1, 0}, {"b.txt", 0, 0, u"读取错误! (文件不存在)"}, {"c.txt", 1, 1}},
         1},
        {"a run of one row is not opened",
         false,
         {{"a.txt", std::nullopt, u".txt", 1, 4}, {"b.dat", "same", u".dat", 2}},
         {{"a.txt", 0, 0}, {"b.dat", 0, 0}},
         0},
    };
}

TEST(CompleteCheck, PassCases) {
    for (const unsigned threads : {1u, 3u}) {
        for (const auto& c : pass_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            dedup_fixture f;
            f.w.check_threads = threads;
            f.w.cbx_sizecheckonly = c.size_only;
            f.add_rows(c.rows);
            cb_preprogress_clicked(f.w, f.h);
            f.expect_marks(c.marks);
            f.expect_closed_check(c.groups);
        }
    }
}

// What a new user finds with the window's defaults: 8 pairs of 16-byte files,
// made a1 ... h1 and then a2 ... h2, so the sorted list never has two equal
// files side by side.
TEST(CompleteCheck, ANewUsersFirstCheckFindsEveryPair) {
    dedup_fixture f;
    ASSERT_TRUE(f.w.cbx_complete);
    ASSERT_EQ(f.w.check_threads, 0u);
    for (int copy = 1; copy <= 2; ++copy) {
        for (char c = 'a'; c <= 'h'; ++c) {
            const std::string name = std::string(1, c) + std::to_string(copy) + ".txt";
            f.add_file(name, std::string(15, c) + "\n", u".txt", (copy - 1) * 8 + (c - 'a'));
        }
    }
    cb_preprogress_clicked(f.w, f.h);
    f.expect_closed_check(8);
    for (char c = 'a'; c <= 'h'; ++c) {
        for (int copy = 1; copy <= 2; ++copy) {
            const std::string name = std::string(1, c) + std::to_string(copy) + ".txt";
            f.expect_marks({{name.c_str(), c - 'a' + 1, copy - 1}});
        }
    }
}

// a.dat and its hard link link.txt are one file: grouped with b.dat in the .dat
// run, it is passed over in the .txt run, so c.txt, its copy too, stays unmarked
// there; with sizes only all four rows are one run and link.txt its other row.
TEST(CompleteCheck, AFileInAGroupIsPassedOverInALaterRun) {
    for (const auto& [size_only, threads] :
         {std::pair{false, 1u}, std::pair{true, 1u}, std::pair{false, 4u}, std::pair{true, 4u}}) {
        SCOPED_TRACE(std::to_string(size_only) + ", threads " + std::to_string(threads));
        dedup_fixture f;
        f.w.check_threads = threads;
        f.w.cbx_sizecheckonly = size_only;
        f.add_file("a.dat", "xxxx", u".dat", 1);
        fs::create_hard_link(f.tree.path("a.dat"), f.tree.path("link.txt"));
        f.add_row(f.tree.u16("link.txt"), u".txt", 4, at_minute(1));
        f.add_file("b.dat", "xxxx", u".dat", 2);
        f.add_file("c.txt", "xxxx", u".txt", 3);
        cb_preprogress_clicked(f.w, f.h);
        if (size_only) {
            f.expect_marks({{"a.dat", 1, 0}, {"link.txt", 0, 0}, {"b.dat", 1, 1}, {"c.txt", 1, 1}});
        } else {
            f.expect_marks({{"a.dat", 1, 0}, {"b.dat", 1, 1}, {"link.txt", 0, 0}, {"c.txt", 0, 0}});
        }
        f.expect_closed_check(1);
    }
}

TEST(CompleteCheck, ProgressTextsAreThePasses) {
    dedup_fixture f;
    f.w.check_threads = 1;
    f.add_file("a.txt", "same", u".txt", 1);
    f.add_file("b.txt", "same", u".txt", 2);
    cb_preprogress_clicked(f.w, f.h);
    const std::u16string a = f.tree.u16("a.txt"), b = f.tree.u16("b.txt");
    EXPECT_EQ(f.h.progress_texts,
              (std::vector<std::u16string>{u"文件排重...开始",
                                           u"进度:1/2 比较: 1..." + a.substr(a.size() - 20),
                                           u"进度:2/2 比较: 1..." + b.substr(b.size() - 20)}));
    EXPECT_EQ(f.h.yields, 4);  // one per row, one per block read
}

// Marks as the neighbour pass writes them: the duplicate view and the deletion
// act on them unchanged.
TEST(CompleteCheck, TheDeletionRemovesOnlyTheCopies) {
    dedup_fixture f;
    f.add_file("a.txt", "aaaa", u".txt", 1);
    f.add_file("b.txt", "bbbb", u".txt", 2);
    f.add_file("c.txt", "aaaa", u".txt", 3);
    cb_preprogress_clicked(f.w, f.h);
    f.h = scripted_host{};
    f.h.answers = {1, 1};
    cb_delall_clicked(f.w, f.h);
    EXPECT_TRUE(fs::exists(f.tree.path("a.txt")));
    EXPECT_TRUE(fs::exists(f.tree.path("b.txt")));
    EXPECT_FALSE(fs::exists(f.tree.path("c.txt")));
}

// 1,000 files of one size in 10 contents that differ only in their last byte.
TEST(CompleteCheck, AThousandFilesOfOneSizeInTenContents) {
    dedup_fixture f;
    const std::string base(3000, 'q');
    for (int i = 0; i < 1000; ++i) {
        std::string bytes = base;
        bytes.back() = static_cast<char>('0' + i % 10);
        f.add_file("f" + std::to_string(1000 + i) + ".bin", bytes, u".bin", 0);
    }
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.h.messages.at(0).text, groups_text(10));
    // Rows keep the scan order (equal keys): row r holds file r - 1, content (r - 1) % 10.
    for (long r = 1; r <= 1000; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_filegroup), (r - 1) % 10 + 1);
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_dupsweeper), r > 10 ? 1 : 0);
    }
}

// The files a check passes over follow plat::same_file_by_numbers, also when many
// share an inode number, the table grows, or files lie on file systems that may
// show other file systems' files; the files another one may be only through such
// a file system follow plat::may_alias_across, and come with their rows.
TEST(KnownFiles, FollowTheIdentityRules) {
    // Devices 2 and 3 hold file systems that are not plainly local, or none.
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed);
        std::mt19937 rng(3);
        auto info = [&] {
            plat::file_info f;
            f.device = rng() % 4;
            f.inode = rng() % 2000;
            f.size = rng() % 4;
            f.mtime_ns = rng() % 4;
            f.ctime_ns = rng() % 2;
            f.kind = !mixed || f.device < 2 ? plat::fs_kind::local
                     : f.device == 2        ? plat::fs_kind::aliasing
                                            : plat::fs_kind::unknown;
            return f;
        };
        std::vector<plat::file_info> in, out;
        for (int i = 0; i < 5000; ++i) (i % 2 ? in : out).push_back(info());
        known_files k;
        std::vector<std::pair<plat::file_info, long>> model;  // what it keeps
        auto by_numbers = [&](const plat::file_info& f) {
            return std::any_of(model.begin(), model.end(), [&](const auto& m) {
                return plat::same_file_by_numbers(m.first, f);
            });
        };
        for (long row = 1; const auto& f : in) {
            k.insert(f, row);
            if (!by_numbers(f)) model.emplace_back(f, row);
            ++row;
        }
        for (const auto& f : in) EXPECT_TRUE(k.contains(f));
        for (const auto& f : out) {
            EXPECT_EQ(k.contains(f), by_numbers(f));
            const auto row = k.may_be(f);
            const bool across = std::any_of(model.begin(), model.end(), [&](const auto& m) {
                return plat::may_alias_across(m.first, f);
            });
            EXPECT_EQ(row.has_value(), across);
            if (!row) continue;
            const auto it = std::find_if(model.begin(), model.end(),
                                         [&](const auto& m) { return m.second == *row; });
            ASSERT_NE(it, model.end());
            EXPECT_TRUE(plat::may_alias_across(it->first, f));
        }
    }
}

// The partition itself, within small limits: every file is read once, no more
// than the bound of files is open, and Stop keeps only what was read through.
struct partition_fixture {
    testing::temp_tree tree;
    std::vector<run_entry> run;
    void add(const std::string& rel, const std::string& bytes) {
        tree.file(rel, bytes);
        run.push_back({static_cast<long>(run.size()) + 1, tree.u16(rel)});
    }
};

before_read_fn never_stop() {
    return [](long, int, std::u16string_view) { return true; };
}

TEST(CompletePartition, ReadsEachFileOnceWithinItsLimits) {
    partition_fixture f;
    std::mt19937 rng(5);
    std::string base(20000, ' ');
    for (auto& c : base) c = static_cast<char>(rng());
    // 300 files in 6 contents, differing at the start, the middle or the end.
    for (int i = 0; i < 300; ++i) {
        std::string bytes = base;
        const int v = i % 6;
        if (v > 0) bytes[v % 3 == 0 ? 0 : v % 3 == 1 ? 10000 : 19999] ^= static_cast<char>(v);
        f.add("f" + std::to_string(i), bytes);
    }
    const std::size_t fds = testing::open_fds();
    run_partitioner p({64 * 1024, 8, 4096});
    const run_outcome out = p.check(f.run, never_stop());
    ASSERT_EQ(out.groups.size(), 6u);
    for (int v = 0; v < 6; ++v) {
        ASSERT_EQ(out.groups[v].size(), 50u);
        for (int k = 0; k < 50; ++k) EXPECT_EQ(out.groups[v][k], 1 + v + 6 * k);
    }
    EXPECT_TRUE(out.unreadable.empty());
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(p.bytes_read(), 300u * 20000u);
    EXPECT_LE(p.most_open(), 9u);
    EXPECT_GT(p.files_opened(), 300u);  // closed files were opened again where they stopped
    EXPECT_EQ(testing::open_fds(), fds);
}

// A class too large for one step, on a team: split by hashes first, every file
// opened once and read once while the first bytes of each content are held, read
// again only for contents whose bytes found no room.
TEST(CompletePartition, ALargeClassOnATeamIsReadOnce) {
    partition_fixture f;
    std::mt19937 rng(9);
    std::string base(4000, ' ');
    for (auto& c : base) c = static_cast<char>(rng());
    for (int i = 0; i < 600; ++i) {
        std::string bytes = base;
        bytes[3999 - i % 10] ^= static_cast<char>(1 + i % 10);
        f.add("f" + std::to_string(i), bytes);
    }
    struct c {
        std::size_t buffer;
        bool all_held;
    } table[] = {{1 << 20, true}, {40 << 10, false}};
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.buffer);
        work_team team(4);
        const std::size_t fds = testing::open_fds();
        run_partitioner p({tc.buffer, 8, 1 << 20, 1 << 20, presplit::automatic}, &team);
        const run_outcome out = p.check(f.run, never_stop(), nullptr, 4000);
        EXPECT_EQ(p.hash_splits(), 1u);
        ASSERT_EQ(out.groups.size(), 10u);
        for (int v = 0; v < 10; ++v) {
            ASSERT_EQ(out.groups[v].size(), 60u);
            for (int k = 0; k < 60; ++k) EXPECT_EQ(out.groups[v][k], 1 + v + 10 * k);
        }
        if (tc.all_held) {
            EXPECT_EQ(p.bytes_read(), 600u * 4000u);
            EXPECT_EQ(p.files_opened(), 600u);
        } else {
            EXPECT_GT(p.bytes_read(), 600u * 4000u);
        }
        EXPECT_LE(p.most_open(), 8u + 4u);
        EXPECT_EQ(testing::open_fds(), fds);
    }
}

// Files of one size that differ at their first or last bytes are told apart
// there, on one thread and on a team: only the files equal at both ends are read
// through.
TEST(CompletePartition, FilesThatDifferAtTheirEndsAreNotReadThrough) {
    partition_fixture f;
    std::mt19937 rng(4);
    std::string base(20000, ' ');
    for (auto& c : base) c = static_cast<char>(rng());
    for (int i = 0; i < 100; ++i) {  // of their own: the first or the last byte differs
        std::string bytes = base;
        bytes[i % 2 ? 0 : 19999] = static_cast<char>(i);
        f.add("own" + std::to_string(i), bytes);
    }
    for (int i = 0; i < 100; ++i) {  // 50 pairs: a middle byte tells the pairs apart
        std::string bytes = base;
        bytes[10000] = static_cast<char>(i / 2);
        bytes[0] = bytes[19999] = static_cast<char>(200);
        f.add("pair" + std::to_string(i), bytes);
    }
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        work_team team(threads);
        partition_limits l;
        l.probe_from = 1024;
        l.probe_bytes = 64;
        run_partitioner p(l, &team);
        const run_outcome out = p.check(f.run, never_stop(), nullptr, 20000);
        EXPECT_EQ(p.probes(), 1u);
        ASSERT_EQ(out.groups.size(), 50u);
        for (int g = 0; g < 50; ++g)
            EXPECT_EQ(out.groups[g], (std::vector<long>{101 + 2 * g, 102 + 2 * g}));
        EXPECT_LE(p.bytes_read(), 200u * 128 + 100u * 20000);
    }
}

TEST(CompletePartition, OneFileListedTwiceAndAsAHardLink) {
    for (const bool with_copy : {true, false}) {
        SCOPED_TRACE(with_copy);
        partition_fixture f;
        f.add("x.bin", "content");
        f.run.push_back({2, f.tree.u16("x.bin")});
        fs::create_hard_link(f.tree.path("x.bin"), f.tree.path("link.bin"));
        f.run.push_back({3, f.tree.u16("link.bin")});
        f.run.push_back({4, f.tree.u16() + u"/./x.bin"});
        if (with_copy) f.add("copy.bin", "content");
        run_partitioner p;
        const run_outcome out = p.check(f.run, never_stop());
        if (with_copy) {
            EXPECT_EQ(out.groups, (std::vector<std::vector<long>>{{1, 5}}));
        } else {
            EXPECT_TRUE(out.groups.empty());
        }
        EXPECT_EQ(p.bytes_read(), with_copy ? 14u : 7u);  // the file is read once
    }
}

TEST(CompletePartition, AReadErrorInTheMiddleOfARun) {
    struct c {
        std::uint64_t after;  // bytes of f2 delivered before its reads fail
    } table[] = {{0}, {5000}, {11999}};
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.after);
        partition_fixture f;
        const std::string same(12000, 's');
        for (int i = 0; i < 5; ++i) f.add("f" + std::to_string(i), same);
        f.run.insert(f.run.begin() + 2, {0, f.tree.u16("missing")});
        f.run.push_back({9, f.run[2].path});  // f2 on a second row
        plat::inject_read_fault(f.tree.u16("f2"), tc.after);
        run_partitioner p({16 * 1024, 2, 4096});
        const run_outcome out = p.check(f.run, never_stop());
        plat::inject_read_fault(u"", 0);
        EXPECT_EQ(out.groups, (std::vector<std::vector<long>>{{1, 2, 4, 5}}));
        EXPECT_EQ(out.unreadable, (std::vector<long>{0, 3, 9}));
    }
}

// Files of other sizes than their run's (changed since the scan) are split
// apart by size: here a set of small files, done in the first step, and a pair of
// large ones that takes more steps.
TEST(CompletePartition, StopKeepsTheSetsReadToTheirEnd) {
    partition_fixture g;
    for (int i = 0; i < 3; ++i) g.add("s" + std::to_string(i), std::string(100, 'a'));
    for (int i = 0; i < 2; ++i) g.add("big" + std::to_string(i), std::string(50000, 'b'));
    run_partitioner p({64 * 1024, 8, 4096});
    int calls = 0;
    const run_outcome out = p.check(g.run, [&](long, int cycle, std::u16string_view) {
        ++calls;
        return cycle < 3;  // stop at the third read of a big file
    });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.groups, (std::vector<std::vector<long>>{{1, 2, 3}}));
    EXPECT_GT(calls, 5);
}

// Stop in the pass: yields are one per row and one per block read.
TEST(CompleteCheck, StopKeepsWhatWasFoundAndTheNextCheckStartsClean) {
    struct c {
        long stop_at;
        std::vector<std::int64_t> groups;
    } table[] = {
        {4, {0, 0, 0, 0, 0, 0}},  // while the first pair is read
        {5, {1, 1, 0, 0, 0, 0}},  // at the row after it
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.stop_at);
        dedup_fixture f;
        f.w.check_threads = 1;
        const char* names[] = {"a1", "a2", "b1", "b2", "c1", "c2"};
        const char* contents[] = {"x", "x", "yy", "yy", "zzz", "zzz"};
        for (int i = 0; i < 6; ++i)
            f.add_file(std::string(names[i]) + ".bin", contents[i], u".bin", i);
        f.h.on_yield = [&](long long n, scripted_host& h) {
            if (n == tc.stop_at) h.stop = true;
        };
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), tc.groups);
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.messages[0].text,
                  tc.groups[0] ? stopped_groups_text(1, 1) : stopped_no_groups);
        EXPECT_TRUE(f.w.ib_checked_repeat);
        EXPECT_EQ(f.h.progress_closes, 1);

        f.h = scripted_host{};
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 1, 2, 2, 3, 3}));
        EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 1, 0, 1, 0, 1}));
    }
}

// ---- Against a model that compares every pair ----

std::string slurp(const std::u16string& p) {
    std::string out;
    const std::int32_t h = plat::open_read(p.c_str());
    EXPECT_GE(h, 1);
    char buf[4096];
    for (std::int64_t n; h >= 1 && (n = plat::read_file(h, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    if (h >= 1) (void)plat::close_read(h);
    return out;
}

// The marks every pair comparison gives on the list as sorted: per run, the
// first row of each file that is in no group of an earlier run, grouped by bytes;
// groups numbered by first row.
void expect_model_marks(const dedup_fixture& f, bool size_only) {
    const grid& g = f.w.dw_2;
    const long n = g.rowcount();
    std::vector<std::int64_t> group(n + 1, 0), repeat(n + 1, 0);
    std::vector<std::vector<long>> groups;
    std::vector<plat::file_info> grouped;
    auto one_of = [](const std::vector<plat::file_info>& v, const plat::file_info& x) {
        return std::any_of(v.begin(), v.end(),
                           [&](const plat::file_info& s) { return plat::same_file(s, x); });
    };
    for (long i = 1; i <= n;) {
        const auto size = g.getitemint(i, icol_filesizebyte).value_or(0);
        const std::u16string ext(g.itemview(i, icol_fileext));
        long j = i;
        std::map<std::string, std::vector<long>> by_bytes;
        std::vector<plat::file_info> seen;
        for (; j <= n; ++j) {
            if (g.getitemint(j, icol_filesizebyte).value_or(0) != size ||
                (!size_only && g.itemview(j, icol_fileext) != ext))
                break;
            const std::u16string p(g.itemview(j, icol_filepath));
            const auto info = plat::stat_file(p.c_str());
            if (size == 0 || !info || info->size == 0) continue;
            if (one_of(seen, *info) || one_of(grouped, *info)) continue;
            seen.push_back(*info);
            by_bytes[slurp(p)].push_back(j);
        }
        for (auto& [bytes, rows] : by_bytes) {
            if (rows.size() < 2) continue;
            groups.push_back(rows);
            for (const long r : rows)
                grouped.push_back(
                    *plat::stat_file(std::u16string(g.itemview(r, icol_filepath)).c_str()));
        }
        i = j;
    }
    std::sort(groups.begin(), groups.end());
    for (std::size_t k = 0; k < groups.size(); ++k) {
        for (std::size_t m = 0; m < groups[k].size(); ++m) {
            group[groups[k][m]] = static_cast<std::int64_t>(k + 1);
            repeat[groups[k][m]] = m > 0 ? 1 : 0;
        }
    }
    for (long r = 1; r <= n; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(g.getitemint(r, icol_filegroup).value_or(-1), group[r]);
        EXPECT_EQ(g.getitemint(r, icol_dupsweeper).value_or(-1), repeat[r]);
        EXPECT_EQ(f.note(r), u"");
    }
}

// On a team this thread yields while the others read, shows the text of a recent
// read in the pass's form and passes Stop on; what was found stays marked and is
// true, and the next check finds everything.
TEST(CompleteCheck, OnATeamTheWindowIsYieldedToAndStopIsPassedOn) {
    // Yields 1 to 240 are the rows' (the first run handed out at row 121), then
    // this thread's while it waits.
    for (const long stop_at : {0L, 150L, 241L}) {
        SCOPED_TRACE(stop_at);
        dedup_fixture f;
        f.w.check_threads = 4;
        // 30 pairs of one size and 30 of another each, with others between them.
        for (int i = 0; i < 240; ++i) {
            const int content = i % 120;
            const std::string bytes =
                std::string(content < 60 ? 5000 : 100000, 'a') + std::to_string(1000 + content);
            f.add_file("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin", bytes,
                       u".bin", i % 50);
        }
        bool stopped_here = false;
        f.h.on_yield = [&](long long n, scripted_host& h) {
            if (stop_at > 0 && n == stop_at) {
                h.stop = true;
                stopped_here = true;
            }
        };
        cb_preprogress_clicked(f.w, f.h);
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.progress_closes, 1);
        EXPECT_TRUE(f.w.ib_checked_repeat);
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(f.h.progress_texts.front(), u"文件排重...开始");
        for (std::size_t k = 1; k < f.h.progress_texts.size(); ++k) {
            const std::u16string& t = f.h.progress_texts[k];
            EXPECT_TRUE(t.starts_with(u"进度:") && t.find(u"/240 比较: ") != std::u16string::npos)
                << to_utf8(t);
        }
        // Every group found is a pair of equal files.
        std::map<std::int64_t, std::vector<std::string>> groups;
        for (long r = 1; r <= 240; ++r)
            if (const auto g = f.w.dw_2.getitemint(r, icol_filegroup).value_or(0); g > 0)
                groups[g].push_back(slurp(f.path(r)));
        for (const auto& [g, members] : groups) {
            ASSERT_EQ(members.size(), 2u) << g;
            EXPECT_EQ(members[0], members[1]);
        }
        if (stop_at == 0) {
            EXPECT_EQ(groups.size(), 120u);
            EXPECT_EQ(f.h.messages[0].text, groups_text(120));
        } else {
            EXPECT_TRUE(stopped_here);
            if (stop_at < 240) {
                EXPECT_LE(groups.size(), 60u);
            }
            f.h = scripted_host{};
            cb_preprogress_clicked(f.w, f.h);
            EXPECT_EQ(f.h.messages.at(0).text, groups_text(120));
        }
    }
}

// ---- The same marks within every limit and on every team ----

// Group, mark and note of every row, in the list's order.
using marks_t = std::vector<std::tuple<std::int64_t, std::int64_t, std::u16string>>;
marks_t marks_of(const dedup_fixture& f) {
    marks_t v;
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r)
        v.emplace_back(f.w.dw_2.getitemint(r, icol_filegroup).value_or(-1),
                       f.w.dw_2.getitemint(r, icol_dupsweeper).value_or(-1), f.note(r));
    return v;
}

partition_limits limits(std::size_t buffer, std::size_t open, std::size_t block, std::size_t head,
                        presplit split) {
    return {buffer, open, block, head, split};
}

partition_limits probe(partition_limits l, std::size_t from, std::size_t bytes) {
    l.probe_from = from;
    l.probe_bytes = bytes;
    return l;
}

partition_limits side(partition_limits l, std::size_t side_by_side, std::size_t in_flight) {
    l.side_by_side_bytes = side_by_side;
    l.rows_in_flight = in_flight;
    return l;
}

struct setting {
    const char* name;
    unsigned threads;
    partition_limits limits;
};

// Every fast path forced on and off, small memory, few open files, small blocks.
std::vector<setting> settings() {
    const partition_limits d;
    const auto split = [&](presplit s) {
        return limits(d.buffer_bytes, d.max_open, d.max_block, d.head_bytes, s);
    };
    return {
        {"a team of 2", 2, d},
        {"a team of 8", 8, d},
        {"hash split", 1, split(presplit::always)},
        {"hash split on a team of 4", 4, split(presplit::always)},
        {"hash split of 100 first bytes in little memory, team of 4", 4,
         limits(32 << 10, 2, 700, 100, presplit::always)},
        {"little memory", 1, limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic)},
        {"little memory on a team of 3", 3,
         limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic)},
        {"one open file on a team of 4", 4,
         limits(64 << 10, 1, 4096, d.head_bytes, presplit::automatic)},
        {"room for few first bytes, team of 2", 2,
         limits(64 << 10, 2, 1024, d.head_bytes, presplit::always)},
        {"a team of 3, one row out at a time, every run read by all", 3, side(d, 64, 1)},
        {"both ends first from 256 bytes", 1, probe(d, 256, 16)},
        {"both ends first from 256 bytes, hash split on a team of 4", 4,
         probe(split(presplit::always), 256, 8)},
        {"both ends first in little memory on a team of 3", 3,
         probe(limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic), 64, 16)},
        {"a team of 4, every run side by side", 4, side(d, d.buffer_bytes, d.rows_in_flight)},
    };
}

marks_t check_with(dedup_fixture& f, unsigned threads, const partition_limits& l) {
    (void)of_reset_repeat(f.w);
    scripted_host h;
    h.progress_open();
    f.w.check_threads = threads;
    (void)complete_check(f.w, h, f.w.dw_2.rowcount(), l);
    h.progress_close();
    return marks_of(f);
}

// The check as the button runs it equals comparing every pair; then every setting
// gives the marks of the plain check (one thread, no hash split).
void expect_the_same_everywhere(dedup_fixture& f, bool size_only) {
    f.w.cbx_sizecheckonly = size_only;
    cb_preprogress_clicked(f.w, f.h);
    expect_model_marks(f, size_only);
    partition_limits plain;
    plain.split = presplit::never;
    plain.probe_from = 0;
    const marks_t twin = check_with(f, 1, plain);
    EXPECT_EQ(twin, marks_of(f));
    for (const auto& s : settings()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(check_with(f, s.threads, s.limits), twin);
    }
}

// 70 files of five sizes in variants of one content per size, some empty, some
// listed twice, some with a hard link of another extension.
void random_tree(dedup_fixture& f, unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t sizes[] = {1, 7, 700, 3000, 9000};
    const char16_t* exts[] = {u".a", u".b", u".A"};
    int next = 0;
    for (int i = 0; i < 70; ++i) {
        const std::size_t size = sizes[rng() % 5];
        // Variants of one base content per size, differing in the last byte,
        // the first or the middle one.
        std::string bytes(size, static_cast<char>('a' + size % 7));
        const unsigned v = rng() % 5;
        if (v > 0) bytes[v == 1 ? size - 1 : v == 2 ? 0 : size / 2] ^= static_cast<char>(v);
        const std::u16string ext = exts[rng() % 3];
        const std::string rel =
            "d" + std::to_string(rng() % 4) + "/f" + std::to_string(next++) + to_utf8(ext);
        f.tree.file(rel, rng() % 20 == 0 ? std::string() : bytes);
        const auto listed = fs::file_size(f.tree.path(rel));
        f.add_row(f.tree.u16(rel), ext, listed, at_minute(static_cast<int>(rng() % 30)));
        if (rng() % 8 == 0) {  // listed twice
            f.add_row(f.tree.u16(rel), ext, listed, at_minute(static_cast<int>(rng() % 30)));
        } else if (rng() % 6 == 0) {  // and a hard link, of any extension
            const std::u16string link_ext = exts[rng() % 3];
            const std::string link = rel + ".l" + to_utf8(link_ext);
            fs::create_hard_link(f.tree.path(rel), f.tree.path(link));
            f.add_row(f.tree.u16(link), link_ext, listed, at_minute(static_cast<int>(rng() % 30)));
        }
    }
}

TEST(CompleteCheck, EqualsComparingEveryPairOnRandomTrees) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (const bool size_only : {false, true}) {
            SCOPED_TRACE(seed * 10 + size_only);
            dedup_fixture f;
            random_tree(f, seed);
            expect_the_same_everywhere(f, size_only);
        }
    }
}

// The button's check runs with the tunables: forced through the hash split in
// little memory on a team, it marks what the plain check marks.
TEST(CompleteCheck, TheButtonsCheckRunsWithTheTunables) {
    dedup_fixture f;
    random_tree(f, 7);
    cb_preprogress_clicked(f.w, f.h);
    const marks_t plain = marks_of(f);
    const scoped_tuning<std::size_t> memory(tuning::complete_buffer_bytes, 32 << 10);
    const scoped_tuning<std::size_t> open(tuning::complete_max_open, 2);
    const scoped_tuning<presplit> split(tuning::complete_split, presplit::always);
    const scoped_tuning<std::size_t> side(tuning::complete_side_by_side_bytes, 64);
    EXPECT_EQ(tuned_limits().buffer_bytes, 32u << 10);
    f.w.check_threads = 3;
    f.h = scripted_host{};
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(marks_of(f), plain);
}

// Classes larger than one step's memory: 300 files of 3,000 bytes in 8 contents
// that differ in their last, first or middle byte and 12 of their own, and 40 of
// 20,000 bytes in 4 contents that differ past the first 10,000; a file listed
// twice and hard links in each.
TEST(CompleteCheck, LargeClassesGiveTheSameMarksEverywhere) {
    for (const bool size_only : {false, true}) {
        SCOPED_TRACE(size_only);
        dedup_fixture f;
        std::mt19937 rng(11);
        std::string small(3000, 's'), large(20000, 'L');
        for (auto& c : small) c = static_cast<char>(rng());
        for (auto& c : large) c = static_cast<char>(rng());
        for (int i = 0; i < 312; ++i) {
            std::string bytes = small;
            const int v = i < 300 ? i % 8 : 8 + i;
            if (v > 0) bytes[v % 3 == 0 ? 2999 : v % 3 == 1 ? 0 : 1500] ^= static_cast<char>(v);
            const std::u16string ext = i % 5 == 0 ? u".y" : u".x";
            f.add_file("s/" + std::to_string(i) + to_utf8(ext), bytes, ext,
                       static_cast<int>(rng() % 50));
        }
        for (int i = 0; i < 40; ++i) {
            std::string bytes = large;
            bytes[10000 + i % 4 * 2000] ^= static_cast<char>(i % 4);
            f.add_file("l/" + std::to_string(i) + ".z", bytes, u".z", static_cast<int>(rng() % 50));
        }
        f.add_row(f.tree.u16("s/7.x"), u".x", 3000, at_minute(3));
        fs::create_hard_link(f.tree.path("s/8.x"), f.tree.path("s/8.link.y"));
        f.add_row(f.tree.u16("s/8.link.y"), u".y", 3000, at_minute(4));
        fs::create_hard_link(f.tree.path("l/5.z"), f.tree.path("l/5.link.z"));
        f.add_row(f.tree.u16("l/5.link.z"), u".z", 20000, at_minute(5));
        expect_the_same_everywhere(f, size_only);
    }
}

}  // namespace
}  // namespace ds
