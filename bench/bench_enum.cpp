// Enumeration speed of the directory search against a plain readdir + fstatat
// walk of the same tree; prints the ratio at the end (target: at most 1.3).
// Tree: DS_BENCH_TREE, default /tmp/ds-tree-100k (make it with make_tree.py).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"

namespace {

std::string tree_root() {
    const char* env = std::getenv("DS_BENCH_TREE");
    return env && *env ? env : "/tmp/ds-tree-100k";
}

// Walks with the search functions the scan uses, entering plain folders.
long long walk_find(const std::u16string& folder) {
    long long n = 0;
    std::u16string search_spec = folder + u"/*.*";
    ds::win32_find_data fd;
    const std::int32_t h = ds::plat::FindFirstFileW(search_spec.c_str(), &fd);
    if (h < 1) return 0;
    do {
        ++n;
        const std::u16string_view name(fd.cfilename);
        if (name == u"." || name == u"..") continue;
        const std::uint32_t a = fd.dwfileattributes;
        if ((a & ds::file_attribute_directory) && !(a & ds::file_attribute_system))
            n += walk_find(folder + u'/' + std::u16string(name));
    } while (ds::plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    (void)ds::plat::FindClose(static_cast<std::uint32_t>(h));
    return n;
}

// The plain loop: readdir and one fstatat per entry, the folder kept open.
long long walk_readdir(const std::string& folder) {
    long long n = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    const int dfd = ::dirfd(d);
    while (const dirent* de = ::readdir(d)) {
        ++n;
        struct stat st;
        if (::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        benchmark::DoNotOptimize(st.st_size);
        const std::string_view name(de->d_name);
        if (name == "." || name == "..") continue;
        if (S_ISDIR(st.st_mode)) n += walk_readdir(folder + '/' + de->d_name);
    }
    ::closedir(d);
    return n;
}

void BM_find_first_next(benchmark::State& state) {
    const std::u16string root = ds::from_utf8(tree_root());
    long long n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = walk_find(root));
    if (n == 0) state.SkipWithError("tree missing");
    state.counters["entries"] = static_cast<double>(n);
}

void BM_readdir_fstatat(benchmark::State& state) {
    const std::string root = tree_root();
    long long n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = walk_readdir(root));
    if (n == 0) state.SkipWithError("tree missing");
    state.counters["entries"] = static_cast<double>(n);
}

BENCHMARK(BM_readdir_fstatat)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_find_first_next)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Keeps the time per iteration of every run for the closing ratio.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    ratio_reporter() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (!r.error_occurred && r.aggregate_name.empty())
                times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median over the repetitions; 0 when the benchmark did not run.
    double median(const std::string& name) {
        auto& v = times_[name];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double a = rep.median("BM_find_first_next");
    const double b = rep.median("BM_readdir_fstatat");
    if (a > 0 && b > 0) std::printf("ratio find/readdir: %.3f (target <= 1.3)\n", a / b);
    benchmark::Shutdown();
    return 0;
}
