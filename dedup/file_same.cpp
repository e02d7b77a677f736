// Byte-by-byte comparison of two files in lockstep cycles of 2,048,000 bytes.
// Each cycle compares a small first chunk before reading the rest of the block,
// and a pass hands the later file's bytes on to the next pair.
#include "dedup/file_same.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/text.h"
#include "scan/platform.h"

namespace ds {

// Reaches the insides of file_same_cache for the comparison.
struct file_same_access {
    static auto& spill1(file_same_cache& c) { return c.spill1_; }
    static auto& spill2(file_same_cache& c) { return c.spill2_; }
    static bool& valid(file_same_cache& c) { return c.valid_; }
    static std::u16string& path(file_same_cache& c) { return c.path_; }
    static long& pair(file_same_cache& c) { return c.pair_; }
    static std::uint64_t& held(file_same_cache& c) { return c.held_; }
    static bool& eof(file_same_cache& c) { return c.eof_; }
    static std::uint64_t& bytes_read(file_same_cache& c) { return c.bytes_read_; }
    static std::uint64_t& files_opened(file_same_cache& c) { return c.files_opened_; }
};

namespace {

using block_list = std::vector<std::unique_ptr<std::byte[]>>;

constexpr std::uint64_t block_size = compare_block_size;
// Compared before the rest of a block is read: files that differ early cost one
// small read each.
constexpr std::uint64_t first_chunk = 4096;

struct counters {
    std::uint64_t* bytes_read = nullptr;
    std::uint64_t* files_opened = nullptr;
};

// One file of the pair: its handle slot in main_state, where its blocks live in
// memory and how much of it is there. Memory holds the bytes [mem_begin, mem_end)
// of the file; block 1 lives in the main_state buffer, blocks 2.. in the spill
// blocks while there are any, later ones in the main_state buffer again.
class side {
public:
    side(std::u16string_view path, std::int32_t& handle, std::vector<std::byte>& first,
         block_list* spill, counters count)
        : path_(path), handle_(handle), first_(first), spill_(spill), count_(count) {}
    side(const side&) = delete;
    side& operator=(const side&) = delete;

    std::uint64_t mem_begin = 0;
    std::uint64_t mem_end = 0;
    bool eof = false;  // the file ends at mem_end

    [[nodiscard]] bool is_open() const { return open_; }

    // Opens the file for reading from its start; false when it cannot be opened.
    [[nodiscard]] bool open() {
        handle_ = plat::open_read(std::u16string(path_).c_str());
        if (handle_ < 1) return false;
        open_ = true;
        pos_ = 0;
        if (count_.files_opened) ++*count_.files_opened;
        return true;
    }

    void close() {
        if (!open_) return;
        (void)plat::close_read(handle_);
        open_ = false;
        handle_ = 0;
    }

    // Brings block c (from 1) into memory up to `want` bytes into it, or up to the
    // file's end. Opens the file when memory does not reach that far.
    enum class fill { ok, open_failed, read_failed };
    [[nodiscard]] fill ensure(std::uint64_t c, std::uint64_t want) {
        const std::uint64_t target = (c - 1) * block_size + want;
        if (mem_end >= target || eof) return fill::ok;
        if (!open_ && !open()) return fill::open_failed;
        if (pos_ < mem_end && !skip_to_mem_end()) return fill::read_failed;
        while (mem_end < target && !eof) {
            const std::uint64_t blk = mem_end / block_size + 1;
            const std::uint64_t off = mem_end % block_size;
            std::byte* slot = slot_of(blk, off == 0);
            if (!slot) return fill::read_failed;
            const std::uint64_t n = std::min(target, blk * block_size) - mem_end;
            const std::int64_t r = plat::read_file(handle_, slot + off, n);
            if (r < 0) return fill::read_failed;
            const auto got = static_cast<std::uint64_t>(r);
            if (count_.bytes_read) *count_.bytes_read += got;
            mem_end += got;
            pos_ += got;
            if (got < n) eof = true;
        }
        return fill::ok;
    }

    // Bytes of block c in memory, at most `want`.
    [[nodiscard]] std::uint64_t available(std::uint64_t c, std::uint64_t want) const {
        const std::uint64_t start = (c - 1) * block_size;
        const std::uint64_t end = std::min(mem_end, start + want);
        return end > start ? end - start : 0;
    }

    // Start of block c in memory (valid after ensure for that block).
    [[nodiscard]] const std::byte* data(std::uint64_t c) const {
        return const_cast<side*>(this)->slot_of(c, false);
    }

private:
    // Memory block for block blk; starting a block that reuses the main buffer
    // after block 1 drops what memory held before it.
    std::byte* slot_of(std::uint64_t blk, bool starting) {
        if (blk == 1) return first_.data();
        const std::size_t spill_count = spill_ ? file_same_cache::spill_blocks : 0;
        if (blk - 2 < spill_count) {
            const std::size_t i = blk - 2;
            if (spill_->size() <= i) spill_->resize(i + 1);
            auto& b = (*spill_)[i];
            if (!b) b = std::make_unique_for_overwrite<std::byte[]>(block_size);
            return b.get();
        }
        if (starting) mem_begin = (blk - 1) * block_size;
        return first_.data();
    }

