// Shared pieces of the window tests: a temporary working directory (so the
// program's files never land in the checkout), fixture files, and a main window
// whose dialogs are answered by a scripted host instead of a person.
#pragma once

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/globals.h"
#include "base/datetime.h"
#include "support/private_state.h"
#include "support/scripted_host.h"
#include "ui/dw_1_view.h"
#include "ui/w_main.h"

namespace ds::gui_test {

inline QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString qs(const cell_text& t) { return qs(t.str()); }

// Writes a file below root with the given bytes (parents made).
inline void write_file(const QString& root, const QString& rel, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// One file list row with the given values.
inline void add_file_row(grid& g, int id, const char16_t* name, double mb, const char16_t* path,
                         const char16_t* ext, long long bytes, int repeat, int group) {
    const long r = g.insertrow(0);
    (void)g.setitem(r, icol_machineid, id);
    (void)g.setitem(r, icol_filename, name);
    (void)g.setitem(r, icol_filesizedec, mb);
    (void)g.setitem(r, icol_filepath, path);
    datetime t;
    (void)datetime::from_fields({2021, 3, 4, 5, 6, 7, 0}, &t);
    (void)g.setitem(r, icol_createdate, t);
    (void)g.setitem(r, icol_fileext, ext);
    (void)g.setitem(r, icol_filesizebyte, static_cast<std::int64_t>(bytes));
    (void)g.setitem(r, icol_dupsweeper, repeat);
    (void)g.setitem(r, icol_filegroup, group);
}

inline QPoint cell_centre(QTableView* v, int row, int column) {
    return v->visualRect(v->model()->index(row, column)).center();
}

// The open editor of a list (closed editors linger until deleted later).
template <class T>
T* open_editor(QWidget* view, const char* name) {
    for (T* e : view->findChildren<T*>(QString::fromLatin1(name)))
        if (e->isVisible()) return e;
    return nullptr;
}

// Whether a dialog stands centred over a window (to the pixel or two that
// rounding and window frames leave).
inline bool centred_over(const QWidget& dialog, const QWidget& window) {
    return (dialog.frameGeometry().center() - window.frameGeometry().center()).manhattanLength() <=
           4;
}

inline QString geometry_text(const QWidget& w) {
    const QRect r = w.frameGeometry();
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Files below root by content digest: how many copies of each content are there.
inline std::map<QByteArray, int> copies_by_content(const QString& root) {
    std::map<QByteArray, int> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++out[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)];
    }
    return out;
}

// Every test case gets a fresh working directory and, on demand, a fresh window.
class window_fixture {
  public:
    window_fixture() {
        old_cwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        // The window's settings of this case alone, in a file: the program's own
        // (~/.config/dupsweeper/dupsweeper.conf) in a folder of the case; on
        // Windows an INI file there instead of the registry.
        const QSettings::Format format =
            drive_paths ? QSettings::IniFormat : QSettings::NativeFormat;
        QSettings::setDefaultFormat(format);
        QSettings::setPath(format, QSettings::UserScope, config_dir());
    }
    ~window_fixture() {
        w.reset();
        QDir::setCurrent(old_cwd_);
    }
    window_fixture(const window_fixture&) = delete;
    window_fixture& operator=(const window_fixture&) = delete;

    [[nodiscard]] QString work_dir() const { return work_.path(); }
    [[nodiscard]] QString work_file(const QString& name) const { return work_.filePath(name); }
    // Where the window keeps its settings in this case.
    [[nodiscard]] QString config_dir() const { return work_.filePath(QStringLiteral("config")); }

    // Creates the window with its dialogs wired to `answers`; shows it unless told not to
    // and waits for the start-up message.
    ui::w_main& open(bool show = true) {
        w = std::make_unique<ui::w_main>();
        auto& h = w->host();
        h.messagebox_hook = [this](std::u16string_view t, std::u16string_view x, mb_icon i,
                                   mb_buttons b, mb_default d) {
            visible_at_message.push_back(w && w->isVisible());
            if (on_message_box) on_message_box(t, x);
            return answers.messagebox(t, x, i, b, d);
        };
        h.pick_folder_hook = [this](std::u16string_view p, std::u16string_view s) {
            return answers.pick_folder(p, s);
        };
        h.save_as_hook = [this](std::u16string_view t, const std::vector<file_type>& types) {
            offered_types = types;
            return answers.save_as(t, types);
        };
        h.message_hook = [this](std::u16string_view m) { progress_texts.emplace_back(m); };
        if (show) {
            w->show();
            if (!QTest::qWaitForWindowExposed(w.get())) qWarning("window not exposed");
            if (!QTest::qWaitFor([this] { return !answers.messages.empty(); }, 5000))
                qWarning("no start-up message");
        }
        return *w;
    }

    scripted_host answers;
    std::function<void(std::u16string_view title, std::u16string_view text)> on_message_box;
    std::vector<bool> visible_at_message;
    std::vector<std::u16string> progress_texts;
    std::vector<file_type> offered_types;
    std::unique_ptr<ui::w_main> w;

