// The table of open files behind the file layer's handles (small positive
// numbers, a low free one reused). Slots never move: they live in pages that a
// fixed directory points to, so the slot of a handle is found without a lock,
// and reads of different files run at once. Slots are taken and given back
// without a lock too: a bit per slot in words that threads claim with one atomic
// step, searched from the lowest word that may have a free bit, so threads that
// open and close files at once never wait for one another here. Between open and
// close only the thread that uses a handle touches its slot (a handle passed to
// another thread goes with the work that synchronises them).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace ds::plat {

// Slot: default-constructible, movable, with bool used() const (false when
// free). The file handles of open_read and the directory searches of
// FindFirstFileW live in such tables.
template <class Slot>
class slot_table {
  public:
    static constexpr std::size_t page_slots = 1024;
    static constexpr std::size_t max_pages = std::size_t{1} << 16;
    static constexpr std::size_t word_bits = 64;

    slot_table() = default;
    slot_table(const slot_table&) = delete;
    slot_table& operator=(const slot_table&) = delete;
    ~slot_table() {
        for (auto& p : pages_) delete p.load(std::memory_order_relaxed);
    }

    // Puts s in a free slot, the lowest one where no other thread takes slots at
    // the same moment; its handle, or 0 when the table is full.
    std::uint32_t add(Slot s) {
        for (std::size_t w = low_.load(std::memory_order_relaxed); w < max_words; ++w) {
            page* p = page_of_word(w);
            if (!p) return 0;
            std::atomic<std::uint64_t>& bits = p->taken[w % words_per_page];
            std::uint64_t now = bits.load(std::memory_order_relaxed);
            while (now != ~std::uint64_t{0}) {
                const int bit = std::countr_one(now);
                const std::uint64_t mine = std::uint64_t{1} << bit;
                if (bits.compare_exchange_weak(now, now | mine, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
                    const std::size_t i = w * word_bits + static_cast<std::size_t>(bit);
                    p->slots[i % page_slots] = std::move(s);
                    raise_low(w, now | mine);
                    return static_cast<std::uint32_t>(i + 1);
                }
            }
        }
        return 0;
    }

    // The slot of a handle in use, or nullptr.
    [[nodiscard]] Slot* find(std::uint64_t handle) const {
        if (handle == 0 || handle > max_pages * page_slots) return nullptr;
        page* p = pages_[(handle - 1) / page_slots].load(std::memory_order_acquire);
        if (!p) return nullptr;
        Slot* s = &p->slots[(handle - 1) % page_slots];
        return s->used() ? s : nullptr;
    }

    // Frees the slot of a handle in use, giving what it held; false for another handle.
    bool free(std::uint64_t handle, Slot& was) {
        Slot* s = find(handle);
        if (!s) return false;
        was = std::move(*s);
        *s = Slot{};
        const std::size_t i = handle - 1;
        page* p = pages_[i / page_slots].load(std::memory_order_relaxed);
        p->taken[(i % page_slots) / word_bits].fetch_and(~(std::uint64_t{1} << (i % word_bits)),
                                                         std::memory_order_release);
        // The search for a free slot starts at this word again.
        std::size_t low = low_.load(std::memory_order_relaxed);
        const std::size_t w = i / word_bits;
        while (w < low && !low_.compare_exchange_weak(low, w, std::memory_order_relaxed)) {
        }
        return true;
    }

  private:
    static constexpr std::size_t words_per_page = page_slots / word_bits;
    static constexpr std::size_t max_words = max_pages * words_per_page;
    struct page {
        Slot slots[page_slots];
        std::atomic<std::uint64_t> taken[words_per_page] = {};
    };

    // The page of word w, made when it is first needed; nullptr when none can be.
    page* page_of_word(std::size_t w) {
        std::atomic<page*>& at = pages_[w / words_per_page];
        page* p = at.load(std::memory_order_acquire);
        if (p) return p;
        auto fresh = std::make_unique<page>();
        if (at.compare_exchange_strong(p, fresh.get(), std::memory_order_acq_rel))
            return fresh.release();
        return p;  // another thread made it first
    }

    // A word that is full now lets the next search start after it.
    void raise_low(std::size_t w, std::uint64_t bits) {
        if (bits != ~std::uint64_t{0}) return;
        std::size_t low = w;
        (void)low_.compare_exchange_strong(low, w + 1, std::memory_order_relaxed);
    }

    std::atomic<std::size_t> low_{0};  // no free slot in the words below
    std::atomic<page*> pages_[max_pages] = {};
};

}  // namespace ds::plat
