// A block of bytes allocated once, 64-byte aligned and not cleared: the
// comparison's read buffers, the complete check's arena and the export's rows
// as they are formatted all live in one.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace ds {

// Aligned, since reads into unaligned memory copy slower on some processors;
// not cleared, so its pages take memory only once something is written to them.
class byte_buffer {
  public:
    byte_buffer() = default;
    explicit byte_buffer(std::size_t n) : p_(allocate(n)), n_(n) {}
    ~byte_buffer() { release(); }
    byte_buffer(byte_buffer&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    byte_buffer& operator=(byte_buffer&& o) noexcept {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;

    [[nodiscard]] std::byte* data() { return p_; }
    [[nodiscard]] const std::byte* data() const { return p_; }
    [[nodiscard]] std::size_t size() const { return n_; }

    // Makes it n bytes large (never smaller than it is), keeping its first
    // `keep` bytes; the rest is not cleared.
    void grow(std::size_t n, std::size_t keep) {
        if (n <= n_) return;
        std::byte* p = allocate(n);
        if (keep > 0) std::memcpy(p, p_, keep < n_ ? keep : n_);
        release();
        p_ = p;
        n_ = n;
    }

  private:
    static std::byte* allocate(std::size_t n) {
        return n == 0 ? nullptr : static_cast<std::byte*>(::operator new (n, std::align_val_t{64}));
    }
    void release() {
        if (p_) ::operator delete (p_, std::align_val_t{64});
        p_ = nullptr;
        n_ = 0;
    }
    std::byte* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace ds
