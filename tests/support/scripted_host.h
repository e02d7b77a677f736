// A host that answers from scripts and records every call: the tests' window.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"

namespace ds {

class scripted_host : public host {
  public:
    struct message {
        std::u16string title, text;
        mb_icon icon;
        mb_buttons buttons;
        int answer;
        mb_default def = mb_default::yes;
        bool progress_open = false;  // whether the progress window was up meanwhile
    };

    // Answers for yes/no boxes, taken in order; when empty, default_answer.
    std::deque<int> answers;
    int default_answer = 2;
    std::deque<std::optional<std::u16string>> folder_answers;  // nullopt = cancel
    std::deque<std::optional<save_choice>> save_answers;       // nullopt = cancel

    // Called at every yield with the yield count (from 1); may set stop.
    std::function<void(long long yield_no, scripted_host&)> on_yield;
    // Called at every of_setmessage.
    std::function<void(std::u16string_view)> on_message;
    // Called at every set_progress.
    std::function<void(const work_progress&)> on_progress;

    // Records.
    std::vector<message> messages;
    std::vector<std::u16string> progress_texts;  // every of_setmessage, in order
    bool keep_progress_texts = true;
    std::u16string last_progress;
    std::vector<work_progress> progress_records;  // every set_progress, in order
    bool keep_progress_records = true;
    work_progress last_record;
    std::vector<std::u16string> folder_prompts, folder_starts;
    std::vector<int> lock_calls;
    long long yields = 0;
    int progress_opens = 0, progress_closes = 0;
    bool progress_is_open = false;
    bool stop = false;  // ib_stop of the open progress window
    std::deque<std::function<void()>> posted;

    int messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                   mb_buttons buttons, mb_default def = mb_default::yes) override;
    std::optional<std::u16string> pick_folder(std::u16string_view prompt,
                                              std::u16string_view start_folder) override;
    std::optional<save_choice> save_as(std::u16string_view title,
                                       const std::vector<file_type>& types) override;
    void yield() override;
    void progress_open() override;
    void of_setmessage(std::u16string_view msg) override;
    void set_progress(const work_progress& p) override;
    [[nodiscard]] bool ib_stop() const override { return stop; }
    void progress_close() override;
    void post(std::function<void()> fn) override;
    void ue_lock_buttom(int flag) override;

    // Runs the posted events in order (those they post too).
    void run_posted();
};

}  // namespace ds
