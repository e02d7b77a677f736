// The rows on show, in their order: physical row ids in blocks, so that deleting
// a row of a long list moves a block's worth of ids instead of the whole tail.
// Sequential access stays O(1) through a hint of the block read last. Internal
// to the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/tunable.h"

namespace ds {
namespace tuning {
// Ids per block. One block for every list is the plain vector this replaces.
inline constinit tunable<std::size_t> row_block{2048};
}  // namespace tuning

namespace store {

class row_list {
  public:
    // Blocks of tuning::row_block ids, read when the list is made.
    row_list();

    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] std::uint32_t at(std::size_t i) const {
        const std::size_t b = find_block(i);
        return blocks_[b][i - starts_[b]];
    }
    // The list made of ids, a block at a time.
    void assign(const std::vector<std::uint32_t>& ids);
    void push_back(std::uint32_t v);
    void erase(std::size_t i);
    // Copies n ids from position i on. Leaves the hint alone, so that several
    // threads may read at once.
    void copy_out(std::size_t i, std::size_t n, std::uint32_t* out) const;
    void clear();
    template <class F>
    void for_each(F&& f) const {
        for (const auto& blk : blocks_)
            for (std::uint32_t v : blk) f(v);
    }
    [[nodiscard]] bool consistent() const;

  private:
    // The block that holds position i: the one read last or the next, else searched.
    [[nodiscard]] std::size_t find_block(std::size_t i) const {
        const std::size_t nb = blocks_.size();
        if (hint_ < nb && i >= starts_[hint_] && i - starts_[hint_] < blocks_[hint_].size())
            return hint_;
        if (hint_ + 1 < nb && i >= starts_[hint_ + 1] &&
            i - starts_[hint_ + 1] < blocks_[hint_ + 1].size())
            return ++hint_;
        hint_ = search_block(i);
        return hint_;
    }
    // The same without touching the hint.
    [[nodiscard]] std::size_t search_block(std::size_t i) const;

    std::size_t block_size_;
    std::vector<std::vector<std::uint32_t>> blocks_;
    std::vector<std::size_t> starts_;
    std::size_t n_ = 0;
    mutable std::size_t hint_ = 0;
};

}  // namespace store
}  // namespace ds
