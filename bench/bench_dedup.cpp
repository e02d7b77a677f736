// Scan + duplicate check through the core (scripted host) against `jdupes -r -q`,
// `fdupes -r -q` and the read floor (`cat` of every file whose size is shared),
// warm cache, in turns. Prints the times, the ratios and the bytes the check read
// against the bytes of its candidate files.
// usage: bench_dedup TREE [REPETITIONS]   (bench/dedup_vs_peers.sh runs it on the trees)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "dedup/grouping.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Runs a program with stdout to /dev/null; returns its wall time, or -1 when it
// cannot be started.
double run(std::vector<std::string> args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = clock_type::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(t0);
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(status) && WEXITSTATUS(status) < 2 ? s : -1;
}

// Bytes this process passed to read() so far.
long long rchar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    long long v = 0;
    while (in >> key >> v)
        if (key == "rchar:") return v;
    return -1;
}

struct core_run {
    double scan_s = 0, check_s = 0;
    long rows = 0;
    long long bytes_read = 0;
    long groups = 0, marked = 0;
};

// One scan of the tree the way the scan driver walks a scan-folder row, then the
// check command as the button runs it.
core_run run_core(const std::u16string& tree, bool size_only, ds::main_state& w) {
    core_run r;
    ds::scripted_host h;
    h.keep_progress_texts = false;
    h.keep_progress_records = false;
    h.default_answer = 2;
    auto t0 = clock_type::now();
    ds::n_filetouch fsearch;
    (void)w.dw_2.reset();
    w.ib_checked_repeat = false;
    h.progress_open();
    ds::ii_dir_type = 1;
    ds::ii_scan_layers = 6;
    ds::gs_filetype = {std::u16string(u".*")};
    ds::gi_filetype_upperbound = 0;
    (void)w.dw_2.setredraw(false);
    (void)fsearch.of_directory(tree, u"*.*", w.dw_2, 1, h);
    (void)w.dw_2.setredraw(true);
    h.progress_close();
    r.scan_s = seconds_since(t0);
    r.rows = w.dw_2.rowcount();

    w.cbx_sizecheckonly = size_only;
    const long long before = rchar();
    t0 = clock_type::now();
    ds::cb_preprogress_clicked(w, h);
    r.check_s = seconds_since(t0);
    r.bytes_read = rchar() - before;
    for (long i = 1; i <= w.dw_2.rowcount(); ++i) {
        r.groups = std::max<long>(r.groups, w.dw_2.getitemint(i, ds::icol_filegroup).value_or(0));
        r.marked += w.dw_2.getitemint(i, ds::icol_dupsweeper).value_or(0);
    }
    return r;
}

// Candidate bytes of the listed files: sizes above 0 shared by two rows or more
// (with the extension too when extensions count). Writes the paths of the
// size-only candidates, NUL separated, for the read floor.
struct candidates {
    unsigned long long bytes_size = 0, bytes_size_ext = 0;
    long files_size = 0;
};

