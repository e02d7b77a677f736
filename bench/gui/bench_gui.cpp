// Window speed: the file list with a million rows (building the view's model,
// scrolling to the end, paging) against the same on 1,000 rows, the export of a
// million rows with its progress window against the bare export, and a scan from
// the window's button against the core scan with a scripted host on one tree.
// usage: bench_gui [TREE] [RUNS] [core|window|list|export|scale|find]
//        (TREE: a folder from make_tree.py, may be ""; no scan part without it;
//        scale: the list's view at 1,000,000 and 10,000,000 realistic rows;
//        find: a heading's sort and a search at 1,000,000 rows in the window)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/globals.h"
#include "bench/proc_status.h"
#include "bench/scale_rows.h"
#include "grid/definitions.h"
#include "grid/textfile.h"
#include "grid/xlsx_export.h"
#include "scan/scan_driver.h"
#include "support/scripted_host.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/qt_host.h"
#include "ui/units.h"
#include "ui/w_main.h"
#include "view/views.h"

using namespace ds;
using clock_type = std::chrono::steady_clock;

namespace {

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void fill(grid& g, long n) {
    datetime t;
    (void)datetime::from_fields({2020, 1, 2, 3, 4, 5, 0}, &t);
    (void)g.setredraw(false);
    for (long i = 1; i <= n; ++i) {
        const long r = g.insertrow(0);
        (void)g.setitem(r, icol_machineid, i);
        (void)g.setitem(r, icol_filename, u"some file name");
        (void)g.setitem(r, icol_filesizedec, 1.25);
        (void)g.setitem(r, icol_filepath, u"/home/user/music/some file name.mp3");
        (void)g.setitem(r, icol_createdate, t);
        (void)g.setitem(r, icol_fileext, u".mp3");
        (void)g.setitem(r, icol_filesizebyte, std::int64_t{1310720});
        (void)g.setitem(r, icol_dupsweeper, static_cast<int>(i % 3 == 0));
        (void)g.setitem(r, icol_filegroup, static_cast<int>(i / 3));
    }
    (void)g.setredraw(true);
}

void wait_exposed(QWidget& w) {
    const auto t0 = clock_type::now();
    while ((w.windowHandle() == nullptr || !w.windowHandle()->isExposed()) && ms_since(t0) < 2000)
        QApplication::processEvents();
}

struct list_times {
    double build = 0, end = 0, page = 0, catch_up = 0;
};

// The file list's view over g: built and shown up to its first paint, then
// scrolled to the last row with its paint; both times in milliseconds.
std::unique_ptr<ui::dw_2_view> show_list(grid& g, const ui::units& u, double* build, double* end) {
    auto t0 = clock_type::now();
    auto view = std::make_unique<ui::dw_2_view>(g, u);
    view->resize(900, 600);
    view->show();
    wait_exposed(*view);
    view->viewport()->repaint();
    *build = ms_since(t0);
    t0 = clock_type::now();
    view->scrollToBottom();
    view->viewport()->repaint();
    *end = ms_since(t0);
    return view;
}

// Times on a list of n rows: the view over a filled grid up to its first paint,
// scrolling to the last row with its paint, one page down with its paint, and
// the catch-up when painting is switched on after n appends.
list_times time_list(long n, int runs) {
    const ui::units u(96);
    std::vector<double> build, end, page, catch_up;
    for (int k = 0; k < runs; ++k) {
        grid g{d_rename_file()};
        fill(g, n);
        double b = 0, e = 0;
        auto view = show_list(g, u, &b, &e);
        build.push_back(b);
        end.push_back(e);

        view->scrollToTop();
        view->viewport()->repaint();
        auto t0 = clock_type::now();
        const int pages = 20;
        for (int p = 0; p < pages; ++p) {
            view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            view->viewport()->repaint();
        }
        page.push_back(ms_since(t0) / pages);

        (void)g.reset();
        (void)g.setredraw(false);
        for (long i = 0; i < n; ++i) (void)g.insertrow(0);
        t0 = clock_type::now();
        (void)g.setredraw(true);
        view->viewport()->repaint();
        catch_up.push_back(ms_since(t0));
    }
    return {median(build), median(end), median(page), median(catch_up)};
}

struct scale_times {
    double build = 0, end = 0;
    long long list_kib = 0, view_kib = 0;
};

// The window's list over n rows of realistic paths (bench/scale_rows.h): the
// view and its model up to the first paint, then scrolling to the last row
// with its paint; the memory of the list and of the view on top of it.
scale_times time_scale(long n, int runs) {
    const ui::units u(96);
    std::vector<double> build, end;
    scale_times t;
    const long long before = bench::status_kib("VmRSS");
    grid g{d_rename_file()};
    bench::fill_scale(g, n);
    t.list_kib = bench::status_kib("VmRSS") - before;
    for (int k = 0; k < runs; ++k) {
        const long long without_view = bench::status_kib("VmRSS");
        double b = 0, e = 0;
        const auto view = show_list(g, u, &b, &e);
        build.push_back(b);
        end.push_back(e);
        if (k == 0)
            t.view_kib = bench::status_kib("VmRSS") -
                         without_view;  // before a freed view's memory is reused
    }
    t.build = median(build);
    t.end = median(end);
    return t;
}

// Finding a group in the window at a million realistic rows, each with its
// paint, in milliseconds (median of the runs): "显示重复文件" (the baseline: a
// view's own sort and filter), a click on the 体积 heading, a search typed and
// cleared; every action through w_main, as a click or the field would.
void time_find(int runs) {
    ui::w_main w;
    w.host().messagebox_hook = [](std::u16string_view, std::u16string_view, mb_icon, mb_buttons,
                                  mb_default) { return 1; };
    bench::fill_scale(w.state().dw_2, 1'000'000);
    w.state().ib_checked_repeat = true;
    w.resize(1366, 768);
    w.show();
    wait_exposed(w);
    auto* repeat = w.findChild<QPushButton*>("cb_repeat");
    const auto timed = [&](const std::function<void()>& act) {
        const auto t0 = clock_type::now();
        act();
        w.dw_2()->viewport()->repaint();
        return ms_since(t0);
    };
    std::vector<double> view, heading, search, cleared;
    for (int k = 0; k < runs; ++k) {
        w.findChild<QPushButton*>("cb_showall")->click();
        view.push_back(timed([&] { repeat->click(); }));
        heading.push_back(timed([&] { w.sort_by_heading(ui::dw_2_model::col_sizebytes); }));
        search.push_back(timed([&] { w.search_now(QStringLiteral("backup\\2019")); }));
        cleared.push_back(timed([&] { w.search_now(QString()); }));
    }
    std::printf("finding a group at 1,000,000 rows, median of %d runs (ms, with the paint):\n",
                runs);
    std::printf(
        "  显示重复文件 %.0f, 体积 heading %.0f (%.2fx), search %.0f (%.2fx), cleared %.0f\n",
        median(view), median(heading), median(heading) / median(view), median(search),
        median(search) / median(view), median(cleared));
}

// The core scan with a scripted host, in its own working directory.
double core_scan(const QString& tree) {
    main_state w;
    (void)w.dw_1.insertrow(0);
    (void)w.dw_1.setitem(1, icol_diskarea, std::u16string_view(tree.toStdU16String()));
    scripted_host h;
    h.keep_progress_texts = false;
    h.keep_progress_records = false;
    const auto t0 = clock_type::now();
    cb_scandisk_clicked(w, h);
    const double ms = ms_since(t0);
    std::printf("    core scan: %ld rows, %.1f ms\n", w.dw_2.rowcount(), ms);
    return ms;
}

// The same scan from the window's button, the window shown.
double gui_scan(const QString& tree) {
    ui::w_main w;
    w.host().messagebox_hook = [](auto, auto, auto, auto, auto) { return 1; };
    w.show();
    QApplication::processEvents();
    (void)w.state().dw_1.insertrow(0);
    (void)w.state().dw_1.setitem(1, icol_diskarea, std::u16string_view(tree.toStdU16String()));
    auto* b = w.findChild<QPushButton*>(QStringLiteral("cb_scandisk"));
    const auto t0 = clock_type::now();
    b->click();
    // Until the full list is on show and painted.
    while (w.dw_2()->model()->rowCount() != w.state().dw_2.rowcount())
        QApplication::processEvents();
    w.dw_2()->viewport()->repaint();
    const double ms = ms_since(t0);
    std::printf("    window scan: %ld rows, %.1f ms, %lld event rounds taking %.1f ms\n",
                w.state().dw_2.rowcount(), ms, w.host().yields_processed(),
                w.host().yield_event_ms());
    return ms;
}

// One action from the window, as a person runs it: the tree scanned, checked
// with the complete check, the action chosen in the drop-down beside
// "删除所有重复文件", the button clicked and both warnings answered Yes. Prints the
// times and the summary's text (the command-line side is bench/actions.sh).
int gui_action(const QString& tree, int index) {
    ui::w_main w;
    std::u16string summary;
    w.host().messagebox_hook = [&](std::u16string_view title, std::u16string_view text, auto, auto,
                                   auto) {
        if (title == u"提示") summary = text;
        return 1;
    };
    w.show();
    QApplication::processEvents();
    (void)w.state().dw_1.insertrow(0);
    (void)w.state().dw_1.setitem(1, icol_diskarea, std::u16string_view(tree.toStdU16String()));
    w.findChild<QComboBox*>(QStringLiteral("ddlb_2"))->setCurrentIndex(5);  // every level
    if (auto* c = w.findChild<QCheckBox*>(QStringLiteral("cbx_complete"))) c->setChecked(true);
    w.findChild<QComboBox*>(QStringLiteral("ddlb_action"))->setCurrentIndex(index);
    auto t0 = clock_type::now();
    w.findChild<QPushButton*>(QStringLiteral("cb_scandisk"))->click();
    const double scan = ms_since(t0);
    t0 = clock_type::now();
    w.findChild<QPushButton*>(QStringLiteral("cb_preprogress"))->click();
    const double check = ms_since(t0);
    t0 = clock_type::now();
    w.findChild<QPushButton*>(QStringLiteral("cb_delall"))->click();
    const double act = ms_since(t0);
    std::printf("window: %ld rows left; scan %.0f ms, check %.0f ms, action %.0f ms\n%s\n",
                w.state().dw_2.rowcount(), scan, check, act,
                QString::fromStdU16String(summary).toLocal8Bit().constData());
    return 0;
}

// The export of n rows: bare (the export functions alone) against the command
// behind "导出文件列表" with its progress window open from the first row, the
// rows written shown and the window system let in, as a long export runs.
void time_export(long n, int runs) {
    grid g{d_rename_file()};
    fill(g, n);
    QTemporaryDir out;
    struct kind {
        const char* name;
        const char16_t* ext;
        int runs;
    };
    const kind kinds[] = {{"text", u"txt", runs}, {"xlsx", u"xlsx", std::min(runs, 2)}};
    std::printf("export of %ld rows, median of the runs:\n", n);
    for (const kind& k : kinds) {
        if (std::u16string(k.ext) == u"xlsx" && !xlsx_available()) continue;
        const QString file = out.filePath(QStringLiteral("list.") + QString::fromUtf16(k.ext));
        const std::filesystem::path target(file.toStdString());
        std::vector<double> bare, with, packing;
        long long updates = 0, rounds = 0;
        for (int r = 0; r < k.runs; ++r) {
            auto t0 = clock_type::now();
            const bool ok = std::u16string(k.ext) == u"txt" ? saveas_text(g, target) == 1
                                                            : saveas_xlsx(g, target).ok;
            bare.push_back(ms_since(t0));
            if (!ok) std::printf("  %s: bare export failed\n", k.name);

            QWidget owner;
            owner.show();
            ui::qt_host h(&owner, {});
            h.save_as_hook = [&](auto, const auto&) {
                return std::optional<save_choice>(save_choice{file.toStdU16String(), 0});
            };
            long long texts = 0;
            clock_type::time_point all_rows{};
            h.message_hook = [&](std::u16string_view m) {
                ++texts;
                if (all_rows == clock_type::time_point{} && m.find(u"保存") != m.npos)
                    all_rows = clock_type::now();
            };
            h.messagebox_hook = [&](auto, auto, auto, auto, auto) {
                std::printf("  %s: the export reported a failure\n", k.name);
                return 1;
            };
            t0 = clock_type::now();
            cb_saveas_clicked(g, h, std::chrono::milliseconds(0));
            with.push_back(ms_since(t0));
            packing.push_back(ms_since(all_rows));
            updates = texts;
            rounds = h.yields_processed();
        }
        const double b = median(bare), w = median(with);
        std::printf(
            "  %-4s bare %8.1f ms, with progress %8.1f ms (%lld progress texts, %lld event "
            "rounds, the last %.1f ms after every row was out): ratio %.3fx\n",
            k.name, b, w, updates, rounds, median(packing), w / b);
    }
    {
        // What every long export pays once: the progress window opened and closed.
        QWidget owner;
        owner.show();
        ui::qt_host h(&owner, {});
        std::vector<double> t;
        for (int r = 0; r < 5; ++r) {
            const auto t0 = clock_type::now();
            h.progress_open();
            h.of_setmessage(u"正在导出: 1/1000000");
            h.paint_now();
            h.progress_close();
            QApplication::processEvents();
            t.push_back(ms_since(t0));
        }
        std::printf("  opening, painting and closing the progress window: %.1f ms\n", median(t));
    }
    std::printf("  target: progress costs at most 1.05x\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString tree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Optional third argument for profiling one side: "core", "window" or "list";
    // "action:N" runs the action of the drop-down's entry N from the window;
    // "scale" runs the list's view at 1,000,000 and 10,000,000 rows instead.
    const std::string only = argc > 3 ? argv[3] : "";

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    // The window's settings go nowhere near the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.path());

    if (only == "scale") {
        // bench_gui - RUNS scale: 1,000,000 against 10,000,000 rows.
        std::printf("the file list's view over realistic rows, median of %d runs:\n", runs);
        std::printf("  rows         first paint ms  to end ms  list MB  view MB\n");
        scale_times t[2];
        const long sizes[2] = {1'000'000, 10'000'000};
        for (int i = 0; i < 2; ++i) {
            t[i] = time_scale(sizes[i], runs);
            std::printf("  %-11ld  %14.2f  %9.2f  %7.0f  %7.1f\n", sizes[i], t[i].build, t[i].end,
                        t[i].list_kib / 1024.0, t[i].view_kib / 1024.0);
        }
        std::printf(
            "  10,000,000 against 1,000,000: first paint %.2fx, to end %.2fx (target at most "
            "11x)\n",
            t[1].build / t[0].build, t[1].end / t[0].end);
        return 0;
    }
    if (only.rfind("action:", 0) == 0) {
        // bench_gui TREE 1 action:N: the action of the drop-down's entry N.
        return gui_action(tree, std::atoi(only.c_str() + 7));
    }
    if (only == "find") {
        time_find(runs);
        return 0;
    }
    if (only == "export") {
        time_export(1000000, runs);
        return 0;
    }
    if (only == "core" || only == "window") {
        for (int k = 0; k < runs; ++k) (void)(only == "core" ? core_scan(tree) : gui_scan(tree));
        return 0;
    }
    std::printf("file list, median of %d runs:\n", runs);
    const list_times small = time_list(1000, runs);
    const list_times big = time_list(1000000, runs);
    std::printf("  rows        build     to end    page down  catch-up (ms)\n");
    std::printf("  1,000     %7.2f    %7.2f    %7.2f    %7.2f\n", small.build, small.end,
                small.page, small.catch_up);
    std::printf("  1,000,000 %7.2f    %7.2f    %7.2f    %7.2f\n", big.build, big.end, big.page,
                big.catch_up);
    std::printf("  ratio 1M/1k: build %.2fx, to end %.2fx, page down %.2fx\n",
                big.build / small.build, big.end / small.end, big.page / small.page);
    std::printf(
        "  ratio to scrolling 1k to the end: build %.2fx (view, model, first paint), catch-up "
        "%.2fx "
        "(model of 1M new rows, paint), to end %.2fx\n",
        big.build / small.end, big.catch_up / small.end, big.end / small.end);
    std::printf("  targets: build and to end under 100 ms at 1M rows; 1M/1k at most 3x\n");

    {
        // Delete all removes rows one at a time with painting on.
        const ui::units u(96);
        grid g{d_rename_file()};
        fill(g, 100000);
        grid bare{d_rename_file()};
        fill(bare, 100000);
        auto view = std::make_unique<ui::dw_2_view>(g, u);
        view->resize(900, 600);
        view->show();
        wait_exposed(*view);
        auto t0 = clock_type::now();
        for (long r = 1; r <= 10000; ++r) (void)bare.deleterow(r);
        const double without = ms_since(t0);
        t0 = clock_type::now();
        for (long r = 1; r <= 10000; ++r) (void)g.deleterow(r);
        while (view->model()->rowCount() != g.rowcount()) QApplication::processEvents();
        view->viewport()->repaint();
        const double with = ms_since(t0);
        std::printf(
            "10,000 single deletions from 100,000 rows: %.1f ms until the view shows them (its "
            "catch-up waits up to 100 ms), %.1f ms without a view\n",
            with, without);
    }
    time_export(1000000, runs);
    {
        // The core yields once per entry, row and block: a million must stay cheap.
        ui::qt_host h(nullptr, {});
        const auto t0 = clock_type::now();
        for (int i = 0; i < 1000000; ++i) h.yield();
        std::printf("a million yields: %.1f ms (%lld event rounds)\n", ms_since(t0),
                    h.yields_processed());
    }
    if (tree.isEmpty() || only == "list") {
        std::printf("no tree given: scan part skipped\n");
        return 0;
    }
    std::printf("scan of %s, median of %d runs (warm cache):\n", qPrintable(tree), runs);
    (void)core_scan(tree);  // warms the cache
    std::vector<double> core, gui;
    for (int k = 0; k < runs; ++k) {
        core.push_back(core_scan(tree));
        gui.push_back(gui_scan(tree));
    }
    const double c = median(core), g = median(gui);
    std::printf("  core %.1f ms, window %.1f ms, ratio window/core %.2fx (target at most 1.5x)\n",
                c, g, g / c);
    return 0;
}