    // A freshly opened file whose first bytes are already in memory: read them
    // again into their places, so the handle stands where memory ends.
    bool skip_to_mem_end() {
        if (mem_begin != 0) {  // the bytes before mem_begin have no place: start over
            mem_begin = mem_end = 0;
            return true;
        }
        while (pos_ < mem_end) {
            const std::uint64_t blk = pos_ / block_size + 1;
            const std::uint64_t off = pos_ % block_size;
            const std::uint64_t n = std::min(mem_end, blk * block_size) - pos_;
            const std::int64_t r = plat::read_file(handle_, slot_of(blk, false) + off, n);
            if (r < 0) return false;
            const auto got = static_cast<std::uint64_t>(r);
            if (count_.bytes_read) *count_.bytes_read += got;
            pos_ += got;
            if (got < n) {  // shorter than it was: memory beyond this is gone
                mem_end = pos_;
                eof = true;
            }
        }
        return true;
    }

    std::u16string_view path_;
    std::int32_t& handle_;
    std::vector<std::byte>& first_;
    block_list* spill_;
    counters count_;
    bool open_ = false;
    std::uint64_t pos_ = 0;
};

// Closes the first file before the second, on every return.
struct close_both {
    side& a;
    side& b;
    ~close_both() {
        a.close();
        b.close();
    }
};

bool same_bytes(const side& a, const side& b, std::uint64_t c, std::uint64_t n) {
    return n == 0 || std::memcmp(a.data(c), b.data(c), n) == 0;
}

// The cycles. s1 may already hold bytes of the first file (then it is opened only
// when more of it is needed); s2 starts empty.
std::int16_t compare(main_state& w, host& h, std::u16string_view as_file2,
                     std::u16string_view as_progressing, side& s1, side& s2) {
    close_both closer{s1, s2};
    const bool s1_in_memory = s1.mem_end > 0 || s1.eof;
    if (!s1_in_memory) {
        if (!s1.open()) return -1;
    }
    if (!s2.open()) return -2;

    const std::u16string_view tail =
        as_file2.size() > 20 ? as_file2.substr(as_file2.size() - 20) : as_file2;
    std::u16string text;
    w.ii_read_times = 0;
    for (std::uint64_t c = 1;; ++c) {
        h.yield();
        w.ii_read_times = static_cast<std::int16_t>(w.ii_read_times + 1);
        text.assign(u"进度:");
        text.append(as_progressing);
        text.append(u" 比较: ");
        text.append(to_u16(w.ii_read_times));
        text.append(u"...");
        text.append(tail);
        h.of_setmessage(text);

        using fill = side::fill;
        if (s1.ensure(c, first_chunk) != fill::ok) return -1;
        if (s2.ensure(c, first_chunk) != fill::ok) return -2;
        const std::uint64_t a1 = s1.available(c, first_chunk);
        const std::uint64_t a2 = s2.available(c, first_chunk);
        if (a1 == 0 && a2 == 0) return 1;  // both ended
        if (a1 != a2 || !same_bytes(s1, s2, c, a1)) return 100;
        if (a1 < first_chunk) continue;  // both ended inside the chunk, equal so far

        if (s1.ensure(c, block_size) != fill::ok) return -1;
        if (s2.ensure(c, block_size) != fill::ok) return -2;
        const std::uint64_t l1 = s1.available(c, block_size);
        const std::uint64_t l2 = s2.available(c, block_size);
        if (l1 != l2 || !same_bytes(s1, s2, c, l1)) return 100;
    }
}

}  // namespace

std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                          std::u16string_view as_file2, std::uint64_t /*aul_sizebytes*/,
                          std::u16string_view as_progressing) {
    side s1(as_file1, w.il_fileopen1, w.ibb_buffer256_1, nullptr, {});
    side s2(as_file2, w.il_fileopen2, w.ibb_buffer256_2, nullptr, {});
    return compare(w, h, as_file2, as_progressing, s1, s2);
}

std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                          std::u16string_view as_file2, std::uint64_t /*aul_sizebytes*/,
                          std::u16string_view as_progressing, file_same_cache& cache,
                          long al_pair) {
    using a = file_same_access;
    const bool reuse = a::valid(cache) && a::pair(cache) == al_pair - 1 &&
                       a::path(cache) == as_file1;
    const std::uint64_t held = a::held(cache);
    const bool held_eof = a::eof(cache);
    a::valid(cache) = false;
    if (reuse) {
        // What was the later file's memory becomes the earlier file's.
        std::swap(w.ibb_buffer256_1, w.ibb_buffer256_2);
        std::swap(a::spill1(cache), a::spill2(cache));
    }
    const counters count{&a::bytes_read(cache), &a::files_opened(cache)};
    side s1(as_file1, w.il_fileopen1, w.ibb_buffer256_1, &a::spill1(cache), count);
    side s2(as_file2, w.il_fileopen2, w.ibb_buffer256_2, &a::spill2(cache), count);
    if (reuse) {
        s1.mem_end = held;
        s1.eof = held_eof;
    }
    const std::int16_t rtn = compare(w, h, as_file2, as_progressing, s1, s2);
    // Keep the later file only when its bytes are whole from its start and were
    // read without a fault.
    if ((rtn == 1 || rtn == 100) && s2.mem_begin == 0) {
        a::valid(cache) = true;
        a::path(cache).assign(as_file2);
        a::pair(cache) = al_pair;
        a::held(cache) = s2.mem_end;
        a::eof(cache) = s2.eof;
    }
    return rtn;
}

}  // namespace ds
