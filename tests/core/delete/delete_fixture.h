// A file list filled row by row with files of a temporary tree, plus a scripted
// host, for the deletion tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "support/listed_folders.h"
#include "support/private_state.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds::testing {

struct delete_fixture {
    temp_tree tree;
    main_state w;
    scripted_host h;

    // Appends a row; minute orders rows of equal group and mark in the duplicate view.
    long add_row(std::u16string_view path, std::int64_t size, int repeat, int group,
                 int minute = 0) {
        grid& g = w.dw_2;
        const long r = g.insertrow(0);
        (void)g.setitem(r, icol_machineid, cell_value{std::int64_t{r}});
        (void)g.setitem(r, icol_filepath, cell_value{std::u16string(path)});
        (void)g.setitem(r, icol_filesizebyte, cell_value{size});
        (void)g.setitem(r, icol_filesizedec, cell_value{static_cast<double>(size) / 1048576.0});
        (void)g.setitem(r, icol_fileext, cell_value{std::u16string(u".bin")});
        (void)g.setitem(r, icol_dupsweeper, cell_value{std::int64_t{repeat}});
        (void)g.setitem(r, icol_filegroup, cell_value{std::int64_t{group}});
        (void)g.setitem(r, icol_createdate,
                        cell_value{datetime{13'000'000'000'000LL + minute * 60'000LL}});
        record_listed_folder(w, path);  // as a scan of the file's own folder lists it
        return r;
    }

    // Creates the file rel with the bytes and appends its row with its real size.
    long add_file(std::string_view rel, std::string_view bytes, int repeat, int group,
                  int minute = 0) {
        tree.file(rel, bytes);
        return add_row(tree.u16(rel), static_cast<std::int64_t>(bytes.size()), repeat, group,
                       minute);
    }

    [[nodiscard]] bool exists(std::string_view rel) const {
        std::error_code ec;
        return std::filesystem::symlink_status(tree.path(rel), ec).type() !=
               std::filesystem::file_type::not_found;
    }

    [[nodiscard]] std::vector<std::u16string> column(int col) const {
        std::vector<std::u16string> out;
        for (long r = 1; r <= w.dw_2.rowcount(); ++r) out.emplace_back(w.dw_2.itemview(r, col));
        return out;
    }
    [[nodiscard]] std::vector<std::u16string> paths() const { return column(icol_filepath); }
    [[nodiscard]] std::u16string note(long row) const {
        return std::u16string(w.dw_2.itemview(row, icol_note));
    }
    // Row on show holding the path, 0 if none.
    [[nodiscard]] long row_of(std::u16string_view path) const {
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            if (w.dw_2.itemview(r, icol_filepath) == path) return r;
        return 0;
    }
};

// A regular file of the installed system, found at test time (a package's
// document under /usr/share/doc); empty when there is none.
inline std::filesystem::path system_doc_file() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/usr/share/doc", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        std::error_code ec2;
        for (auto e = fs::directory_iterator(it->path(), ec2);
             !ec2 && e != fs::directory_iterator(); e.increment(ec2)) {
            if (e->is_regular_file(ec2) && !e->is_symlink(ec2)) return e->path();
        }
    }
    return {};
}

// Changes the working directory for one test.
class scoped_cwd {
  public:
    explicit scoped_cwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~scoped_cwd() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    scoped_cwd(const scoped_cwd&) = delete;
    scoped_cwd& operator=(const scoped_cwd&) = delete;

  private:
    std::filesystem::path old_;
};

}  // namespace ds::testing
