// The data grid with a million file-list rows of realistic paths
// (bench/scale_rows.h): append, sort, filter, text export and peak memory, each
// set against a plain baseline; prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "bench/proc_status.h"
#include "bench/scale_rows.h"
#include "fs/platform.h"
#include "grid/definitions.h"
#include "grid/textfile.h"
#include "view/views.h"

namespace {

using namespace ds;
using clk = std::chrono::steady_clock;

constexpr long rows = 1'000'000;

// Best time of each measurement, in seconds.
struct figures {
    // Zero means not measured, which keep_best and the closing report in main rely on.
    double append = 0, sort = 0, filter = 0, export_ = 0, export_sorted = 0, base_sort = 0,
           base_write = 0, base_write_synced = 0, heading_sort = 0, search = 0;
    // Readings of VmHWM, the highest resident size of the process so far. It doesn't drop when
    // memory is freed, so each figure includes whatever ran before it.
    long long append_kb = 0, peak_kb = 0, baseline_kb = 0;
    std::size_t export_bytes = 0;
} fig;

// The text export as one string, for the plain writes to set against.
std::string text_bytes(const grid& g) {
    std::string out;
    (void)export_text_stream(g, true, [&](std::string_view bytes) {
        // Pieces are joined in the order they arrive, so the string holds the whole export in
        // memory.
        out.append(bytes);
        return true;
    });
    return out;
}

void keep_best(double* slot, double s) {
    // The first time replaces the zero, and later ones replace it when they are shorter: 0.8, 0.9,
    // 0.7 leaves 0.8, 0.8, 0.7.
    if (*slot == 0 || s < *slot) *slot = s;
}

std::filesystem::path out_dir() {
    auto d = std::filesystem::temp_directory_path() / "ds-bench-grid";
    std::filesystem::create_directories(d);
    return d;
}

// Shared by all the benchmarks, which leave their sort order behind for the next one. A benchmark
// that needs a certain order has to set it itself.
std::unique_ptr<grid> list;

// A benchmark chosen alone by --benchmark_filter still needs the list.
void ensure_list() {
    if (list) return;
    list = std::make_unique<grid>(d_rename_file());
    bench::fill_scale(*list, rows);
}

void BM_append(benchmark::State& st) {
    for (auto _ : st) {
        // The old list is freed before the new one is built, so two lists of a million rows never
        // add up in the peak memory reading.
        list.reset();
        auto g = std::make_unique<grid>(d_rename_file());
        const auto t0 = clk::now();
        bench::fill_scale(*g, rows);
        keep_best(&fig.append, std::chrono::duration<double>(clk::now() - t0).count());
        list = std::move(g);
    }
    st.counters["rows"] = static_cast<double>(list->rowcount());
    // Has to be read before other benchmarks raise the peak, which is why this one is registered
    // first.
    fig.append_kb = bench::status_kib("VmHWM");
}

void BM_sort(benchmark::State& st) {
    ensure_list();
    for (auto _ : st) {
        // The reset is needed in each iteration, or every sort after the first would start from
        // sorted rows. Pausing keeps it out of the library's figure; fig has its own clock,
        // started after the reset.
        st.PauseTiming();
        (void)list->setsort("");
        (void)list->sort();  // back to scan order
        (void)list->setsort("#6 A, #7 A, #5 A, #9 A");
        st.ResumeTiming();
        const auto t0 = clk::now();
        (void)list->sort();
        keep_best(&fig.sort, std::chrono::duration<double>(clk::now() - t0).count());
    }
}

void BM_filter(benchmark::State& st) {
    ensure_list();
    for (auto _ : st) {
        // All rows are brought back first, so that each timed filter starts from the full list and
        // not from the previous result.
        st.PauseTiming();
        (void)list->setfilter("");
        (void)list->filter();
        (void)list->setfilter("filegroup > 0");
        st.ResumeTiming();
        const auto t0 = clk::now();
        (void)list->filter();
        keep_best(&fig.filter, std::chrono::duration<double>(clk::now() - t0).count());
    }
    // Taken before the filter is cleared below, so it counts the rows that passed; the clearing
    // gives the following benchmarks the full list.
    st.counters["shown"] = static_cast<double>(list->rowcount());
    (void)list->setfilter("");
    (void)list->filter();
}

// A click on the 体积 heading: groups together, largest first.
void BM_heading_sort(benchmark::State& st) {
    ensure_list();
    for (auto _ : st) {
        // Starts each iteration from scan order, so the timed click never meets rows it has
        // already sorted.
        st.PauseTiming();
        (void)list->setsort("");
        (void)list->sort();
        st.ResumeTiming();
        const auto t0 = clk::now();
        sort_by_column(*list, icol_filesizebyte, true);
        keep_best(&fig.heading_sort, std::chrono::duration<double>(clk::now() - t0).count());
    }
}

// The search field over every path, the groups of its matches with them.
void BM_search(benchmark::State& st) {
    ensure_list();
    for (auto _ : st) {
        st.PauseTiming();
        // The empty search is done outside the timing, so each measured search starts from the
        // same state.
        search_paths(*list, u"");
        st.ResumeTiming();
        const auto t0 = clk::now();
        search_paths(*list, u"BACKUP\\2019");
        keep_best(&fig.search, std::chrono::duration<double>(clk::now() - t0).count());
    }
    st.counters["shown"] = static_cast<double>(list->rowcount());
    // Clears the search after the count is taken, so that later benchmarks don't work on its
    // matches.
    search_paths(*list, u"");
}

void BM_export(benchmark::State& st) {
    ensure_list();
    const auto file = out_dir() / "export.dat";
    // Argument 0 exports in scan order. Any other argument keeps the order left by the benchmarks
    // before, so that case has to run first, while the list is still sorted.
    if (st.range(0) == 0) {
        (void)list->setsort("");
        (void)list->sort();
    }
    for (auto _ : st) {
        const auto t0 = clk::now();
        // The file is written over in each iteration, and any result other than 1 marks the
        // benchmark as failed.
        if (saveas_text(*list, file) != 1) st.SkipWithError("export failed");
        keep_best(st.range(0) == 0 ? &fig.export_ : &fig.export_sorted,
                  std::chrono::duration<double>(clk::now() - t0).count());
    }
    // Both arguments write the same file name, so the size is that of the latest export.
    fig.export_bytes = std::filesystem::file_size(file);
    fig.peak_kb =
        bench::status_kib("VmHWM");  // everything so far: the list, its sort, filter and export
    st.counters["MB"] = static_cast<double>(fig.export_bytes) / 1e6;
}

void BM_baseline_sort(benchmark::State& st) {
    ensure_list();
    // The same keys as plain tuples, in scan order.
    using key = std::tuple<std::u16string, std::int64_t, std::int64_t, std::int32_t>;
    (void)list->setsort("");
    (void)list->sort();
    std::vector<key> src;
    src.reserve(static_cast<std::size_t>(list->rowcount()));
    // Rows are numbered from 1 to rowcount(). Tuples compare field by field from the left, so the
    // order of the fields here must follow the order of the sort keys.
    for (long r = 1; r <= list->rowcount(); ++r)
        src.emplace_back(std::u16string(list->itemview(r, icol_fileext)),
                         *list->getitemint(r, icol_filesizebyte),
                         list->getitemdatetime(r, icol_createdate)->ms,
                         static_cast<std::int32_t>(*list->getitemint(r, icol_filegroup)));
    for (auto _ : st) {
        st.PauseTiming();
        // A fresh unsorted copy for each iteration, made while the timing is paused, because the
        // sort works in place.
        std::vector<key> v = src;
        st.ResumeTiming();
        const auto t0 = clk::now();
        std::stable_sort(v.begin(), v.end());
        keep_best(&fig.base_sort, std::chrono::duration<double>(clk::now() - t0).count());
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_baseline_write(benchmark::State& st) {
    ensure_list();
    (void)list->setsort("#6 A, #7 A, #5 A, #9 A");
    (void)list->sort();
    // The text is built before the loop, so the times cover the file write and not the making of
    // the bytes.
    const std::string bytes = text_bytes(*list);
    const auto file = out_dir() / "baseline.dat";
    for (auto _ : st) {
        const auto t0 = clk::now();
        {
            // The inner block closes the stream before the clock is read. Without it, bytes still
            // in the stream's buffer would be missing from the time.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        keep_best(&fig.base_write, std::chrono::duration<double>(clk::now() - t0).count());
    }
    fig.baseline_kb = bench::status_kib("VmHWM");
}

// The same write made durable, as every save of the program is (flushed to the
// disk before it replaces the old file).
void BM_baseline_write_synced(benchmark::State& st) {
    ensure_list();
    const std::string bytes = text_bytes(*list);
    const auto file = out_dir() / "baseline-synced.dat";
    const std::u16string name = ds::from_utf8(file.native());
    for (auto _ : st) {
        const auto t0 = clk::now();
        {
            // The stream must be closed before sync_to_disk runs, or its last buffered bytes would
            // not yet be with the system to be flushed. The clock is read after the flush, so the
            // time covers both.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        (void)ds::plat::sync_to_disk(name.c_str());
        keep_best(&fig.base_write_synced, std::chrono::duration<double>(clk::now() - t0).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Benchmarks run in the order they are registered, and the memory figures depend on it: append
    // comes first, while the baselines with their own copies come last, after the peak for the
    // list has been read.
    benchmark::RegisterBenchmark("grid/append_1M", BM_append)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid/sort_1M", BM_sort)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid/filter_1M", BM_filter)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("view/heading_sort_1M", BM_heading_sort)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("view/search_1M", BM_search)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    // The sorted case is listed before the scan-order case, since the latter drops the sort order.
    benchmark::RegisterBenchmark("grid/export_1M", BM_export)
        ->Arg(1)
        ->Arg(0)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("baseline/stable_sort_tuples", BM_baseline_sort)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("baseline/one_write", BM_baseline_write)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("baseline/one_write_synced", BM_baseline_write_synced)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ec;
    // The folder is named directly because out_dir() would create it. With the error code passed
    // in, a failed removal doesn't throw and the report is still printed.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "ds-bench-grid", ec);
    if (fig.sort == 0 || fig.export_ == 0) return 0;  // filtered run
    // Times are held in seconds and shown in milliseconds, so 0.25 prints as 250 ms; the export
    // size is in units of a million bytes.
    std::printf(
        "\nbest times: append %.0f ms, sort %.0f ms, filter %.1f ms, export %.0f ms (sorted %.0f "
        "ms, %.0f MB)\n",
        fig.append * 1e3, fig.sort * 1e3, fig.filter * 1e3, fig.export_ * 1e3,
        fig.export_sorted * 1e3, fig.export_bytes / 1e6);
    std::printf("sort / std::stable_sort of key tuples: %.2fx (%.0f ms; target <= 1.5x)\n",
                fig.sort / fig.base_sort, fig.base_sort * 1e3);
    // These benchmarks may have been left out by a filter, so their line is printed only when both
    // have a time.
    if (fig.heading_sort > 0 && fig.search > 0)
        std::printf(
            "a heading's sort (groups together) / the check's sort: %.2fx (%.0f ms); the search "
            "/ the duplicate view's filter: %.2fx (%.0f ms)\n",
            fig.heading_sort / fig.sort, fig.heading_sort * 1e3, fig.search / fig.filter,
            fig.search * 1e3);
    std::printf(
        "export / one write of the same bytes: %.2fx in scan order, %.2fx sorted (write %.0f ms; "
        "target <= 2x)\n",
        fig.export_ / fig.base_write, fig.export_sorted / fig.base_write, fig.base_write * 1e3);
    if (fig.base_write_synced > 0)
        std::printf(
            "export / the same write flushed to disk (the export flushes too): %.2fx in scan "
            "order, "
            "%.2fx sorted (write + flush %.0f ms)\n",
            fig.export_ / fig.base_write_synced, fig.export_sorted / fig.base_write_synced,
            fig.base_write_synced * 1e3);
    // The readings are in KiB, so dividing by 1024 gives MiB: 307200 prints as 300.
    std::printf(
        "peak resident with the 1M-row list: %.0f MB after append, %.0f MB after sort, filter and "
        "export "
        "(target <= 300 MB)\n",
        fig.append_kb / 1024.0, fig.peak_kb / 1024.0);
    std::printf("peak resident after the baselines (their own copies included): %.0f MB\n",
                fig.baseline_kb / 1024.0);
    return 0;
}
