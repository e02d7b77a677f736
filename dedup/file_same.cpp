// Byte-by-byte comparison of two files in lockstep cycles of 2,048,000 bytes.
// Within a cycle both files are read and compared piece by piece (a small first
// chunk, then pieces that stay in the CPU cache), and a pass hands the later
// file's bytes on to the next pair.
#include "dedup/file_same.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"

namespace ds {

// Reaches the insides of file_same_cache for the comparison.
struct file_same_access {
    static bool& valid(file_same_cache& c) { return c.valid_; }
    static std::u16string& path(file_same_cache& c) { return c.path_; }
    static long& pair(file_same_cache& c) { return c.pair_; }
    static std::uint64_t& held(file_same_cache& c) { return c.held_; }
    static bool& eof(file_same_cache& c) { return c.eof_; }
    static plat::file_info& kept(file_same_cache& c) { return c.kept_; }
    static std::uint64_t& bytes_read(file_same_cache& c) { return c.bytes_read_; }
    static std::uint64_t& files_opened(file_same_cache& c) { return c.files_opened_; }
    static std::vector<std::byte>& scratch(file_same_cache& c) { return c.scratch_; }
};

namespace {

constexpr std::uint64_t no_end = ~std::uint64_t{0};

// The sizes of one comparison (dedup/file_same.h), read once.
struct sizes {
    std::uint64_t block, first_chunk, piece;
};
sizes current_sizes(std::uint64_t buffer) {
    const std::uint64_t block = std::max<std::uint64_t>(1, tuning::compare_block.get());
    const std::uint64_t most = std::min(block, buffer);
    return {block, std::clamp<std::uint64_t>(tuning::compare_first_chunk.get(), 1, most),
            std::clamp<std::uint64_t>(tuning::compare_piece.get(), 1, most)};
}

// Reads into a buffer that is not on a 64-byte boundary copy at a third of the
// speed on some processors, so every read starts on one.
std::byte* aligned(std::byte* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return p + ((64 - a % 64) % 64);
}

// One file with the same identity and times: nothing was written to it between.
bool identical(const plat::file_info& a, const plat::file_info& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

struct counters {
    std::uint64_t* bytes_read = nullptr;
    std::uint64_t* files_opened = nullptr;
};

// One file of the pair and its handle slot in main_state. Its buffer holds either
// the file's first bytes at their own offsets, [0, mem_end) within block 1 (a side
// that keeps them, or that got them from the previous pair), or, for any other
// read, the piece just read at its start.
class side {
  public:
    side(std::u16string_view path, std::int32_t& handle, byte_buffer& buffer, bool keep,
         std::byte* scratch, counters count, std::uint64_t piece)
        : path_(path),
          handle_(handle),
          keep_(keep),
          scratch_(scratch),
          count_(count),
          piece_(piece) {
        base_ = aligned(buffer.data());
        cap_ = buffer.size() - static_cast<std::uint64_t>(base_ - buffer.data());
    }
    side(const side&) = delete;
    side& operator=(const side&) = delete;

    // Bytes of the file held at their offsets, and where the file ends (no_end:
    // not seen yet).
    std::uint64_t mem_end = 0;
    std::uint64_t end_at = no_end;
    // The file's identity from the descriptor just opened (when wanted), so no
    // second look by path. Taken before the first byte: a write while the bytes
    // are read changes the times after it.
    bool want_identity = true;
    std::optional<plat::file_info> opened;

    // Bytes of the file the buffer can hold at their own offsets.
    [[nodiscard]] std::uint64_t capacity() const { return cap_; }

    // Opens the file for reading from its start; false when it cannot be opened.
    [[nodiscard]] bool open() {
        handle_ = plat::open_read(path_);
        if (handle_ < 1) return false;
        open_ = true;
        if (want_identity) opened = plat::stat_handle(handle_);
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

    // changed: the first bytes held from the previous pair are no longer the file's.
    enum class fill { ok, open_failed, read_failed, changed };
    struct piece {
        fill state = fill::ok;
        const std::byte* data = nullptr;
        std::uint64_t len = 0;  // below `want` only at the file's end
    };

    // The bytes [off, off + want) of the file (fewer at its end). Reads are
    // sequential; the file is opened when memory does not reach that far.
    [[nodiscard]] piece get(std::uint64_t off, std::uint64_t want) {
        if (off + want <= mem_end) return {fill::ok, base_ + off, want};
        if (end_at != no_end && (end_at <= mem_end || off >= end_at)) {
            const std::uint64_t len = off < end_at ? std::min(want, end_at - off) : 0;
            return {fill::ok, base_ + std::min(off, mem_end), len};
        }
        if (!open_) {
            if (!open()) return {fill::open_failed};
            if (const fill f = check_held(); f != fill::ok) return {f};
        }
        if (keep_ && off + want <= cap_) {
            // Into place: what is read now serves the next pair too.
            if (!read_into(base_ + pos_, off + want - pos_)) return {fill::read_failed};
            mem_end = pos_;
            return {fill::ok, base_ + off, pos_ > off ? std::min(want, pos_ - off) : 0};
        }
        keep_ = false;
        mem_end = 0;  // the buffer now holds single pieces
        while (pos_ < off && end_at == no_end) {
            if (!read_into(base_, std::min(piece_, off - pos_))) return {fill::read_failed};
        }
        if (end_at != no_end) return {fill::ok, base_, 0};
        if (!read_into(base_, want)) return {fill::read_failed};
        return {fill::ok, base_, pos_ - off};
    }

  private:
    bool read_into(std::byte* dst, std::uint64_t n) {
        const std::int64_t r = plat::read_file(handle_, dst, n);
        if (r < 0) return false;
        const auto got = static_cast<std::uint64_t>(r);
        if (count_.bytes_read) *count_.bytes_read += got;
        pos_ += got;
        if (got < n) end_at = pos_;
        return true;
    }

    // A file opened again while its first bytes are held from the previous pair:
    // they were compared already, so they must still be the file's.
    fill check_held() {
        while (pos_ < mem_end) {
            const std::uint64_t at = pos_;
            const std::uint64_t n = std::min(piece_, mem_end - at);
            if (!read_into(scratch_, n)) return fill::read_failed;
            if (pos_ - at < n || std::memcmp(scratch_, base_ + at, n) != 0) return fill::changed;
        }
        return fill::ok;
    }

    std::u16string_view path_;
    std::int32_t& handle_;
    std::byte* base_;    // the buffer from its first 64-byte boundary
    std::uint64_t cap_;  // bytes from base_ to the buffer's end
    bool keep_;
    std::byte* scratch_;  // piece_ bytes, for sides that hold bytes before opening
    counters count_;
    std::uint64_t piece_;  // bytes read at a time past the first chunk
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

// What the caller of the pass asks of a pair before it is compared.
struct pair_check {
    const pair_filter* filter = nullptr;
    std::optional<plat::file_info> first_known;  // from memory, or told by the caller
    pair_files learnt;
};

// The cycles. s1 may already hold bytes of the first file (then it is opened only
// when more of it is needed); s2 starts empty. 0 when check's filter passes over
// a file of the pair.
std::int16_t compare(main_state& w, host& h, std::u16string_view as_file2,
                     std::u16string_view as_progressing, side& s1, side& s2, pair_check& check,
                     const sizes& z, const compare_meter* meter) {
    close_both closer{s1, s2};
    const bool s1_in_memory = s1.mem_end > 0 || s1.end_at != no_end;
    if (!s1_in_memory && !s1.open()) return -1;
    check.learnt.first = check.first_known ? check.first_known : s1.opened;
    if (!s2.open()) return -2;
    check.learnt.second = s2.opened;
    if (check.filter && *check.filter) {
        check.learnt.verdict = (*check.filter)(check.learnt);
        if (check.learnt.verdict != pass_over::none) return 0;
    }

    std::u16string text;
    const std::uint64_t keep_end = std::min(s1.capacity(), s2.capacity());
    w.ii_read_times = 0;
    for (std::uint64_t start = 0;; start += z.block) {
        h.yield();
        ++w.ii_read_times;
        compare_progress_text(text, as_progressing, w.ii_read_times, as_file2);
        h.of_setmessage(text);
        if (meter && meter->rec) {
            meter->rec->bytes_done = meter->base + std::min(start, meter->size);
            h.set_progress(*meter->rec);
        }

        // The blocks of this cycle, piece by piece: they are equal when every
        // piece is, and differ at the first piece of another length or content.
        for (std::uint64_t in_block = 0; in_block < z.block;) {
            std::uint64_t want =
                in_block == 0 ? z.first_chunk : std::min(z.piece, z.block - in_block);
            // In block 1 no piece crosses the end of what a buffer can keep in place.
            if (start == 0 && in_block < keep_end && in_block + want > keep_end)
                want = keep_end - in_block;
            const side::piece p1 = s1.get(start + in_block, want);
            if (p1.state == side::fill::changed) return 100;
            if (p1.state != side::fill::ok) return -1;
            const side::piece p2 = s2.get(start + in_block, want);
            if (p2.state != side::fill::ok) return -2;
            if (p1.len != p2.len) return 100;
            if (p1.len > 0 && std::memcmp(p1.data, p2.data, p1.len) != 0) return 100;
            if (p1.len < want) {
                if (in_block == 0 && p1.len == 0) return 1;  // both ended before this cycle
                break;  // both ended in this block, equal so far
            }
            in_block += want;
        }
    }
}

}  // namespace

void compare_progress_text(std::u16string& text, std::u16string_view label, std::int64_t cycle,
                           std::u16string_view path) {
    text.assign(u"进度:");
    text.append(label);
    text.append(u" 比较: ");
    text.append(to_u16(cycle));
    text.append(u"...");
    text.append(last_characters(path, 20));
}

std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                          std::u16string_view as_file2, std::uint64_t /*aul_sizebytes*/,
                          std::u16string_view as_progressing) {
    const sizes z = current_sizes(std::min(w.ibb_buffer256_1.size(), w.ibb_buffer256_2.size()));
    side s1(as_file1, w.il_fileopen1, w.ibb_buffer256_1, false, nullptr, {}, z.piece);
    side s2(as_file2, w.il_fileopen2, w.ibb_buffer256_2, false, nullptr, {}, z.piece);
    pair_check check;
    return compare(w, h, as_file2, as_progressing, s1, s2, check, z, nullptr);
}

std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                          std::u16string_view as_file2, std::uint64_t aul_sizebytes,
                          std::u16string_view as_progressing, file_same_cache& cache, long al_pair,
                          const pair_filter& filter, pair_files* files,
                          const compare_meter* meter) {
    using a = file_same_access;
    bool reuse = a::valid(cache) && a::pair(cache) == al_pair - 1 && a::path(cache) == as_file1;
    if (reuse) {
        // Kept bytes serve only while the file is the one they were read from: a
        // file rewritten between the pairs is read again.
        const auto now = plat::stat_file(as_file1);
        reuse = now && identical(*now, a::kept(cache));
    }
    a::valid(cache) = false;
    // What was the later file's buffer becomes the earlier file's.
    if (reuse) std::swap(w.ibb_buffer256_1, w.ibb_buffer256_2);
    const counters count{&a::bytes_read(cache), &a::files_opened(cache)};
    const sizes z = current_sizes(std::min(w.ibb_buffer256_1.size(), w.ibb_buffer256_2.size()));
    auto& scratch = a::scratch(cache);
    if (reuse && scratch.size() < z.piece + 64) scratch.resize(z.piece + 64);
    side s1(as_file1, w.il_fileopen1, w.ibb_buffer256_1, reuse, aligned(scratch.data()), count,
            z.piece);
    // The listed size only decides whether keeping the bytes is worth it.
    side s2(as_file2, w.il_fileopen2, w.ibb_buffer256_2,
            aul_sizebytes <= tuning::compare_keep_up_to.get(), nullptr, count, z.piece);
    pair_check check;
    check.filter = &filter;
    if (files && files->first) check.first_known = files->first;
    if (reuse) {
        s1.mem_end = a::held(cache);
        if (a::eof(cache)) s1.end_at = a::held(cache);
        check.first_known = a::kept(cache);
    }
    s1.want_identity = !check.first_known;
    std::int16_t rtn = compare(w, h, as_file2, as_progressing, s1, s2, check, z, meter);
    // Files that read as other than their listed size (those of /sys and /proc
    // list a page and hold a few bytes, or one changed since the scan) are not
    // the files the list shows: equal bytes do not make them copies.
    if (rtn == 1 && s2.end_at != aul_sizebytes) rtn = 100;
    if (files) *files = check.learnt;
    if (rtn == 0) {
        // The later file was passed over: the earlier one, untouched, stays kept
        // for the next pair.
        if (reuse && check.learnt.verdict == pass_over::second) {
            std::swap(w.ibb_buffer256_1, w.ibb_buffer256_2);
            a::valid(cache) = true;
            a::pair(cache) = al_pair;
        }
        return 0;
    }
    // Keep the later file's first bytes when they were read without a fault, its
    // identity is known and any later bytes the next pair may need are within
    // block 1 (a file that fills the buffer to its end is not kept).
    const bool whole = s2.end_at != no_end && s2.end_at <= s2.mem_end;
    if ((rtn == 1 || rtn == 100) && s2.opened &&
        (whole || (s2.mem_end > 0 && s2.mem_end < z.block))) {
        a::valid(cache) = true;
        a::path(cache).assign(as_file2);
        a::pair(cache) = al_pair;
        a::held(cache) = s2.mem_end;
        a::eof(cache) = whole;
        a::kept(cache) = *s2.opened;
    }
    return rtn;
}

}  // namespace ds
