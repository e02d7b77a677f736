#include "dedup/file_same.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/tunable.h"
#include "dedup_fixture.h"
#include "fs/platform.h"

namespace ds {
namespace {

using testing::bytes_of;
using testing::dedup_fixture;
using testing::open_fds;
constexpr std::size_t B = compare_block_size;

std::u16string progress(std::u16string_view label, int cycle, std::u16string_view file2) {
    const auto tail = last_characters(file2, 20);
    return u"进度:" + std::u16string(label) + u" 比较: " + to_u16(cycle) + u"..." +
           std::u16string(tail);
}

struct pair_case {
    const char* name;
    std::string a, b;
    int result;
    int cycles;
};

std::vector<pair_case> pair_cases() {
    return {
        {"equal", bytes_of(5000), bytes_of(5000), 1, 2},
        {"differ in the last byte", bytes_of(5000), bytes_of(5000, 4999), 100, 1},
        {"differ in the first byte", bytes_of(9000), bytes_of(9000, 0), 100, 1},
        {"second shorter", bytes_of(5000), bytes_of(4999), 100, 1},
        {"first shorter inside the chunk", bytes_of(100), bytes_of(101), 100, 1},
        {"one block exactly", bytes_of(B), bytes_of(B), 1, 2},
        {"empty pair", "", "", 1, 1},
        {"one empty", "", "x", 100, 1},
        {"differ in the last byte of block 2", bytes_of(B + 10), bytes_of(B + 10, B + 9), 100, 2},
        {"differ at the block boundary", bytes_of(B + 10), bytes_of(B + 10, B), 100, 2},
        {"one byte more after a full block", bytes_of(B), bytes_of(B + 1), 100, 2},
        {"three blocks and a bit", bytes_of(3 * B + 7), bytes_of(3 * B + 7), 1, 5},
    };
}

// How a block is read: the first chunk and the pieces after it. Each must give
// the results, cycles and texts of reading whole blocks.
struct read_path {
    const char* name;
    std::uint64_t first_chunk, piece;
};
const read_path read_paths[] = {
    {"built-in pieces", tuning::compare_first_chunk.built_in(), tuning::compare_piece.built_in()},
    {"whole blocks", B, B},
    {"a byte first, then odd pieces", 1, 4099},
};

TEST(FileSame, ResultsCyclesAndProgressTexts) {
    for (const auto& path : read_paths) {
        scoped_tuning<std::uint64_t> first(tuning::compare_first_chunk, path.first_chunk);
        scoped_tuning<std::uint64_t> piece(tuning::compare_piece, path.piece);
        for (const bool with_cache : {false, true}) {
            for (const auto& c : pair_cases()) {
                SCOPED_TRACE(std::string(c.name) + (with_cache ? " (cache), " : ", ") + path.name);
                dedup_fixture f;
                const auto p1 = f.tree.u16("photos/summer/a.bin");
                const auto p2 = f.tree.u16("photos/summer/IMG_0415.JPG");
                f.tree.file("photos/summer/a.bin", c.a);
                f.tree.file("photos/summer/IMG_0415.JPG", c.b);
                const std::size_t fds = open_fds();
                file_same_cache cache;
                const int r = with_cache
                                  ? of_file_same(f.w, f.h, p1, p2, c.a.size(), u"12/340", cache, 2)
                                  : of_file_same(f.w, f.h, p1, p2, c.a.size(), u"12/340");
                EXPECT_EQ(r, c.result);
                EXPECT_EQ(f.w.ii_read_times, c.cycles);
                EXPECT_EQ(f.h.yields, c.cycles);
                ASSERT_EQ(f.h.progress_texts.size(), static_cast<std::size_t>(c.cycles));
                for (int k = 1; k <= c.cycles; ++k)
                    EXPECT_EQ(f.h.progress_texts[k - 1], progress(u"12/340", k, p2));
                EXPECT_EQ(open_fds(), fds);
            }
        }
    }
}

TEST(FileSame, ProgressTextShowsAShortSecondPathWhole) {
    dedup_fixture f;
    f.tree.file("a", "same");
    f.tree.file("b.txt", "same");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(f.tree.root());
    const int r = of_file_same(f.w, f.h, u"a", u"b.txt", 4, u"1/2");
    std::filesystem::current_path(old);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(f.h.last_progress, u"进度:1/2 比较: 2...b.txt");
}

// The last 20 characters of the second path: a character outside the BMP is not
// cut in half.
TEST(FileSame, ProgressTextNeverSplitsACharacter) {
    dedup_fixture f;
    // 19 ASCII characters after the emoji: 20 code units would start inside it.
    const std::string name =
        "\xF0\x9F\x98\x80"
        "0123456789abcdef.jp";
    f.tree.file("a", "same");
    f.tree.file(name, "same");
    const std::u16string p2 = f.tree.u16(name);
    EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("a"), p2, 4, u"1/2"), 1);
    EXPECT_EQ(f.h.last_progress, u"进度:1/2 比较: 2...\U0001F6000123456789abcdef.jp");
}

