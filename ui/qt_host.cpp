#include "ui/qt_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace ds::ui {

namespace {

QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

qt_host::qt_host(QWidget* parent, std::function<void(int)> lock)
    : parent_(parent), lock_(std::move(lock)) {}

qt_host::~qt_host() { delete progress_.data(); }

int qt_host::messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                        mb_buttons buttons, mb_default def) {
    if (closing_) return buttons == mb_buttons::yes_no ? 2 : 1;
    if (messagebox_hook) return messagebox_hook(title, text, icon, buttons, def);
    QMessageBox box(parent_);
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
    const QString dir = QFileDialog::getExistingDirectory(parent_, qs(prompt), qs(start_folder),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dir).toStdU16String();
}

std::unique_ptr<QFileDialog> qt_host::make_save_dialog(QWidget* parent, std::u16string_view title,
                                                      const std::vector<file_type>& types) {
    QStringList filters;
    for (const auto& t : types)
        filters << QStringLiteral("%1 (*.%2)").arg(qs(t.label), qs(t.extension));
    auto dlg = std::make_unique<QFileDialog>(parent, qs(title));
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setNameFilters(filters);
    if (!types.empty()) dlg->setDefaultSuffix(qs(types.front().extension));
    // A name typed without an extension gets the one of the type chosen last.
    QFileDialog* d = dlg.get();
    QObject::connect(d, &QFileDialog::filterSelected, d, [d, filters, types](const QString& f) {
        const auto i = filters.indexOf(f);
        if (i >= 0) d->setDefaultSuffix(qs(types[static_cast<std::size_t>(i)].extension));
    });
    return dlg;
}

std::optional<save_choice> qt_host::save_choice_of(const QFileDialog& dlg) {
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    save_choice c;
    c.path = QDir::toNativeSeparators(files.front()).toStdU16String();
    c.type_index = std::max<int>(0, static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
    return c;
}

std::optional<save_choice> qt_host::save_as(std::u16string_view title,
                                            const std::vector<file_type>& types) {
    if (closing_) return std::nullopt;
    if (save_as_hook) return save_as_hook(title, types);
    const auto dlg = make_save_dialog(parent_, title, types);
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    return save_choice_of(*dlg);
}

void qt_host::yield() {
    // Called per directory entry, row and block: only let the window system in
    // when a frame's worth of time has passed, so a million calls stay cheap.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_yield_ < yield_interval) return;
    QCoreApplication::processEvents();
    ++yields_processed_;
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
    if (progress_hook) progress_hook(*progress_);
}

void qt_host::of_setmessage(std::u16string_view msg) {
    if (progress_) progress_->of_setmessage(qs(msg));
    if (message_hook) message_hook(msg);
}

bool qt_host::ib_stop() const { return progress_ && progress_->ib_stop(); }

void qt_host::progress_close() {
    if (!progress_) return;
    progress_->close();
    progress_->deleteLater();
    progress_ = nullptr;
}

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
    if (lock_) lock_(flag);
}

}  // namespace ds::ui
