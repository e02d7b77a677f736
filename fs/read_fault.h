// What the POSIX and the Win32 file tables share of reading: the read fault a
// test can set (inject_read_fault), which file it strikes (the path as given,
// or the file's identity, so another spelling is struck too), how many bytes
// each handle delivered before it strikes, and the loop that fills a buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "fs/os_error.h"

namespace ds::plat {

// What one handle keeps of the fault.
struct handle_fault {
    bool faulty = false;  // reads fail beyond `after` bytes
    bool failed = false;  // the fault has struck: every later read fails
    std::uint64_t after = 0;
    std::uint64_t delivered = 0;  // a seek counts as delivering the bytes before it
};

// A file's identity as the platform tells it (device / volume serial, inode /
// file index); known false when it could not be told.
struct file_id {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

class read_fault_injector {
  public:
    // Strikes the file `path` (and, by its identity, the same file under another
    // name) after `after` bytes; an empty path clears the fault.
    void set(const std::u16string& path, file_id id, std::uint64_t after) {
        std::lock_guard lock(m_);
        path_ = path;
        id_ = id;
        after_ = after;
        set_.store(!path.empty(), std::memory_order_release);
    }
    // The fault of a new handle of the file `path` (empty when only its identity
    // is known). Looked at under the lock only while a fault is set.
    [[nodiscard]] handle_fault for_file(std::u16string_view path, file_id id) const {
        handle_fault f;
        if (!set_.load(std::memory_order_acquire)) return f;
        std::lock_guard lock(m_);
        const bool named = !path.empty() && path == path_;
        const bool same = id.known && id_.known && id.device == id_.device && id.inode == id_.inode;
        if (!path_.empty() && (named || same)) {
            f.faulty = true;
            f.after = after_;
        }
        return f;
    }

  private:
    mutable std::mutex m_;
    std::atomic<bool> set_{false};
    std::u16string path_;
    file_id id_;
    std::uint64_t after_ = 0;
};

// Fills the buffer with up to n bytes through read_some (one system read: the
// bytes read, 0 at the end, -1 on a failure, with the system's error left for
// last_os_error), going on after short reads, so that fewer than n bytes mean
// the end. The fault strikes when the bytes would go beyond it: `injected` is
// its error. The bytes read, or -1 with *os set.
template <class ReadSome>
std::int64_t read_through(handle_fault& f, void* buffer, std::size_t n, ReadSome read_some,
                          const std::error_code& injected, std::error_code* os) {
    if (f.failed) return fail_with(os, injected, std::int64_t{-1});
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        const std::int64_t r = read_some(out + got, n - got);
        if (r < 0) return fail_with(os, last_os_error(), std::int64_t{-1});
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (f.faulty && f.delivered + got > f.after) {
        f.failed = true;
        return fail_with(os, injected, std::int64_t{-1});
    }
    f.delivered += got;
    return static_cast<std::int64_t>(got);
}

// The same for a read at `offset` through read_some_at(buffer, k, at), which does
// not move a position: the fault strikes when the bytes would go beyond it
// counted from the file's start. A short read that ends at `end` (the size the
// caller knows) ends the loop there, without asking the system again whether the
// file goes on.
template <class ReadSomeAt>
std::int64_t read_at_through(handle_fault& f, void* buffer, std::size_t n, std::uint64_t offset,
                             std::uint64_t end, ReadSomeAt read_some_at,
                             const std::error_code& injected, std::error_code* os) {
    if (f.failed) return fail_with(os, injected, std::int64_t{-1});
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        const std::int64_t r = read_some_at(out + got, n - got, offset + got);
        if (r < 0) return fail_with(os, last_os_error(), std::int64_t{-1});
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        if (offset + got == end) break;
    }
    if (f.faulty && offset + got > f.after) {
        f.failed = true;
        return fail_with(os, injected, std::int64_t{-1});
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace ds::plat
