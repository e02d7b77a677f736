// The main window: the command buttons, the scan-folder list, the options, the
// file list and the path field; it runs the core commands through its Qt host.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "app/main_state.h"
#include "ui/qt_host.h"
#include "ui/units.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ds::ui {

class dw_1_view;
class dw_2_view;

class w_main : public QWidget {
    Q_OBJECT
  public:
    // Builds the controls and runs the open event (program folder, options, credit
    // line, scan folders, ue_opened posted). Call open() to show it.
    explicit w_main(QWidget* parent = nullptr);
    ~w_main() override;

    // Shows the window maximised (its normal place is centred on the screen).
    void open();

    [[nodiscard]] main_state& state() { return state_; }
    [[nodiscard]] qt_host& host() { return host_; }
    [[nodiscard]] const units& layout_units() const { return units_; }
    [[nodiscard]] dw_1_view* dw_1() const { return dw_1_; }
    [[nodiscard]] dw_2_view* dw_2() const { return dw_2_; }
    // Whether a command is running (its dialogs and yields included).
    [[nodiscard]] bool busy() const { return busy_ > 0; }

    // 1 disables the thirteen command controls and our complete-check box, 0 enables
    // them, other values do nothing. Input that came while they were disabled is
    // delivered (and so dropped) before they are enabled again, and the focus goes
    // back where it was before the lock.
    void ue_lock_buttom(int flag);
    // How long an export runs before it locks the controls and shows its progress.
    void set_export_quiet_time(std::chrono::milliseconds t) { export_quiet_ = t; }
    // The start-up message.
    void ue_opened();
    // Click in the file list: b_screen, the row's path, b_delfile.
    void dw_2_clicked(long row, const std::string& name);
    // "设为保留文件" on a row (from 1): its group keeps it, the former kept file
    // becomes a copy. A row in no group, or kept already, changes nothing.
    void set_kept(long row);
    // "撤销上次操作": brings back the copies of the last run's action log.
    void undo_last_run();
    // The file list's context menu for a row (0: off the rows), built anew each time.
    [[nodiscard]] QMenu* make_row_menu(long row);
    // The action chosen (ddlb_action).
    void set_action(copy_action a);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void build();
    void open_event();
    void apply_resize_rules();
    // Runs one command: commits the scan-folder edit first; a close asked for
    // meanwhile and posted events wait until it has returned.
    void run(const std::function<void()>& command);
    void run_posted(const std::function<void()>& fn);
    void on_focus_changed(QWidget* old, QWidget* now);

    units units_;
    main_state state_;
    qt_host host_;
    int busy_ = 0;
    bool close_pending_ = false;
    bool closing_ = false;
    bool opened_waiting_ = false;
    std::deque<std::function<void()>> posted_;
    QPointer<QWidget> focus_before_lock_;
    std::chrono::milliseconds export_quiet_;

    QLabel* p_1_ = nullptr;
    QPushButton* cb_add_ = nullptr;
    QPushButton* cb_del_ = nullptr;
    QPushButton* cb_scandisk_ = nullptr;
    QPushButton* cb_preprogress_ = nullptr;
    QPushButton* cb_repeat_ = nullptr;
    QPushButton* cb_showall_ = nullptr;
    dw_1_view* dw_1_ = nullptr;
    QLabel* p_2_ = nullptr;
    QLabel* st_1_ = nullptr;
    QComboBox* ddlb_1_ = nullptr;
    QLabel* st_2_ = nullptr;
    QComboBox* ddlb_2_ = nullptr;
    QCheckBox* cbx_sizecheckonly_ = nullptr;
    QPushButton* cb_saveas_ = nullptr;
    QPushButton* cb_delall_ = nullptr;
    QCheckBox* cbx_complete_ = nullptr;  // ours: the complete check, ticked at open
    QComboBox* ddlb_action_ = nullptr;   // ours: what becomes of a marked copy
    dw_2_view* dw_2_ = nullptr;
    QLabel* p_3_ = nullptr;
    QLineEdit* sle_filefullpath_ = nullptr;
};

}  // namespace ds::ui
