// The partition of one run: every file read once where memory allows, within
// the bound of open files, the hash split, both ends first, rows of one file,
// read errors and Stop; and the files a check knows.
#include "dedup/partition.h"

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
#include "dedup/complete.h"
#include "dedup/grouping.h"
#include "dedup/known_files.h"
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

// The partition itself, within small limits: no more than the bound of files is
// open, a class too large for blocks that pay is hashed through and then
// compared with its first file (each file read twice, not opened for every small
// block), and Stop keeps only what was read through.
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
    ASSERT_EQ(out.groups().size(), 6u);
    for (int v = 0; v < 6; ++v) {
        ASSERT_EQ(out.groups()[v].size(), 50u);
        for (int k = 0; k < 50; ++k) EXPECT_EQ(out.groups()[v][k], 1 + v + 6 * k);
    }
    EXPECT_TRUE(out.unreadable.empty());
    EXPECT_FALSE(out.stopped);
    EXPECT_LE(p.bytes_read(), 2 * 300u * 20000u);
    EXPECT_LE(p.most_open(), 9u);
    EXPECT_GT(p.files_opened(), 300u);  // closed files were opened again where they stopped
    // Once for the first step, then at most once per piece of 4,096 bytes for the
    // hash and once for the comparison.
    EXPECT_LE(p.files_opened(), 300u + 2 * 300u * 5);
    EXPECT_EQ(testing::open_fds(), fds);
}

// A class too large for one step, on a team: split by hashes of each file's
// first bytes, which are held by none, then each set of equal hashes compared
// from the start. A file of its own is read once; the others at most twice.
TEST(CompletePartition, ALargeClassOnATeamIsSplitByHashesFirst) {
    for (const bool copies : {true, false}) {
        SCOPED_TRACE(copies);
        partition_fixture f;
        std::mt19937 rng(9);
        std::string base(4000, ' ');
        for (auto& c : base) c = static_cast<char>(rng());
        // With copies: 10 contents, each 60 times; else 600 contents of their own.
        for (int i = 0; i < 600; ++i) {
            std::string bytes = base;
            const int v = copies ? i % 10 : i;
            bytes[3999 - v % 10] ^= static_cast<char>(1 + v % 10);
            bytes[3000 + v / 10] ^= static_cast<char>(1 + v / 10);
            f.add("f" + std::to_string(i), bytes);
        }
        for (const std::size_t buffer : {std::size_t{1} << 20, std::size_t{40} << 10}) {
            SCOPED_TRACE(buffer);
            work_team team(4);
            const std::size_t fds = testing::open_fds();
            run_partitioner p({buffer, 8, 1 << 20, 1 << 20, presplit::automatic}, &team);
            const run_outcome out = p.check(f.run, never_stop(), 4000);
            EXPECT_EQ(p.hash_splits(), 1u);
            if (copies) {
                ASSERT_EQ(out.groups().size(), 10u);
                for (int v = 0; v < 10; ++v) {
                    ASSERT_EQ(out.groups()[v].size(), 60u);
                    for (int k = 0; k < 60; ++k) EXPECT_EQ(out.groups()[v][k], 1 + v + 10 * k);
                }
                EXPECT_LE(p.bytes_read(), 2 * 600u * 4000u);
                // In little memory a class is read in small blocks, its files
                // opened again where they stopped.
                if (buffer == 1u << 20) {
                    EXPECT_LE(p.files_opened(), 2 * 600u);
                }
            } else {
                EXPECT_TRUE(out.groups().empty());
                EXPECT_EQ(p.bytes_read(), 600u * 4000u);
                EXPECT_EQ(p.files_opened(), 600u);
            }
            EXPECT_LE(p.most_open(), 8u + 4u);
            EXPECT_EQ(testing::open_fds(), fds);
        }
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
        const run_outcome out = p.check(f.run, never_stop(), 20000);
        EXPECT_EQ(p.probes(), 1u);
        ASSERT_EQ(out.groups().size(), 50u);
        for (int g = 0; g < 50; ++g)
            EXPECT_EQ(out.groups()[g], (std::vector<long>{101 + 2 * g, 102 + 2 * g}));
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
            EXPECT_EQ(out.groups(), (std::vector<std::vector<long>>{{1, 5}}));
        } else {
            EXPECT_TRUE(out.groups().empty());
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
        EXPECT_EQ(out.groups(), (std::vector<std::vector<long>>{{1, 2, 4, 5}}));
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
    EXPECT_EQ(out.groups(), (std::vector<std::vector<long>>{{1, 2, 3}}));
    EXPECT_GT(calls, 5);
}

}  // namespace
}  // namespace ds
