// Scan speed: the walker through the core (scripted host, one yield per entry)
// against `find TREE -printf '%s %T@ %p\n' > /dev/null` on the same tree, and
// the scan followed by its results file (the driver's save) against the same
// find writing its list to a file; warm cache, in turns. Prints the times,
// their ratios and the peak resident memory.
// usage: bench_scan TREE [REPETITIONS]   (bench/scan_vs_find.sh runs it on the trees)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "bench/proc_status.h"
#include "grid/textfile.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// find over the tree, its list going to `out` (/dev/null or a file it replaces).
double run_find(const std::string& tree, const char* out = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string a0 = "find", a2 = "-printf", a3 = "%s %T@ %p\n";
    std::string a1 = tree;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    const auto t0 = clock_type::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &fa, nullptr, argv, environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(t0);
    posix_spawn_file_actions_destroy(&fa);
    return s;
}

// One scan of the tree the way the scan driver walks a scan-folder row.
double run_core(ds::main_state& w, ds::scripted_host& h, const std::u16string& tree, long* rows) {
    const auto t0 = clock_type::now();
    ds::n_filetouch fsearch;
    (void)w.dw_2.reset();
    h.progress_open();
    ds::ii_dir_type = 1;
    ds::ii_scan_layers = 6;
    ds::gs_filetype = {std::u16string(u".*")};
    ds::gi_filetype_upperbound = 0;
    (void)w.dw_2.setredraw(false);
    (void)fsearch.of_directory(tree, u"*.*", w.dw_2, 1, h);
    (void)w.dw_2.setredraw(true);
    h.progress_close();
    *rows = w.dw_2.rowcount();
    return seconds_since(t0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan TREE [REPETITIONS]\n");
        return 1;
    }
    const std::string tree = argv[1];
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::u16string tree16 = ds::from_utf8(tree);

    ds::main_state w;
    ds::scripted_host h;
    h.keep_progress_texts = false;
    h.keep_progress_records = false;

    // Warm the cache (and the grid's allocations) once with each.
    long rows = 0;
    (void)run_find(tree);
    (void)run_core(w, h, tree16, &rows);

    // The scan with its results file, as the driver saves it after a scan,
    // against find writing its list to a file.
    const auto dir = std::filesystem::temp_directory_path() / "ds-bench-scan-save";
    std::filesystem::create_directories(dir);
    const std::string find_file = (dir / "find.txt").string();
    int saved = 1;
    std::vector<double> find_t, core_t, find_file_t, saved_t, save_t;
    for (int i = 0; i < reps; ++i) {
        find_t.push_back(run_find(tree));
        core_t.push_back(run_core(w, h, tree16, &rows));
        find_file_t.push_back(run_find(tree, find_file.c_str()));
        const double scan = run_core(w, h, tree16, &rows);
        const auto t0 = clock_type::now();
        if (ds::saveas_text(w.dw_2, dir / "dupsweeper.dat") != 1) saved = 0;
        save_t.push_back(seconds_since(t0));
        saved_t.push_back(scan + save_t.back());
    }
    const long long entries = h.yields / (2 * reps + 1);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    const double f_min = *std::min_element(find_t.begin(), find_t.end());
    const double c_min = *std::min_element(core_t.begin(), core_t.end());
    std::printf("tree %s: %ld files listed, %lld entries read, %d repetitions\n", tree.c_str(),
                rows, entries, reps);
    std::printf("  find  min %.3f s  median %.3f s\n", f_min, median(find_t));
    std::printf("  core  min %.3f s  median %.3f s\n", c_min, median(core_t));
    std::printf("  ratio core/find: %.2fx (min)  %.2fx (median)\n", c_min / f_min,
                median(core_t) / median(find_t));
    std::printf(
        "  find > file  median %.3f s;  core scan + results file  median %.3f s "
        "(the save %.3f s%s)\n",
        median(find_file_t), median(saved_t), median(save_t), saved ? "" : ", FAILED");
    std::printf(
        "  ratio (scan + results file) / (find > file): %.2fx (median; target at most "
        "1.10x)\n",
        median(saved_t) / median(find_file_t));
    std::printf("  peak resident memory: %.1f MiB\n", ds::bench::status_kib("VmHWM") / 1024.0);
    return 0;
}
