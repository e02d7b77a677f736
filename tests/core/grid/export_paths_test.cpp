// The text export made every way it can be made: on the calling thread in
// pieces, by helper threads in chunks, the cells read in batches of any size.
// Every way must give the bytes of the plain one (one piece on the calling
// thread, one batch), for the file, the bytes in memory and the stream.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "base/tunable.h"
#include "bytes.h"
#include "grid/definitions.h"
#include "grid/export_tuning.h"
#include "grid/textfile.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

struct export_path {
    const char* name;
    long helpers_from, chunk_rows, piece_rows, batch_rows;
    long up_to_rows = LONG_MAX;  // lists this path is tried on (a thread per chunk costs)
};

const export_path plain = {"plain", LONG_MAX, 1, LONG_MAX, LONG_MAX};
const export_path fast_paths[] = {
    {"built_in", tuning::export_helpers_from.built_in(), tuning::export_chunk_rows.built_in(),
     tuning::export_piece_rows.built_in(), tuning::export_batch_rows.built_in()},
    {"helpers in built-in chunks", 0, tuning::export_chunk_rows.built_in(),
     tuning::export_piece_rows.built_in(), tuning::export_batch_rows.built_in()},
    {"helpers in chunks of 7", 0, 7, 3, 2, 100},
    {"helpers in chunks of 1", 0, 1, 1, 1, 20},
    {"pieces of 3 on the calling thread", LONG_MAX, 1, 3, 2},
};

// What an export gives: the file (with the progress it told), the same for
// others without headings, the stream, and the UTF-8 files for others.
struct outputs {
    std::string file, others, stream, tsv, csv;
    long last_done = -1, last_total = -1;
    bool done_rises = true;
};

outputs export_all(const grid& g, const export_path& p) {
    scoped_tuning<long> a(tuning::export_helpers_from, p.helpers_from);
    scoped_tuning<long> b(tuning::export_chunk_rows, p.chunk_rows);
    scoped_tuning<long> c(tuning::export_piece_rows, p.piece_rows);
    scoped_tuning<long> d(tuning::export_batch_rows, p.batch_rows);
    outputs o;
    testing::temp_tree tree;
    const auto file = tree.path("list.txt");
    long before = 0;
    EXPECT_EQ(saveas_text(g, file, true,
                          [&](long done, long total) {
                              o.done_rises = o.done_rises && done >= before && done <= total;
                              before = o.last_done = done;
                              o.last_total = total;
                              return true;
                          }),
              1);
    o.file = testing::read_bytes(file);
    for (const auto& [format, name, bytes] :
         {std::tuple{text_format::utf8_tab, "list.tsv", &o.tsv},
          std::tuple{text_format::utf8_csv, "list.csv", &o.csv}}) {
        EXPECT_EQ(saveas_text(g, tree.path(name), true, {}, text_for::others, format), 1);
        *bytes = testing::read_bytes(tree.path(name));
    }
    EXPECT_EQ(saveas_text(g, tree.path("others.txt"), false, {}, text_for::others), 1);
    o.others = testing::read_bytes(tree.path("others.txt"));
    EXPECT_TRUE(export_text_stream(g, true, [&](std::string_view bytes) {
        o.stream.append(bytes);
        return true;
    }));
    return o;
}

// A file list of n rows with every kind of cell: folder parts shared and not,
// fields that need quotes, a lone surrogate, empty texts, cells without value,
// reals that are no whole number of 2^-20, dates with milliseconds.
grid file_list(long n) {
    grid g(d_rename_file());
    const std::u16string lone(1, char16_t(0xDC80));
    const std::u16string names[] = {u"照片", u"tab\tin",  u"say \"hi\"",
                                    u"",     u"x" + lone, u"a\r\nb"};
    for (long i = 0; i < n; ++i) {
        const long r = g.insertrow(0);
        const std::u16string& name = names[i % 6];
        g.setitem(r, icol_machineid, i + 1);
        g.setitem(r, icol_filename, name);
        g.setitem(r, icol_filesizedec, i % 5 == 0 ? 0.1 * static_cast<double>(i) : i / 1048576.0);
        if (i % 7 != 3)
            g.setitem(r, icol_filepath, u"/data/f" + to_u16(i % 13) + u"/" + name + u".txt");
        datetime t;
        EXPECT_TRUE(datetime::from_fields(
            {2008, 12, 4, 9, static_cast<int>(i % 60), 0, static_cast<int>(i % 3)}, &t));
        if (i % 11 != 5) g.setitem(r, icol_createdate, t);
        g.setitem(r, icol_fileext, i % 4 == 0 ? u".无" : u".txt");
        g.setitem(r, icol_filesizebyte, i * 977);
        g.setitem(r, icol_dupsweeper, i % 3 == 2 ? 1 : 0);
        g.setitem(r, icol_filegroup, i % 3 == 0 ? 0 : i / 3 + 1);
        if (i % 9 == 4) g.setitem(r, icol_note, u"删除失败");
    }
    return g;
}

TEST(ExportPaths, EveryWayGivesThePlainBytes) {
    for (const long n : {0L, 1L, 2L, 6L, 7L, 8L, 13L, 14L, 15L, 50L, 4100L}) {
        for (const bool duplicates_only : {false, true}) {
            SCOPED_TRACE(std::to_string(n) +
                         (duplicates_only ? " rows, duplicates on show" : " rows, all on show"));
            grid g = file_list(n);
            if (duplicates_only) {
                // Rows on show in another order than they were appended.
                ASSERT_EQ(g.setfilter("filegroup > 0"), 1);
                g.filter();
                ASSERT_EQ(g.setsort("#9 A, #8 A, #5 A"), 1);
                g.sort();
            }
            const outputs want = export_all(g, plain);
            EXPECT_EQ(want.stream, want.file);
            EXPECT_EQ(want.last_done, g.rowcount());
            for (const auto& p : fast_paths) {
                if (n > p.up_to_rows) continue;
                SCOPED_TRACE(p.name);
                const outputs got = export_all(g, p);
                // Compared as equal or not: a mismatch of megabytes is no message.
                EXPECT_TRUE(got.file == want.file);
                EXPECT_TRUE(got.others == want.others);
                EXPECT_TRUE(got.stream == want.stream);
                EXPECT_TRUE(got.tsv == want.tsv);
                EXPECT_TRUE(got.csv == want.csv);
                EXPECT_EQ(got.last_done, g.rowcount());
                EXPECT_EQ(got.last_total, g.rowcount());
                EXPECT_TRUE(got.done_rises);
            }
        }
    }
}

}  // namespace
}  // namespace ds
