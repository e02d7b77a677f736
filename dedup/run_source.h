// Where the files of one run are: its rows in the list's order and each row's
// path, read where the list keeps it (no copy of the run's paths), from any of
// the team's threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "grid/grid.h"

namespace ds {

class run_source {
  public:
    virtual ~run_source() = default;
    [[nodiscard]] virtual std::size_t size() const = 0;
    [[nodiscard]] virtual long row(std::size_t k) const = 0;
    // The path of entry k into out (its room reused); safe from several threads.
    virtual void path(std::size_t k, std::u16string& out) const = 0;
};

// The rows first .. first + count - 1 of a list that no thread changes meanwhile.
class list_run final : public run_source {
  public:
    list_run(const grid& dw, int path_column, long first, std::size_t count)
        : dw_(&dw), column_(path_column), first_(first), count_(count) {}
    [[nodiscard]] std::size_t size() const override { return count_; }
    [[nodiscard]] long row(std::size_t k) const override { return first_ + static_cast<long>(k); }
    void path(std::size_t k, std::u16string& out) const override {
        const cell_text t = dw_->itemview_shared(row(k), column_);
        out.assign(t.head());
        out.append(t.tail());
    }

  private:
    const grid* dw_;
    int column_;
    long first_;
    std::size_t count_;
};

// One row of a run given by hand, in the list's order.
struct run_entry {
    long row = 0;
    std::u16string path;
};

class entry_run final : public run_source {
  public:
    explicit entry_run(const std::vector<run_entry>& entries) : e_(&entries) {}
    [[nodiscard]] std::size_t size() const override { return e_->size(); }
    [[nodiscard]] long row(std::size_t k) const override { return (*e_)[k].row; }
    void path(std::size_t k, std::u16string& out) const override { out.assign((*e_)[k].path); }

  private:
    const std::vector<run_entry>* e_;
};

}  // namespace ds