// The pass's filter sees both files, as opened, before any byte is compared; a
// later file passed over leaves what was kept of the earlier one for the next pair.
TEST(FileSame, TheFilterSeesTheFilesAsOpenedBeforeAnyByteIsCompared) {
    dedup_fixture f;
    f.tree.file("x", bytes_of(6000, 5999));
    f.tree.file("a", bytes_of(6000));
    std::filesystem::create_hard_link(f.tree.path("a"), f.tree.path("b"));
    f.tree.file("c", bytes_of(6000));
    const auto x = f.tree.u16("x"), a = f.tree.u16("a"), b = f.tree.u16("b"), c = f.tree.u16("c");
    file_same_cache cache;
    pair_files seen;
    const pair_filter one_file = [&](const pair_files& p) {
        seen = p;
        return p.first && p.second && plat::same_file(*p.first, *p.second) ? pass_over::second
                                                                           : pass_over::none;
    };
    EXPECT_EQ(of_file_same(f.w, f.h, x, a, 6000, u"", cache, 2, one_file), 100);
    ASSERT_TRUE(seen.first && seen.second);
    EXPECT_EQ(seen.first->inode, plat::stat_file(x.c_str())->inode);
    EXPECT_EQ(seen.second->inode, plat::stat_file(a.c_str())->inode);
    const std::size_t texts = f.h.progress_texts.size();
    pair_files out;
    EXPECT_EQ(of_file_same(f.w, f.h, a, b, 6000, u"", cache, 3, one_file, &out), 0);
    EXPECT_EQ(out.verdict, pass_over::second);
    EXPECT_EQ(f.h.progress_texts.size(), texts);  // nothing compared
    EXPECT_EQ(of_file_same(f.w, f.h, a, c, 6000, u"", cache, 4, one_file), 1);
    // x and a for the first pair, a kept, b opened only, c for the last.
    EXPECT_EQ(cache.bytes_read(), 3 * 6000u);
    EXPECT_EQ(cache.files_opened(), 4u);
}

TEST(FileSame, FilesThatCannotBeOpenedAreClosedAndNamed) {
    dedup_fixture f;
    f.tree.file("there.bin", "data");
    f.tree.dir("folder.bin");
    const auto there = f.tree.u16("there.bin");
    const auto missing = f.tree.u16("missing.bin");
    const auto folder = f.tree.u16("folder.bin");
    const struct {
        std::u16string a, b;
        int result;
    } cases[] = {{missing, there, -1},
                 {there, missing, -2},
                 {missing, missing, -1},
                 {folder, there, -1},
                 {there, folder, -2}};
    for (const auto& c : cases) {
        const std::size_t fds = open_fds();
        f.h.progress_texts.clear();
        EXPECT_EQ(of_file_same(f.w, f.h, c.a, c.b, 4, u"1/1"), c.result);
        EXPECT_TRUE(f.h.progress_texts.empty());
        EXPECT_EQ(open_fds(), fds);
        EXPECT_EQ(f.w.il_fileopen1, c.result == -1 ? -1 : 0);
    }
    // The first file was closed: it can go at once.
    EXPECT_TRUE(plat::delete_file(there.c_str()));
}

