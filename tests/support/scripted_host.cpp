/*
 * Stands in for the user and the window: questions are answered from queues filled beforehand, and
 * messages, folder prompts and progress calls are kept in public fields for later checks. The
 * hooks run inside the calls, after the record is updated, so a test can react midway, for example
 * by setting stop from on_yield. Posted work waits until run_posted is called.
 */
#include "support/scripted_host.h"

namespace ds {

int scripted_host::messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                              mb_buttons buttons, mb_default def) {
    // A box of another kind reports 1 and takes nothing from answers, so it cannot shift the
    // replies meant for later yes/no boxes.
    int answer = 1;
    if (buttons == mb_buttons::yes_no) {
        answer = default_answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
    }
    messages.push_back({std::u16string(title), std::u16string(text), icon, buttons, answer, def,
                        progress_is_open});
    return answer;
}

std::optional<std::u16string> scripted_host::pick_folder(std::u16string_view prompt,
                                                         std::u16string_view start_folder) {
    folder_prompts.emplace_back(prompt);
    folder_starts.emplace_back(start_folder);
    if (folder_answers.empty()) return std::nullopt;
    auto a = folder_answers.front();
    folder_answers.pop_front();
    return a;
}

std::optional<save_choice> scripted_host::save_as(std::u16string_view,
                                                  const std::vector<file_type>&) {
    if (save_answers.empty()) return std::nullopt;
    auto a = save_answers.front();
    save_answers.pop_front();
    return a;
}

void scripted_host::yield() {
    ++yields;
    if (on_yield) on_yield(yields, *this);
}

void scripted_host::progress_open() {
    ++progress_opens;
    progress_is_open = true;
    // A stop left from an earlier progress window must not end the new run at once.
    stop = false;
}

void scripted_host::of_setmessage(std::u16string_view msg) {
    last_progress.assign(msg);
    if (keep_progress_texts) progress_texts.emplace_back(msg);
    if (on_message) on_message(msg);
}

void scripted_host::set_progress(const work_progress& p) {
    last_record = p;
    if (keep_progress_records) progress_records.push_back(p);
    if (on_progress) on_progress(p);
}

void scripted_host::progress_close() {
    ++progress_closes;
    progress_is_open = false;
}

void scripted_host::post(std::function<void()> fn) { posted.push_back(std::move(fn)); }

void scripted_host::ue_lock_buttom(int flag) { lock_calls.push_back(flag); }

void scripted_host::run_posted() {
    while (!posted.empty()) {
        // Taken off the queue before the call, because fn may post to the same deque. An event
        // that keeps posting itself would keep this loop going.
        auto fn = std::move(posted.front());
        posted.pop_front();
        fn();
    }
}

}  // namespace ds
