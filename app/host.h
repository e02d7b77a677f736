// What a command needs of the window runtime: message boxes, dialogs, yield,
// the progress window, posted events and control locking. The Qt window
// implements it; tests and the command line use a scripted one.
#pragma once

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
    [[nodiscard]] virtual bool ib_stop() const = 0;
    virtual void progress_close() = 0;

    // Runs fn after the current command has returned.
    virtual void post(std::function<void()> fn) = 0;
    // Disables (1) or enables (0) the main window's command controls; other values do nothing.
    virtual void ue_lock_buttom(int flag) = 0;
};

}  // namespace ds