// Tests run as root, where modes do not stop reads: the fault comes from the file layer.
TEST(FileSame, AReadErrorNamesTheFileAndNeverGivesSame) {
    const std::string data = bytes_of(3 * B / 2);
    const struct {
        int faulty;  // 1 or 2
        std::uint64_t after;
        int result;
    } cases[] = {
        {1, 2'500'000 - B, -1}, {1, 2'400'000, -1}, {2, 2'400'000, -2}, {2, 10, -2}, {1, 0, -1}};
    for (const bool with_cache : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.faulty) + "/" + std::to_string(c.after));
            dedup_fixture f;
            f.tree.file("one.bin", data);
            f.tree.file("two.bin", data);
            const auto p1 = f.tree.u16("one.bin"), p2 = f.tree.u16("two.bin");
            plat::inject_read_fault(c.faulty == 1 ? p1 : p2, c.after);
            const std::size_t fds = open_fds();
            file_same_cache cache;
            const int r = with_cache ? of_file_same(f.w, f.h, p1, p2, data.size(), u"2/2", cache, 2)
                                     : of_file_same(f.w, f.h, p1, p2, data.size(), u"2/2");
            plat::inject_read_fault(u"", 0);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(open_fds(), fds);
            EXPECT_EQ(of_file_same(f.w, f.h, p1, p2, data.size(), u"2/2"), 1);
        }
    }
}

// Pairs of one pass in row order: what a pair read of its later file serves the
// next pair; anything that is not the next pair of the same file reads afresh.
TEST(FileSame, ThePassMemoryGivesTheSameResultsAndReadsEachFileOnce) {
    const std::size_t big = 2 * B + 1000;
    const std::size_t near = B - 100;
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<int> results;
        std::uint64_t bytes;  // read in all
        std::uint64_t opened;
    } cases[] = {
        {"small equal run",
         {bytes_of(6000), bytes_of(6000), bytes_of(6000), bytes_of(6000)},
         {1, 1, 1},
         4 * 6000,
         4},
        {"first pair differs early, second equal",
         {bytes_of(10000, 0), bytes_of(10000), bytes_of(10000)},
         {100, 1},
         4096 + 4096 + 10000 + 10000,
         4},
        {"differ early twice",
         {bytes_of(10000, 0), bytes_of(10000, 1), bytes_of(10000, 2)},
         {100, 100},
         3 * 4096,
         3},
        {"almost one block, last differs at its end",
         {bytes_of(near), bytes_of(near), bytes_of(near, near - 1)},
         {1, 100},
         3 * near,
         3},
        {"several blocks are read again",
         {bytes_of(big), bytes_of(big), bytes_of(big, big - 1)},
         {1, 100},
         4 * big,
         4},
    };
    // Kept as built, never, or whatever the size: the same results and texts; the
    // bytes read and files opened are those of the built-in memory.
    const struct {
        const char* name;
        std::uint64_t keep_up_to;
    } keeps[] = {{"built in", tuning::compare_keep_up_to.built_in()},
                 {"nothing kept", 0},
                 {"every size kept", ~std::uint64_t{0}}};
    for (const auto& keep : keeps)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + keep.name);
            scoped_tuning<std::uint64_t> kept(tuning::compare_keep_up_to, keep.keep_up_to);
            dedup_fixture f;
            std::vector<std::u16string> paths;
            for (std::size_t i = 0; i < c.files.size(); ++i) {
                const std::string rel = "run/f" + std::to_string(i) + ".bin";
                f.tree.file(rel, c.files[i]);
                paths.push_back(f.tree.u16(rel));
            }
            file_same_cache cache;
            for (std::size_t i = 1; i < paths.size(); ++i) {
                const long pair = static_cast<long>(i) + 1;
                const std::size_t texts = f.h.progress_texts.size();
                EXPECT_EQ(of_file_same(f.w, f.h, paths[i - 1], paths[i], c.files[i].size(), u"x",
                                       cache, pair),
                          c.results[i - 1]);
                // The same texts as without the memory.
                dedup_fixture plain;
                EXPECT_EQ(of_file_same(plain.w, plain.h, paths[i - 1], paths[i], 0, u"x"),
                          c.results[i - 1]);
                EXPECT_EQ(std::vector(f.h.progress_texts.begin() + static_cast<long>(texts),
                                      f.h.progress_texts.end()),
                          plain.h.progress_texts);
            }
            if (keep.keep_up_to == tuning::compare_keep_up_to.built_in()) {
                EXPECT_EQ(cache.bytes_read(), c.bytes);
                EXPECT_EQ(cache.files_opened(), c.opened);
            }
            if (keep.keep_up_to == 0) {
                EXPECT_EQ(cache.files_opened(), 2 * (c.files.size() - 1));
            }
        }
}

