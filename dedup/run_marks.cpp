// The marks of one run, and the files of other views left out of its groups.
#include "dedup/run_marks.h"

#include <cstring>
#include <vector>

#include "app/globals.h"
#include "base/byte_buffer.h"
#include "dedup/file_same.h"
#include "fs/platform.h"

namespace ds {

namespace {

// Compares files byte by byte, drops from a run's groups the files that earlier runs already
// grouped, and writes the marks that remain into the list. settle_run filters the groups in place,
// first by identity and then by content through same_bytes, and only then adds the survivors to
// the known files and to run_marks. write_marks later turns those flat arrays back into numbered
// groups. Runs have to be settled in turn, since each is held against the ones settled before it.
constexpr std::size_t block = 256 << 10;

class open_file {
  public:
    explicit open_file(std::u16string_view path) : h_(plat::open_read(path)) {}
    ~open_file() {
        // Handles count from 1, so a failed open leaves nothing to close here.
        if (h_ >= 1) (void)plat::close_read(h_);
    }
    // A copy would close the same handle a second time.
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    [[nodiscard]] bool ok() const { return h_ >= 1; }
    [[nodiscard]] std::int64_t read(std::byte* at, std::size_t n) const {
        return plat::read_file(h_, at, n);
    }

  private:
    std::int32_t h_;
};

}  // namespace

bool same_bytes(std::u16string_view a, std::u16string_view b, host& h) {
    const open_file x(a), y(b);
    if (!x.ok() || !y.ok()) return false;
    byte_buffer buf(2 * block);
    for (;;) {
        h.yield();
        const std::int64_t n = x.read(buf.data(), block);
        const std::int64_t m = y.read(buf.data() + block, block);
        // Unequal counts are taken as a difference, just as a failed read is. Past this line n
        // equals m, so a zero means both files ended together and every block before matched.
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(buf.data(), buf.data() + block, static_cast<std::size_t>(n)) != 0)
            return false;
    }
}

namespace {

// Keeps the rows of each group whose file `keep` keeps; a group left with one
// row goes.
template <class Keep>
void keep_in_groups(run_outcome& out, Keep keep) {
    // The arrays are compacted in place: to never passes k and ends never passes g, so nothing is
    // overwritten before it is read. from remembers where the old group began, because out.ends[g
    // - 1] may already hold a new end. With ends {3, 5} and one row of the second group dropped,
    // to reaches 4, falls back to 3, and ends becomes {3}.
    std::size_t to = 0, ends = 0, from = 0;
    for (std::size_t g = 0; g < out.group_count(); ++g) {
        const std::size_t begin = to;
        for (std::size_t k = from; k < out.ends[g]; ++k) {
            if (!keep(out.rows[k], out.file(g, k))) continue;
            out.rows[to] = out.rows[k];
            out.files[to] = out.files[k];
            if (!out.ctimes.empty()) out.ctimes[to] = out.ctimes[k];
            ++to;
        }
        from = out.ends[g];
        if (to - begin < 2) {
            to = begin;
            continue;
        }
        out.ends[ends] = static_cast<std::uint32_t>(to);
        out.sizes[ends] = out.sizes[g];
        ++ends;
    }
    out.rows.resize(to);
    out.files.resize(to);
    if (!out.ctimes.empty()) out.ctimes.resize(to);
    out.ends.resize(ends);
    out.sizes.resize(ends);
}

}  // namespace

std::int32_t settle_run(const grid& dw, run_outcome& out, known_files& grouped, host& h,
                        run_marks& marks) {
    if (!grouped.empty()) {
        // This pass reads no file, so it goes first and leaves fewer files for the byte comparison
        // below.
        keep_in_groups(out, [&](long, const plat::file_info& f) { return !grouped.contains(f); });
        std::u16string path, other;
        keep_in_groups(out, [&](long row, const plat::file_info& f) {
            const auto known = grouped.may_be(f);
            if (!known) return true;
            dw.itemview(row, icol_filepath).assign_to(path);
            dw.itemview(*known, icol_filepath).assign_to(other);
            return !same_bytes(path, other, h);
        });
    }
    // A file passed over is not read, so it is noted for no failed read either.
    for (std::size_t k = 0; k < out.unreadable.size(); ++k) {
        const auto& f = out.unreadable_files[k];
        if (!f || grouped.empty() || !grouped.contains(*f))
            marks.unreadable.push_back(out.unreadable[k]);
    }
    // The run's own files join grouped only now; any sooner, the filters above would find them
    // there and empty the run's groups.
    grouped.reserve(out.rows.size());
    for (std::size_t g = 0; g < out.group_count(); ++g) {
        for (std::size_t k = out.group_begin(g); k < out.ends[g]; ++k) {
            grouped.insert(out.file(g, k), out.rows[k]);
            marks.rows.push_back(out.rows[k]);
        }
        // The end is a position in marks.rows, which may already hold earlier runs, and not one in
        // out.rows.
        marks.ends.push_back(static_cast<std::uint32_t>(marks.rows.size()));
    }
    return static_cast<std::int32_t>(out.group_count());
}

void write_marks(grid& dw, const run_marks& marks, complete_outcome& result) {
    std::size_t from = 0;
    for (const std::uint32_t end : marks.ends) {
        ++result.groups;
        for (std::size_t k = from; k < end; ++k) {
            (void)dw.setitem(marks.rows[k], icol_filegroup, result.groups);
            if (k > from) (void)dw.setitem(marks.rows[k], icol_dupsweeper, 1);
        }
        // The first row of a group is no copy: rows {4, 5, 9, 12, 13} with ends {3, 5} add two
        // groups and 2 + 1 = 3 copies.
        result.copies += static_cast<long>(end - from) - 1;
        from = end;
    }
    for (const long row : marks.unreadable) {
        (void)dw.setitem(row, icol_note, note_read_error);
        result.unreadable_rows.push_back(row);
    }
}

}  // namespace ds
