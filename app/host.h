// What a command needs of the window runtime: message boxes, dialogs, yield,
// the progress window with its text and its structured progress, posted events
// and control locking. The Qt window and the command line implement it; tests
// use a scripted one (tests/support/scripted_host.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ds {

enum class mb_icon { information, exclamation, stop };
enum class mb_buttons { ok, yes_no };
// The button that Enter presses: No for confirmations of what cannot be undone.
enum class mb_default { yes, no };

// One choice of file type in the Save As dialog, e.g. {u"Excel 工作簿", u"xlsx"}.
struct file_type {
    std::u16string label;
    std::u16string extension;  // without the dot
};

struct save_choice {
    std::u16string path;
    int type_index = 0;  // index into the offered file types
};

// The long command a progress record belongs to.
enum class work_phase { none, scan, check, export_list, deletion };

// What a long command has done so far, beside the progress text: what a
// progress bar, a time-left estimate or the command line's meter reads. The
// units and what each phase knows when it starts:
//   scan         item = directory entries read, found = files listed; no total
//                is known (items and bytes_total stay 0).
//   check        item = the row being checked, items = the rows of the list,
//                found = groups so far. bytes_total = the bytes the check will
//                settle, known when it starts: the neighbour pass counts the
//                later file of every candidate pair once, the complete check
//                every file of every run of two or more. bytes_done rises while
//                a pair is compared (block by block) and takes a pair's whole
//                size once it is settled, also when it differed early or was
//                passed over; the complete check counts the bytes it reads of
//                a run, and the whole run once it is settled.
//   export_list  item = rows written, items = rows to write; no bytes.
//   deletion     item = the marked copy being dealt with, items = the marked
//                copies on show, found = copies deleted; bytes_total = their
//                sizes, bytes_done = the sizes of the copies settled before it.
// A stopped command stops short of its totals.
struct work_progress {
    work_phase phase = work_phase::none;
    std::uint64_t item = 0;
    std::uint64_t items = 0;  // 0 = not known
    std::uint64_t found = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0 = not known
};

class host {
  public:
    virtual ~host() = default;

    // Returns 1 for Yes (and for OK), 2 for No. def only matters for Yes/No.
    virtual int messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                           mb_buttons buttons, mb_default def = mb_default::yes) = 0;
    // Folder picker; nullopt when cancelled.
    virtual std::optional<std::u16string> pick_folder(std::u16string_view prompt,
                                                      std::u16string_view start_folder) = 0;
    // Save As dialog; nullopt when cancelled.
    virtual std::optional<save_choice> save_as(std::u16string_view title,
                                               const std::vector<file_type>& types) = 0;
    // Lets the window system handle waiting events. Called once per unit of work.
    virtual void yield() = 0;
    // Paints what changed at once, taking no input: before a long step that
    // does not yield, so that its progress text is seen.
    virtual void paint_now() {}

    // Progress window w_wait_for3. Each opening starts with ib_stop false.
    virtual void progress_open() = 0;
    virtual void of_setmessage(std::u16string_view msg) = 0;
    // The structured progress of the running command, once per unit of work and
    // whenever a total changes; nothing is shown by default.
    virtual void set_progress(const work_progress& p) { (void)p; }
    [[nodiscard]] virtual bool ib_stop() const = 0;
    virtual void progress_close() = 0;

    // Runs fn after the current command has returned.
    virtual void post(std::function<void()> fn) = 0;
    // Disables (1) or enables (0) the main window's command controls; other values do nothing.
    virtual void ue_lock_buttom(int flag) = 0;
};

}  // namespace ds
