// The main window: the command buttons, the scan-folder list, the options, the
// file list and the path field; it runs the core commands through its Qt host.
// Ours beside them: the status line, the search field and the choices of what
// stays (w_main_rows.cpp), the settings kept between runs.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "dedup/keep.h"
#include "ui/desktop.h"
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
    // Builds the controls and runs the open event (program folder, options and
    // the settings of the last run, credit line, scan folders, ue_opened posted).
    // Call open() to show it.
    explicit w_main(QWidget* parent = nullptr);
    ~w_main() override;

    // Shows the window maximised (its normal place centred on the screen), or
    // as it was left when it was closed in its normal place.
    void open();

    [[nodiscard]] main_state& state() { return state_; }
    [[nodiscard]] qt_host& host() { return host_; }
    [[nodiscard]] const units& layout_units() const { return units_; }
    [[nodiscard]] dw_1_view* dw_1() const { return dw_1_; }
    [[nodiscard]] dw_2_view* dw_2() const { return dw_2_; }
    // Whether a command is running (its dialogs and yields included).
    [[nodiscard]] bool busy() const { return busy_ > 0; }

    // 1 disables the thirteen command controls and our own (complete-check box,
    // action, search, "显示重复文件夹"), 0 enables them, other values do nothing. Input that came
    // while they were disabled is delivered (and so dropped) before they are
    // enabled again, and the focus goes back where it was before the lock.
    void ue_lock_buttom(int flag);
    // How long an export runs before it locks the controls and shows its progress.
    void set_export_quiet_time(std::chrono::milliseconds t) { export_quiet_ = t; }
    // The start-up message.
    void ue_opened();
    // Click in the file list: b_screen, a heading (sorts), the row's path,
    // b_delfile, the 重复标志 box (ticks or unticks it).
    void dw_2_clicked(long row, const std::string& name);
    // "设为保留文件" on a row (from 1), or on the selected rows when it is one
    // of them: in each of their groups they are kept (with the files under
    // reference folders), the other files become copies.
    void set_kept(long row);
    // Ticks or unticks the 重复标志 of a row; a refusal is told in a message.
    void set_row_marked(long row, bool marked);
    // Space on a row: the selected rows (or the row alone) ticked when the row is
    // not, unticked when it is; those that cannot be ticked are told once.
    void toggle_marks(long row);
    // "按规则选择保留文件": one order for every group; by_scan_folders keeps the
    // file under the first scan folder that holds one ("参数顺序").
    void choose_kept(keep_order order, bool by_scan_folders);
    // "设为参照文件夹" on a scan-folder row (from 1), or off.
    void set_reference(long row, bool on);
    // A click on the file list's heading over a model column: sorts by it, a
    // second click the other way.
    void sort_by_heading(int model_column);
    // The search field's text now (the field waits a moment for more typing).
    void search_now(const QString& text);
    // "撤销上次操作": brings back the copies of the last run's action log.
    void undo_last_run();
    // "打开文件", "打开所在文件夹" of a row, "复制路径" of the selected rows.
    void open_row(long row);
    void show_row_in_folder(long row);
    void copy_selected_paths(long row);
    // The file list's context menu for a row (0: off the rows), built anew each time.
    [[nodiscard]] QMenu* make_row_menu(long row);
    // The scan-folder list's context menu for a row (0: off the rows).
    [[nodiscard]] QMenu* make_folder_menu(long row);
    // The action chosen (ddlb_action).
    void set_action(copy_action a);
    // The status line's text: the last scan, the groups and the marked copies.
    [[nodiscard]] QString status_text() const;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // The phases of building the window.
    void build();
    void build_frame();
    void build_top_row();
    void build_option_row();
    void build_lists_and_path();
    void build_ours();
    void build_action_choice();
    void build_complete_box();
    void build_search_and_status();
    void build_tab_order();
    void connect_options();
    void connect_commands();
    void connect_lists();
    void open_event();
    void apply_settings();
    void keep_settings() const;
    void apply_resize_rules();
    // Runs one command: commits the scan-folder edit first; a close asked for
    // meanwhile and posted events wait until it has returned.
    void run(const std::function<void()>& command);
    void run_posted(const std::function<void()>& fn);
    void on_focus_changed(QWidget* old, QWidget* now);
    // The rows the menu and its keys act on: the selection when `row` is in it,
    // otherwise `row` alone.
    [[nodiscard]] std::vector<long> rows_for(long row) const;
    void show_path_of(long row);
    // Opens a row's file or its folder on the desktop; says so when it cannot.
    void ask_desktop(desktop_act act, long row);
    void refresh_after_marks();
    void update_status();
    void after_command();

    units units_;
    main_state state_;
    qt_host host_;
    int busy_ = 0;
    bool close_pending_ = false;
    bool closing_ = false;
    bool opened_waiting_ = false;
    bool restore_normal_ = false;  // the last run closed in the normal place
    std::deque<std::function<void()>> posted_;
    QPointer<QWidget> focus_before_lock_;
    std::chrono::milliseconds export_quiet_;
    QTimer search_timer_;
    int sorted_column_ = -1;  // model column of the heading's sort, -1 for none
    bool sorted_descending_ = false;

    QLabel* p_1_ = nullptr;
    QPushButton* cb_add_ = nullptr;
    QPushButton* cb_del_ = nullptr;
    QPushButton* cb_scandisk_ = nullptr;
    QPushButton* cb_preprogress_ = nullptr;
    QPushButton* cb_repeat_ = nullptr;
    QPushButton* cb_showall_ = nullptr;
    QPushButton* cb_repeat_folders_ = nullptr;  // ours: "显示重复文件夹"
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
    QLineEdit* sle_search_ = nullptr;    // ours: narrows the file list to paths
    QLabel* st_status_ = nullptr;        // ours: the last scan and the marked copies
    dw_2_view* dw_2_ = nullptr;
    QLabel* p_3_ = nullptr;
    QLineEdit* sle_filefullpath_ = nullptr;
};

}  // namespace ds::ui