  private:
    QTemporaryDir work_;
    QString old_cwd_;
};

// The controls a long command locks.
inline const char* const locked_controls[] = {"cb_add",
                                              "cb_del",
                                              "cb_scandisk",
                                              "cb_preprogress",
                                              "cb_repeat",
                                              "cb_showall",
                                              "cb_saveas",
                                              "dw_1",
                                              "dw_2",
                                              "ddlb_1",
                                              "ddlb_2",
                                              "cbx_sizecheckonly",
                                              "cb_delall",
                                              "cbx_complete",
                                              "ddlb_action",
                                              "sle_search",
                                              "cb_repeat_folders"};

inline bool all_enabled(const ui::w_main& w, bool enabled) {
    for (const char* n : locked_controls)
        if (w.findChild<QWidget*>(n)->isEnabled() != enabled) return false;
    return true;
}

// Adds a scan folder through "1.增加文件路径" and the "..." button, the picker
// answering `folder`.
inline void add_scan_folder(window_fixture& fx, const QString& folder) {
    auto& w = *fx.w;
    w.findChild<QPushButton*>("cb_add")->click();
    const int row = w.dw_1()->model()->rowCount() - 1;
    fx.answers.folder_answers.push_back(folder.toStdU16String());
    QTest::mouseClick(w.dw_1()->viewport(), Qt::LeftButton, {},
                      cell_centre(w.dw_1(), row, ui::dw_1_model::col_b_path));
    QCOMPARE(qs(w.state().dw_1.itemview(row + 1, icol_diskarea)), folder);
}

// Answers the next modal dialog of type Dialog with `act`, as a person would.
// When no such dialog comes within the deadline, or the dialog is still open a
// deadline after it was answered, the answer fails naming `what` and rejects the
// modal dialog that is up, so the call that opened it returns instead of hanging.
// Check ok() after that call.
template <class Dialog>
class modal_answer {
  public:
    modal_answer(QString what, std::function<void(Dialog&)> act,
                 std::chrono::milliseconds deadline = std::chrono::seconds(5))
        : what_(std::move(what)), act_(std::move(act)), deadline_ms_(deadline.count()) {
        clock_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start();
    }
    modal_answer(const modal_answer&) = delete;
    modal_answer& operator=(const modal_answer&) = delete;

    // True when the dialog came, was answered and closed; otherwise why not.
    [[nodiscard]] bool ok() const { return failure_.isEmpty() && answered_ && !dialog_; }
    [[nodiscard]] QByteArray failure() const {
        if (!failure_.isEmpty()) return failure_.toUtf8();
        if (!answered_) return (QStringLiteral("no ") + what_ + QStringLiteral(" came")).toUtf8();
        return (what_ + QStringLiteral(" is still open after its answer")).toUtf8();
    }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!answered_) {
            if (auto* d = qobject_cast<Dialog*>(modal)) {
                answered_ = true;
                dialog_ = d;
                clock_.restart();
                act_(*d);
                return;
            }
            if (clock_.elapsed() > deadline_ms_)
                give_up(QStringLiteral("no ") + what_ + QStringLiteral(" came within %1 ms"));
            return;
        }
        if (!dialog_ || !dialog_->isVisible()) {
            dialog_ = nullptr;
            timer_.stop();
            return;
        }
        if (clock_.elapsed() > deadline_ms_)
            give_up(what_ + QStringLiteral(" still open %1 ms after it was answered"));
    }
    void give_up(const QString& why) {
        timer_.stop();
        failure_ = why.arg(deadline_ms_);
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        dialog_ = nullptr;
    }

    QString what_;
    std::function<void(Dialog&)> act_;
    qint64 deadline_ms_;
    QElapsedTimer clock_;
    QTimer timer_;
    bool answered_ = false;
    QPointer<Dialog> dialog_;
    QString failure_;
};

// A last guard for the whole test program: a modal dialog that stays up for
// longer than `limit` fails the running test, naming the dialog, and is closed.
inline void watch_for_stuck_dialogs(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto* t = new QTimer(QCoreApplication::instance());
    auto* since = new QElapsedTimer;
    auto* seen = new QPointer<QWidget>;
    t->setInterval(200);
    QObject::connect(t, &QTimer::timeout, t, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != seen->data()) {
            *seen = modal;
            since->start();
            return;
        }
        if (!modal || since->elapsed() < limit.count()) return;
        const QByteArray name = QByteArray(modal->metaObject()->className()) + " \"" +
                                modal->windowTitle().toUtf8() + "\"";
        QTest::qFail(("a modal dialog nobody answered: " + name).constData(), __FILE__, __LINE__);
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
        *seen = nullptr;
    });
    t->start();
}

// Points HOME and the XDG folders at a fresh folder, so no test reads settings,
// recent folders or caches that earlier runs or the machine's user left behind.
inline void use_fresh_home(const QTemporaryDir& home) {
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("HOME", root);
    for (const char* d : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                          "XDG_RUNTIME_DIR"}) {
        const QByteArray path = root + '/' + QByteArray(d).toLower();
        QDir().mkpath(QString::fromLocal8Bit(path));
        qputenv(d, path);
    }
    QFile::setPermissions(QString::fromLocal8Bit(root + "/xdg_runtime_dir"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace ds::gui_test

// A test main with the offscreen platform, a fixed locale, a home of its own and
// a guard against dialogs nobody answers.
#define DS_GUI_TEST_MAIN(TestClass)                                            \
    int main(int argc, char** argv) {                                          \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                    \
            qputenv("QT_QPA_PLATFORM", "offscreen");                           \
        QTemporaryDir home;                                                    \
        ds::gui_test::use_fresh_home(home);                                    \
        QApplication app(argc, argv);                                          \
        QApplication::setApplicationName(QStringLiteral("dupsweeper"));        \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); \
        ds::gui_test::watch_for_stuck_dialogs();                               \
        TestClass t;                                                           \
        return QTest::qExec(&t, argc, argv);                                   \
    }
