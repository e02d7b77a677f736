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

constexpr std::size_t block = 256 << 10;

class open_file {
  public:
    explicit open_file(std::u16string_view path) : h_(plat::open_read(path)) {}
    ~open_file() {
        if (h_ >= 1) (void)plat::close_read(h_);
    }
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
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(buf.data(), buf.data() + block, static_cast<std::size_t>(n)) != 0)
            return false;
    }
}

void drop_views_of_grouped(const grid& dw, run_outcome& out, const known_files& grouped, host& h) {
    if (grouped.empty()) return;
    std::u16string path, other;
    for (std::size_t g = 0; g < out.groups.size();) {
        std::vector<long>& rows = out.groups[g];
        std::vector<std::uint32_t>& files = out.group_files[g];
        for (std::size_t k = 0; k < rows.size();) {
            const auto known = grouped.may_be(out.members[files[k]]);
            if (known) {
                dw.itemview(rows[k], icol_filepath).assign_to(path);
                dw.itemview(*known, icol_filepath).assign_to(other);
            }
            if (known && same_bytes(path, other, h)) {
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(k));
                files.erase(files.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        if (rows.size() < 2) {
            out.groups.erase(out.groups.begin() + static_cast<std::ptrdiff_t>(g));
            out.group_files.erase(out.group_files.begin() + static_cast<std::ptrdiff_t>(g));
        } else {
            ++g;
        }
    }
}

void write_marks(grid& dw, const run_outcome& out, complete_outcome& result, known_files& grouped) {
    for (std::size_t g = 0; g < out.groups.size(); ++g)
        for (std::size_t k = 0; k < out.groups[g].size(); ++k)
            grouped.insert(out.members[out.group_files[g][k]], out.groups[g][k]);
    for (const auto& g : out.groups) {
        ++result.groups;
        for (std::size_t k = 0; k < g.size(); ++k) {
            (void)dw.setitem(g[k], icol_filegroup, result.groups);
            if (k > 0) (void)dw.setitem(g[k], icol_dupsweeper, 1);
        }
        result.copies += static_cast<long>(g.size()) - 1;
    }
    for (const long row : out.unreadable) {
        (void)dw.setitem(row, icol_note, note_read_error);
        result.unreadable_rows.push_back(row);
    }
}

}  // namespace ds
