// Shared pieces of the window tests: a temporary working directory (so the
// program's files never land in the checkout), fixture files, and a main window
// whose dialogs are answered by a scripted host instead of a person.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/scripted_host.h"
#include "ui/w_main.h"

namespace ds::gui_test {

inline QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Writes a file below root with the given bytes (parents made).
inline void write_file(const QString& root, const QString& rel, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every test case gets a fresh working directory and, on demand, a fresh window.
class window_fixture {
  public:
    window_fixture() {
        old_cwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
    }
    ~window_fixture() {
        w.reset();
        QDir::setCurrent(old_cwd_);
    }
    window_fixture(const window_fixture&) = delete;
    window_fixture& operator=(const window_fixture&) = delete;

    [[nodiscard]] QString work_dir() const { return work_.path(); }
    [[nodiscard]] QString work_file(const QString& name) const { return work_.filePath(name); }

    // Creates the window with its dialogs wired to `answers`; shows it unless told not to
    // and waits for the start-up message.
    ui::w_main& open(bool show = true) {
        w = std::make_unique<ui::w_main>();
        auto& h = w->host();
        h.messagebox_hook = [this](std::u16string_view t, std::u16string_view x, mb_icon i,
                                   mb_buttons b) {
            visible_at_message.push_back(w && w->isVisible());
            if (on_message_box) on_message_box(t, x);
            return answers.messagebox(t, x, i, b);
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

}  // namespace ds::gui_test

// A test main with the offscreen platform and a fixed locale.
#define DS_GUI_TEST_MAIN(TestClass)                                            \
    int main(int argc, char** argv) {                                          \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                    \
            qputenv("QT_QPA_PLATFORM", "offscreen");                           \
        QApplication app(argc, argv);                                          \
        QApplication::setApplicationName(QStringLiteral("dupsweeper"));        \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); \
        TestClass t;                                                           \
        return QTest::qExec(&t, argc, argv);                                   \
    }
