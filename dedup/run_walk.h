// The first stage of the complete check, on the window's thread: the sorted
// list walked row by row into runs of one size (and extension), with a yield, the
// structured progress and the repaint of every 100th row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// The structured progress, when the pass keeps one.
struct meter {
    host& h;
    work_progress* rec;
    work_progress quiet;
    work_progress& p() { return rec ? *rec : quiet; }
    // The record, its item at `row` when it follows the rows (else as it is).
    void show(long row) {
        if (row > 0) p().item = std::max<std::uint64_t>(p().item, static_cast<std::uint64_t>(row));
        if (rec) h.set_progress(*rec);
    }
};

// Rows first .. first + count - 1 of the sorted list, of the listed size.
struct run_span {
    long first = 0;
    std::size_t count = 0;
    std::uint64_t size = 0;
    // Whether its files are compared: two rows or more, not empty.
    [[nodiscard]] bool checked() const { return count >= 2 && size > 0; }
    [[nodiscard]] long last() const { return first + static_cast<long>(count) - 1; }
};

class run_walk {
  public:
    // follow_rows: the progress item follows the rows walked (else the caller
    // moves it, as the runs are settled).
    run_walk(main_state& w, host& h, meter& m, long rows, bool follow_rows = true)
        : w_(w), h_(h), m_(m), rows_(rows), follow_(follow_rows) {}

    // The next run; false after the last run and on Stop.
    bool next(run_span& run);
    [[nodiscard]] bool stopped() const { return stopped_; }

  private:
    main_state& w_;
    host& h_;
    meter& m_;
    long rows_;
    bool follow_;
    long i_ = 1;
    bool stopped_ = false;
    std::u16string ext_;
};

}  // namespace ds
