// The neighbour check's comparison every way it can read: a small first chunk
// and pieces or whole blocks, the later file of a pair kept for the next pair or
// never, blocks of the built-in size or a few kilobytes. Every way must leave
// the marks, notes, messages and progress texts of its plain twin (whole
// blocks, nothing kept) at the same block size.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/tunable.h"
#include "dedup/file_same.h"
#include "dedup/grouping.h"
#include "dedup_fixture.h"

namespace ds {
namespace {

using testing::bytes_of;
using testing::dedup_fixture;

struct read_path {
    const char* name;
    std::uint64_t first_chunk, piece, keep_up_to;
};

constexpr std::uint64_t all = ~std::uint64_t{0};

// The ways to read at one block size; the plain twin first.
std::vector<read_path> read_paths(std::uint64_t block) {
    return {{"plain", block, block, 0},
            {"built-in pieces and memory", tuning::compare_first_chunk.built_in(),
             tuning::compare_piece.built_in(), tuning::compare_keep_up_to.built_in()},
            {"built-in pieces, nothing kept", tuning::compare_first_chunk.built_in(),
             tuning::compare_piece.built_in(), 0},
            {"a byte first, then pieces of 3, every size kept", 1, 3, all},
            {"whole blocks, every size kept", block, block, all}};
}

struct file_spec {
    const char* rel;
    std::optional<std::string> bytes;  // nullopt: a hard link to the file before
    std::int64_t listed = -1;          // listed size when no file is made
};

struct tree_case {
    const char* name;
    std::vector<file_spec> files;
    int groups;  // what the plain twin finds
};

// Sizes around a block of 4099 bytes and within one built-in block.
std::vector<tree_case> tree_cases() {
    constexpr std::size_t b = 4099;
    const std::string a = bytes_of(5 * b + 11);
    return {
        {"a chain of equal files", {{"c1", a}, {"c2", a}, {"c3", a}, {"c4", a}, {"c5", a}}, 1},
        {"another file between equal ones",
         {{"d1", a}, {"d2", a}, {"d3", bytes_of(a.size(), 17)}, {"d4", a}, {"d5", a}},
         2},
        {"files that differ at a block's edge and in the last byte",
         {{"e1", bytes_of(3 * b)},
          {"e2", bytes_of(3 * b)},
          {"e3", bytes_of(3 * b, b)},
          {"e4", bytes_of(3 * b, b - 1)},
          {"e5", bytes_of(3 * b, 3 * b - 1)},
          {"e6", bytes_of(3 * b, 3 * b - 1)}},
         2},
        {"one block exactly, and one more byte",
         {{"f1", bytes_of(b)},
          {"f2", bytes_of(b)},
          {"f3", bytes_of(b + 1)},
          {"f4", bytes_of(b + 1)}},
         2},
        {"a file that cannot be read within a chain",
         {{"g1", a},
          {"g2", a},
          {"g3", std::nullopt, static_cast<std::int64_t>(a.size())},
          {"g4", a},
          {"g5", a}},
         2},
        {"a hard link within a chain", {{"h1", a}, {"h2", a}, {"h3", std::nullopt}, {"h4", a}}, 1},
        {"small files", {{"s1", "x"}, {"s2", "x"}, {"s3", "y"}, {"s4", "y"}, {"s5", "y"}}, 2},
    };
}

// What a check leaves: every row's path, group, mark and note, the messages and
// the progress texts.
struct outcome {
    std::vector<std::u16string> rows;
    std::vector<std::u16string> messages, texts;
    bool operator==(const outcome&) const = default;
};

// Writes the files of a case below the fixture's root.
void write_files(dedup_fixture& f, const tree_case& c) {
    std::string before;
    for (const auto& s : c.files) {
        const std::string rel = std::string("run/") + s.rel + ".bin";
        if (s.bytes) {
            f.tree.file(rel, *s.bytes);
            before = rel;
        } else if (s.listed < 0) {
            std::filesystem::create_hard_link(f.tree.path(before), f.tree.path(rel));
        }
    }
}

// A fresh window state over the files of the case, checked.
outcome check(dedup_fixture& f, const tree_case& c, std::uint64_t block, const read_path& p) {
    scoped_tuning<std::uint64_t> t1(tuning::compare_block, block);
    scoped_tuning<std::uint64_t> t2(tuning::compare_first_chunk, p.first_chunk);
    scoped_tuning<std::uint64_t> t3(tuning::compare_piece, p.piece);
    scoped_tuning<std::uint64_t> t4(tuning::compare_keep_up_to, p.keep_up_to);
    f.w = main_state{};
    f.h = scripted_host{};
    f.w.cbx_complete = false;  // the neighbour check
    int minute = 0;
    for (const auto& s : c.files) {
        const std::string rel = std::string("run/") + s.rel + ".bin";
        const std::uint64_t size = s.listed >= 0 ? static_cast<std::uint64_t>(s.listed)
                                                 : std::filesystem::file_size(f.tree.path(rel));
        f.add_row(f.tree.u16(rel), u".bin", size, testing::at_minute(++minute));
    }
    cb_preprogress_clicked(f.w, f.h);
    outcome o;
    const grid& g = f.w.dw_2;
    for (long r = 1; r <= g.rowcount(); ++r)
        o.rows.push_back(f.path(r) + u" " + to_u16(g.getitemint(r, icol_filegroup).value_or(-1)) +
                         u" " + to_u16(g.getitemint(r, icol_dupsweeper).value_or(-1)) + u" " +
                         f.note(r));
    for (const auto& m : f.h.messages) o.messages.push_back(m.text);
    o.texts = f.h.progress_texts;
    return o;
}

TEST(ComparePaths, EveryWayOfReadingLeavesThePlainMarksAndTexts) {
    for (const std::uint64_t block : {tuning::compare_block.built_in(), std::uint64_t{4099}}) {
        for (const auto& c : tree_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            const auto paths = read_paths(block);
            dedup_fixture f;
            write_files(f, c);
            const outcome want = check(f, c, block, paths[0]);
            ASSERT_EQ(want.messages.size(), 1u);
            EXPECT_EQ(want.messages[0],
                      c.groups ? testing::groups_text(c.groups) : testing::no_groups);
            for (std::size_t k = 1; k < paths.size(); ++k) {
                SCOPED_TRACE(paths[k].name);
                const outcome got = check(f, c, block, paths[k]);
                EXPECT_EQ(got.rows, want.rows);
                EXPECT_EQ(got.messages, want.messages);
                EXPECT_TRUE(got.texts == want.texts);
            }
        }
    }
}

}  // namespace
}  // namespace ds
