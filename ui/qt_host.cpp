#include "ui/qt_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "ui/dialog_place.h"
#include "ui/texts.h"

namespace ds::ui {

namespace {

// The length is passed along, so the view needs no terminating zero; the QString holds its own
// copy.
QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// A message box as wide as its widest line, where the screen has the room: Qt's
// own wraps a line past about 500 pixels, and a path then breaks where Qt may
// break it ("C:" apart from the rest under Wine).
class message_box : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    bool event(QEvent* e) override {
        const bool done = QMessageBox::event(e);
        // Qt sizes the box again whenever its layout changes: fit it after that.
        if (!fitting_ && (e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest)) {
            fitting_ = true;
            fit_lines();
            fitting_ = false;
        }
        return done;
    }

  private:
    void fit_lines() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label == nullptr) return;
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        const int grow = widest + 2 - label->contentsRect().width();
        if (grow <= 0) return;
        const QScreen* s = screen();
        const int room = s != nullptr ? s->availableGeometry().width() - 40 : width() + grow;
        if (width() + grow > room) return;  // wider than the screen: Qt wraps it
        const int old_height = label->height();
        label->setWordWrap(false);
        const int height_now = height() + label->sizeHint().height() - old_height;
        setFixedSize(width() + grow, std::max(height_now, minimumSizeHint().height()));
    }

    bool fitting_ = false;
};

}  // namespace

qt_host::qt_host(QWidget* parent, std::function<void(int)> lock)
    : parent_(parent), lock_(std::move(lock)) {}

qt_host::~qt_host() { delete progress_.data(); }

