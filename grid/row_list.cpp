/*
 * Keeps a long sequence of ids cut into blocks, beside a list of the position at which each block
 * begins. Adding and erasing update blocks, starts and total together, since lookups subtract a
 * start from a position. Erasing also resets the remembered block when an emptied one is removed.
 */
#include "grid/row_list.h"

#include <algorithm>

namespace ds::store {

// At least 1, because with 0 the loop in assign would never advance.
row_list::row_list() : block_size_(std::max<std::size_t>(1, tuning::row_block.get())) {}

void row_list::assign(const std::vector<std::uint32_t>& ids) {
    clear();
    for (std::size_t i = 0; i < ids.size();) {
        const std::size_t k = std::min(block_size_, ids.size() - i);
        blocks_.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                             ids.begin() + static_cast<std::ptrdiff_t>(i + k));
        starts_.push_back(i);
        i += k;
    }
    n_ = ids.size();
}

void row_list::push_back(std::uint32_t v) {
    if (blocks_.empty() || blocks_.back().size() >= block_size_) {
        blocks_.emplace_back();
        // The cap keeps a very large block setting from claiming all its room for the first id.
        blocks_.back().reserve(std::min<std::size_t>(block_size_, 4096));
        starts_.push_back(n_);
    }
    blocks_.back().push_back(v);
    ++n_;
}

void row_list::erase(std::size_t i) {
    const std::size_t b = find_block(i);
    auto& blk = blocks_[b];
    blk.erase(blk.begin() + static_cast<std::ptrdiff_t>(i - starts_[b]));
    // Later blocks begin one position earlier: erasing position 10 turns a start of 2048 into
    // 2047.
    for (std::size_t k = b + 1; k < starts_.size(); ++k) --starts_[k];
    --n_;
    if (blk.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
        hint_ = 0;
    }
}

void row_list::copy_out(std::size_t i, std::size_t n, std::uint32_t* out) const {
    while (n > 0) {
        const std::size_t b = search_block(i);
        const std::size_t off = i - starts_[b];
        const std::size_t k = std::min(n, blocks_[b].size() - off);
        std::copy_n(blocks_[b].data() + off, k, out);
        out += k;
        i += k;
        n -= k;
    }
}

void row_list::clear() {
    blocks_.clear();
    starts_.clear();
    n_ = 0;
    hint_ = 0;
}

bool row_list::consistent() const {
    std::size_t s = 0;
    if (starts_.size() != blocks_.size()) return false;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (starts_[b] != s || blocks_[b].empty()) return false;
        s += blocks_[b].size();
    }
    return s == n_;
}

std::size_t row_list::search_block(std::size_t i) const {
    // The last start not above i: with starts 0, 2048 and 4096, position 2048 gives block 1. The
    // list must not be empty, or the subtraction would wrap.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

}  // namespace ds::store
