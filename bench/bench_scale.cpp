// The file list at scale: 1,000,000 and 10,000,000 rows of realistic paths
// (bench/scale_rows.h), each in a fresh process: append, the check's sort
// "#6 A, #7 A, #5 A, #9 A", the duplicate view's filter "filegroup > 0", the
// memory the list takes per row, and std::stable_sort of the same key tuples.
// Prints each step at 10,000,000 rows against 1,000,000 and the targets. Every
// time is the best of three.
// usage: bench_scale [ROWS...]   (default 1000000 10000000; the first is the base)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/proc_status.h"
#include "bench/scale_rows.h"
#include "grid/definitions.h"

namespace {

using namespace ds;
using clk = std::chrono::steady_clock;

struct result {
    long rows = 0, shown = 0;
    double append = 0, sort = 0, filter = 0, base_sort = 0;               // seconds
    long long rss_before = 0, rss_list = 0, hwm_sorted = 0, hwm_all = 0;  // KiB
};

double since(clk::time_point t0) { return std::chrono::duration<double>(clk::now() - t0).count(); }

// The best time of three runs of step, each after undo() and set().
template <class Undo, class Set, class Step>
double best_of_three(Undo undo, Set set, Step step) {
    double best = 0;
    for (int k = 0; k < 3; ++k) {
        undo();
        set();
        const auto t0 = clk::now();
        step();
        const double s = since(t0);
        if (k == 0 || s < best) best = s;
    }
    return best;
}

result run(long rows) {
    result res;
    res.rows = rows;
    // Append: the best of three lists, each from nothing; the memory of the first.
    res.rss_before = bench::status_kib("VmRSS");
    std::unique_ptr<grid> list;
    for (int k = 0; k < 3; ++k) {
        list.reset();
        auto fresh = std::make_unique<grid>(d_rename_file());
        const auto t0 = clk::now();
        bench::fill_scale(*fresh, rows);
        const double s = since(t0);
        if (k == 0) res.rss_list = bench::status_kib("VmRSS");
        if (k == 0 || s < res.append) res.append = s;
        list = std::move(fresh);
    }
    grid& g = *list;

    // Sort and filter: the best of three, each from the scan order (all rows on show).
    res.sort =
        best_of_three([&] { (void)g.setsort(""), (void)g.sort(); },
                      [&] { (void)g.setsort("#6 A, #7 A, #5 A, #9 A"); }, [&] { (void)g.sort(); });
    res.hwm_sorted = bench::status_kib("VmHWM");
    res.filter =
        best_of_three([&] { (void)g.setfilter(""), (void)g.filter(); },
                      [&] { (void)g.setfilter("filegroup > 0"); }, [&] { (void)g.filter(); });
    res.shown = g.rowcount();

    // The same keys as plain tuples, in scan order, sorted by the library.
    (void)g.setfilter("");
    (void)g.filter();
    (void)g.setsort("");
    (void)g.sort();
    res.hwm_all = bench::status_kib("VmHWM");
    using key = std::tuple<std::u16string, std::int64_t, std::int64_t, std::int32_t>;
    std::vector<key> keys;
    keys.reserve(static_cast<std::size_t>(rows));
    for (long r = 1; r <= g.rowcount(); ++r)
        keys.emplace_back(std::u16string(g.itemview(r, icol_fileext)),
                          *g.getitemint(r, icol_filesizebyte),
                          g.getitemdatetime(r, icol_createdate)->ms,
                          static_cast<std::int32_t>(*g.getitemint(r, icol_filegroup)));
    const auto t0 = clk::now();
    std::stable_sort(keys.begin(), keys.end());
    res.base_sort = since(t0);
    return res;
}

// Each size in a child process, so that one run's memory is not the next one's.
bool run_apart(long rows, result* out) {
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const result r = run(rows);
        const bool ok = write(fd[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(ok ? 0 : 1);
    }
    close(fd[1]);
    const bool ok = pid > 0 && read(fd[0], out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
    close(fd[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1'000'000, 10'000'000};
    std::vector<result> res;
    std::printf(
        "rows        append s  sort s  filter s  stable_sort s  list MB  bytes/row  peak MB\n");
    for (long n : sizes) {
        result r;
        if (!run_apart(n, &r)) {
            std::fprintf(stderr, "the run of %ld rows failed\n", n);
            return 1;
        }
        const double list_kib = static_cast<double>(r.rss_list - r.rss_before);
        std::printf("%-10ld  %8.3f  %6.3f  %8.4f  %13.3f  %7.0f  %9.1f  %7.0f\n", r.rows, r.append,
                    r.sort, r.filter, r.base_sort, r.rss_list / 1024.0, list_kib * 1024 / r.rows,
                    r.hwm_all / 1024.0);
        res.push_back(r);
    }
    const result& a = res.front();
    for (std::size_t i = 1; i < res.size(); ++i) {
        const result& b = res[i];
        std::printf("\n%ld rows against %ld (time ratio; target at most 11x):\n", b.rows, a.rows);
        std::printf("  append %.2fx, sort %.2fx, filter %.2fx (%ld of %ld rows on show)\n",
                    b.append / a.append, b.sort / a.sort, b.filter / a.filter, b.shown, b.rows);
        std::printf("  memory per row %.1f bytes against %.1f\n",
                    static_cast<double>(b.rss_list - b.rss_before) * 1024 / b.rows,
                    static_cast<double>(a.rss_list - a.rss_before) * 1024 / a.rows);
    }
    for (const result& r : res)
        std::printf(
            "%ld rows: list %.0f MB resident (target at most 2048 MB at 10,000,000 rows), peak "
            "%.0f MB with sort and filter; sort / std::stable_sort of the key tuples %.2fx (target "
            "at most 1.5x)\n",
            r.rows, r.rss_list / 1024.0, r.hwm_all / 1024.0, r.sort / r.base_sort);
    return 0;
}