candidates list_candidates(const ds::grid& g, const std::string& list_file) {
    std::map<std::int64_t, std::vector<long>> by_size;
    std::map<std::pair<std::u16string, std::int64_t>, int> by_size_ext;
    for (long i = 1; i <= g.rowcount(); ++i) {
        const std::int64_t s = g.getitemint(i, ds::icol_filesizebyte).value_or(0);
        if (s <= 0) continue;
        by_size[s].push_back(i);
        ++by_size_ext[{std::u16string(g.itemview(i, ds::icol_fileext)), s}];
    }
    candidates c;
    std::ofstream out(list_file, std::ios::binary);
    for (const auto& [s, rows] : by_size) {
        if (rows.size() < 2) continue;
        for (long i : rows) {
            const std::string p = ds::to_utf8(g.itemview(i, ds::icol_filepath));
            out.write(p.c_str(), static_cast<std::streamsize>(p.size() + 1));
            c.bytes_size += static_cast<unsigned long long>(s);
            ++c.files_size;
        }
    }
    for (const auto& [k, n] : by_size_ext)
        if (n >= 2)
            c.bytes_size_ext +=
                static_cast<unsigned long long>(k.second) * static_cast<unsigned>(n);
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void row(const char* name, const std::vector<double>& t) {
    std::printf("  %-28s median %7.3f s  min %7.3f s\n", name, median(t),
                t.empty() ? -1 : *std::min_element(t.begin(), t.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_dedup TREE [REPETITIONS]\n");
        return 1;
    }
    const std::string tree = argv[1];
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::u16string tree16 = ds::from_utf8(tree);
    const std::string list =
        (std::filesystem::temp_directory_path() / "ds-bench-dedup.list").string();
    const std::vector<std::string> floor_cmd = {"xargs", "-0", "-a", list, "cat"};
    const bool have_jdupes = run({"jdupes", "-v"}) >= 0;
    const bool have_fdupes = run({"fdupes", "-v"}) >= 0;

    // Warm the cache and the allocations; the candidate list comes from this scan.
    ds::main_state w;
    core_run warm = run_core(tree16, true, w);
    const candidates cand = list_candidates(w.dw_2, list);
    (void)run(floor_cmd);

    std::vector<double> floor_t, jd_t, fd_t, ext_t, sizes_t, scan_t, check_ext_t, check_size_t;
    core_run ext_run, size_run;
    for (int i = 0; i < reps; ++i) {
        floor_t.push_back(run(floor_cmd));
        if (have_jdupes) jd_t.push_back(run({"jdupes", "-r", "-q", tree}));
        if (have_fdupes) fd_t.push_back(run({"fdupes", "-r", "-q", tree}));
        ext_run = run_core(tree16, false, w);
        ext_t.push_back(ext_run.scan_s + ext_run.check_s);
        check_ext_t.push_back(ext_run.check_s);
        scan_t.push_back(ext_run.scan_s);
        size_run = run_core(tree16, true, w);
        sizes_t.push_back(size_run.scan_s + size_run.check_s);
        check_size_t.push_back(size_run.check_s);
        scan_t.push_back(size_run.scan_s);
    }
    std::filesystem::remove(list);

    std::printf("tree %s: %ld files listed, %d repetitions, warm cache\n", tree.c_str(), warm.rows,
                reps);
    std::printf(
        "  candidates: %ld files, %.1f MiB whose size is shared; %.1f MiB whose size and extension "
        "are\n",
        cand.files_size, cand.bytes_size / 1048576.0, cand.bytes_size_ext / 1048576.0);
    row("read floor (cat)", floor_t);
    if (have_jdupes) row("jdupes -r -q", jd_t);
    if (have_fdupes) row("fdupes -r -q", fd_t);
    row("core scan", scan_t);
    row("core check, extensions count", check_ext_t);
    row("core check, sizes only", check_size_t);
    row("core scan+check, ext", ext_t);
    row("core scan+check, sizes only", sizes_t);
    std::printf("  groups / marked: ext %ld / %ld, sizes only %ld / %ld\n", ext_run.groups,
                ext_run.marked, size_run.groups, size_run.marked);
    const double fl = median(floor_t);
    for (const auto& [name, t, bytes, cand_bytes] :
         {std::tuple{"extensions count", median(ext_t), ext_run.bytes_read, cand.bytes_size_ext},
          std::tuple{"sizes only", median(sizes_t), size_run.bytes_read, cand.bytes_size}}) {
        std::printf("  [%s] scan+check / floor %.2fx", name, t / fl);
        if (have_jdupes) std::printf(", / jdupes %.2fx", t / median(jd_t));
        if (have_fdupes) std::printf(", / fdupes %.2fx", t / median(fd_t));
        std::printf(
            "; bytes read / candidate bytes %.3f\n",
            cand_bytes ? static_cast<double>(bytes) / static_cast<double>(cand_bytes) : 0.0);
    }
    std::printf("  check alone / floor: ext %.2fx, sizes only %.2fx\n", median(check_ext_t) / fl,
                median(check_size_t) / fl);
    return 0;
}