int qt_host::messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                        mb_buttons buttons, mb_default def) {
    if (closing_) return buttons == mb_buttons::yes_no ? 2 : 1;
    if (messagebox_hook) return messagebox_hook(title, text, icon, buttons, def);
    message_box box(parent_);
    keep_centred(&box, parent_);
    box.setWindowTitle(qs(title));
    box.setText(qs(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
        case mb_icon::information:
            box.setIcon(QMessageBox::Information);
            break;
        case mb_icon::exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case mb_icon::stop:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    if (buttons == mb_buttons::yes_no) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(def == mb_default::no ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int r = box.exec();
    return buttons == mb_buttons::yes_no && r != QMessageBox::Yes ? 2 : 1;
}

std::optional<std::u16string> qt_host::pick_folder(std::u16string_view prompt,
                                                   std::u16string_view start_folder) {
    if (closing_) return std::nullopt;
    if (pick_folder_hook) return pick_folder_hook(prompt, start_folder);
    QFileDialog dlg(parent_, qs(prompt), qs(start_folder));
    keep_centred(&dlg, parent_);
    dlg.setFileMode(QFileDialog::Directory);
    // Qt's own dialog on every system: it shows the prompt, can be placed over the
    // window and answers the same everywhere (Wine's folder dialog shows neither).
    dlg.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    const QString dir = dlg.selectedFiles().front();
    if (dir.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dir).toStdU16String();
}

// Builds the dialog without running it; save_as runs it and save_choice_of reads the result.
// Filters are made in the order of types, so a filter's index is also its type's index: label
// "Text" with extension "txt" becomes "Text (*.txt)".
std::unique_ptr<QFileDialog> qt_host::make_save_dialog(QWidget* parent, std::u16string_view title,
                                                       const std::vector<file_type>& types,
                                                       const QString& folder, const QString& stem) {
    QStringList filters;
    for (const auto& t : types)
        filters << QStringLiteral("%1 (*.%2)").arg(qs(t.label), qs(t.extension));
    auto dlg = std::make_unique<QFileDialog>(parent, qs(title));
    keep_centred(dlg.get(), parent);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setNameFilters(filters);
    if (!types.empty()) dlg->setDefaultSuffix(qs(types.front().extension));
    if (!folder.isEmpty()) dlg->setDirectory(folder);
    if (!stem.isEmpty() && !types.empty())
        dlg->selectFile(stem + QLatin1Char('.') + qs(types.front().extension));
    // A name typed without an extension gets the one of the type chosen last, and
    // the proposed name follows the type while it is not changed.
    QFileDialog* d = dlg.get();
    // The lambda holds copies of filters, types and stem because it runs after this function has
    // returned. With d as context the connection ends with the dialog.
    QObject::connect(
        d, &QFileDialog::filterSelected, d, [d, filters, types, stem](const QString& f) {
            const auto i = filters.indexOf(f);
            if (i < 0) return;
            const QString ext = qs(types[static_cast<std::size_t>(i)].extension);
            d->setDefaultSuffix(ext);
            const QStringList chosen = d->selectedFiles();
            if (stem.isEmpty() || chosen.size() != 1) return;
            const QFileInfo name(chosen.front());
            // The name counts as unchanged if it is still the stem plus one of the offered
            // extensions. With stem "list", "list.csv" turns into "list.txt" when the txt type is
            // chosen, while "mine.csv" stays as typed.
            const bool proposed = name.completeBaseName() == stem &&
                                  std::any_of(types.begin(), types.end(), [&](const file_type& t) {
                                      return name.suffix() == qs(t.extension);
                                  });
            if (proposed) d->selectFile(stem + QLatin1Char('.') + ext);
        });
    return dlg;
}

std::optional<save_choice> qt_host::save_choice_of(const QFileDialog& dlg) {
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    save_choice c;
    c.path = QDir::toNativeSeparators(files.front()).toStdU16String();
    // indexOf gives -1 for a filter that is not in the list; the clamp turns that into the first
    // type.
    c.type_index =
        std::max<int>(0, static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
    return c;
}

std::optional<save_choice> qt_host::save_as(std::u16string_view title,
                                            const std::vector<file_type>& types) {
    if (closing_) return std::nullopt;
    if (save_as_hook) return save_as_hook(title, types);
    // The remembered folder may have been removed since the last save, so it is tested each time.
    if (last_save_folder_.isEmpty() || !QDir(last_save_folder_).exists())
        last_save_folder_ = first_save_folder();
    const auto dlg = make_save_dialog(parent_, title, types, last_save_folder_, export_file_stem());
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    auto choice = save_choice_of(*dlg);
    // Reached only after an accepted dialog, so cancelling leaves the remembered folder as it was.
    if (choice) last_save_folder_ = QFileInfo(dlg->selectedFiles().front()).absolutePath();
    return choice;
}

QString qt_host::first_save_folder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QDir(docs).exists()) return docs;
    return QDir::homePath();
}

void qt_host::yield() {
    // Called per directory entry, row and block: only let the window system in
    // when a frame's worth of time has passed, so a million calls stay cheap.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_yield_ < yield_interval) return;
    // Handlers run inside this call, in the middle of the command, so a click can change the stop
    // flag before yield returns.
    QCoreApplication::processEvents();
    ++yields_processed_;
    // Read again after the events, so the time spent on them does not count towards the next
    // interval; the difference is added to yield_event_ms_.
    last_yield_ = std::chrono::steady_clock::now();
    yield_event_ms_ += std::chrono::duration<double, std::milli>(last_yield_ - now).count();
}

void qt_host::paint_now() {
    // A synchronous paint of the progress window; input stays queued.
    if (progress_) progress_->repaint();
}

void qt_host::progress_open() {
    // Each opening is a fresh window, so ib_stop starts false.
    delete progress_.data();
    progress_ = new w_wait_for3(parent_);
    progress_->open_centred(parent_);
    // The first yield of the command paints the window and takes input at once.
    last_yield_ = {};
    estimate_.start(now());
    // With no earlier bar time, the first set_progress after opening draws at once.
    last_bar_.reset();
    if (progress_hook) progress_hook(*progress_);
}

void qt_host::of_setmessage(std::u16string_view msg) {
    if (progress_) progress_->of_setmessage(qs(msg));
    if (message_hook) message_hook(msg);
}

// The estimate takes in every record, even one that comes too soon to be drawn or while no window
// is open, so the next drawing rests on all of them.
void qt_host::set_progress(const work_progress& p) {
    const auto t = now();
    estimate_.update(p, t);
    if (!progress_) return;
    // Records come per directory entry and per block: the bar follows at a
    // frame rate a person can read.
    if (last_bar_ && t - *last_bar_ < bar_interval) return;
    last_bar_ = t;
    progress_->show_estimate(estimate_);
}

// False without a progress window, so a command has to read the flag before it calls
// progress_close.
bool qt_host::ib_stop() const { return progress_ && progress_->ib_stop(); }

void qt_host::progress_close() {
    if (!progress_) return;
    progress_->close();
    // Deletion waits for the event loop, as events of this window may still be under way; clearing
    // the pointer at once makes later calls skip it and a second close do nothing.
    progress_->deleteLater();
    progress_ = nullptr;
}

// Runs fn from the event loop, never inside this call. If the context object is destroyed first,
// fn is dropped. The lambda uses this, so the host must still exist when it runs, and run_posted
// is looked up then, not at posting.
void qt_host::post(std::function<void()> fn) {
    QObject* context =
        parent_ != nullptr ? static_cast<QObject*>(parent_) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [this, fn = std::move(fn)] {
        if (run_posted)
            run_posted(fn);
        else
            fn();
    });
}

void qt_host::ue_lock_buttom(int flag) {
    // The lock callback is optional; calling an empty std::function would throw.
    if (lock_) lock_(flag);
}

}  // namespace ds::ui