TEST(FileSame, ThePassMemoryIsNeverStale) {
    const std::string x = bytes_of(5000, std::string::npos, 1);
    const std::string y = bytes_of(5000, std::string::npos, 2);
    const struct {
        const char* name;
        long second_pair;  // pair number of the second call
        bool fault_on_b;   // the first call fails reading b
    } cases[] = {{"not the next pair", 4, false},
                 {"an earlier pair", 2, false},
                 {"after a read error", 3, true},
                 {"the next pair, the file rewritten in place between", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dedup_fixture f;
        f.tree.file("a", x);
        f.tree.file("b", x);
        f.tree.file("c", y);
        const auto a = f.tree.u16("a"), b = f.tree.u16("b"), cc = f.tree.u16("c");
        file_same_cache cache;
        if (c.fault_on_b) plat::inject_read_fault(b, 100);
        EXPECT_EQ(of_file_same(f.w, f.h, a, b, 5000, u"2/3", cache, 2), c.fault_on_b ? -2 : 1);
        plat::inject_read_fault(u"", 0);
        // b now holds what c holds: only a fresh read of b says "same". Its time
        // is set as well, so the change shows whatever the clock's steps.
        f.tree.file("b", y);
        f.tree.set_mtime("b", 1'000'000'000);
        EXPECT_EQ(of_file_same(f.w, f.h, b, cc, 5000, u"3/3", cache, c.second_pair), 1);
    }
    // The next pair needs more of the file than was kept, and the file changed in
    // between: what was kept and compared is checked against the file again.
    {
        const std::string old_b = bytes_of(10000, std::string::npos, 3);
        std::string new_b = old_b, c = old_b;
        new_b[0] = static_cast<char>(new_b[0] ^ 1);
        dedup_fixture f;
        f.tree.file("a", bytes_of(10000, std::string::npos, 4));  // differs from b at once
        f.tree.file("b", old_b);
        f.tree.file("c", c);
        file_same_cache cache;
        EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("a"), f.tree.u16("b"), 10000, u"", cache, 2),
                  100);
        f.tree.file("b", new_b);
        EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("b"), f.tree.u16("c"), 10000, u"", cache, 3),
                  100);
        EXPECT_EQ(f.w.ii_read_times, 1);
        f.tree.file("b", old_b);
        EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("a"), f.tree.u16("b"), 10000, u"", cache, 5),
                  100);
        f.tree.file("b", old_b.substr(0, 3000));  // shorter than what was kept
        EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("b"), f.tree.u16("c"), 10000, u"", cache, 6),
                  100);
    }
    // The next pair names another file than the one kept.
    dedup_fixture f;
    f.tree.file("a", x);
    f.tree.file("b", x);
    f.tree.file("c", y);
    f.tree.file("d", x);
    file_same_cache cache;
    EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("a"), f.tree.u16("b"), 5000, u"", cache, 2), 1);
    EXPECT_EQ(of_file_same(f.w, f.h, f.tree.u16("c"), f.tree.u16("d"), 5000, u"", cache, 3), 100);
}

}  // namespace
}  // namespace ds
