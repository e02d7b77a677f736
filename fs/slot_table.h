// The table of open files behind the file layer's handles (small positive
// numbers, the lowest free one reused). Slots never move: they live in pages
// that a fixed directory points to, so the slot of a handle is found without a
// lock, and reads of different files run at once. The lock is held only to add
// or free a slot. Between open and close only the thread that uses a handle
// touches its slot (a handle passed to another thread goes with the work that
// synchronises them).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

    slot_table() = default;
    slot_table(const slot_table&) = delete;
    slot_table& operator=(const slot_table&) = delete;
    ~slot_table() {
        for (auto& p : pages_) delete[] p.load(std::memory_order_relaxed);
    }

    // Puts s in the lowest free slot; its handle, or 0 when the table is full.
    std::uint32_t add(Slot s) {
        std::lock_guard lock(m_);
        std::size_t i = first_free_;
        while (i < size_ && at(i).used()) ++i;
        if (i == size_) {
            if (size_ == max_pages * page_slots) return 0;
            if (size_ % page_slots == 0)
                pages_[size_ / page_slots].store(new Slot[page_slots], std::memory_order_release);
            ++size_;
        }
        at(i) = std::move(s);
        first_free_ = i + 1;
        return static_cast<std::uint32_t>(i + 1);
    }

    // The slot of a handle in use, or nullptr.
    [[nodiscard]] Slot* find(std::uint64_t handle) const {
        if (handle == 0 || handle > max_pages * page_slots) return nullptr;
        Slot* page = pages_[(handle - 1) / page_slots].load(std::memory_order_acquire);
        if (!page) return nullptr;
        Slot* s = page + (handle - 1) % page_slots;
        return s->used() ? s : nullptr;
    }

    // Frees the slot of a handle in use, giving what it held; false for another handle.
    bool free(std::uint64_t handle, Slot& was) {
        std::lock_guard lock(m_);
        Slot* s = find(handle);
        if (!s) return false;
        was = std::move(*s);
        *s = Slot{};
        first_free_ = std::min<std::size_t>(first_free_, handle - 1);
        return true;
    }

  private:
    Slot& at(std::size_t i) {
        return pages_[i / page_slots].load(std::memory_order_relaxed)[i % page_slots];
    }

    std::mutex m_;
    std::size_t size_ = 0;        // slots made so far
    std::size_t first_free_ = 0;  // no free slot below this index
    std::atomic<Slot*> pages_[max_pages] = {};
};

}  // namespace ds::plat
