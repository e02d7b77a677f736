// Byte-by-byte comparison of two files in 2,048,000-byte cycles, with a memory of
// the later file of each pair for the next pair of the same pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "base/tunable.h"
#include "fs/platform.h"

namespace ds {

namespace tuning {
// Bytes of each file per cycle: one yield and one progress text each.
inline constinit tunable<std::uint64_t> compare_block{compare_block_size};
// Bytes of a block compared before the rest is read, so that files that differ
// early cost one small read each;
inline constinit tunable<std::uint64_t> compare_first_chunk{4096};
// the rest of the block goes in pieces of this size, two of which stay in the
// CPU's cache while they are copied and compared. Both at most the buffers' size.
inline constinit tunable<std::uint64_t> compare_piece{128 * 1024};
// A pass keeps the later file of a pair for the next pair when its listed size
// is at most this; 0 keeps none.
inline constinit tunable<std::uint64_t> compare_keep_up_to{compare_block_size};
}  // namespace tuning

// What one grouping pass keeps of the later file of its last comparison, so that
// the next pair, which starts with that file, takes it from memory. The bytes stay
// in main_state's second buffer (which becomes the first for the next pair); only
// files of at most one block (tuning::compare_keep_up_to) are kept, and only while the file's
// identity and times stay those it had while the bytes were read. One object per pass, used with
// one main_state.
class file_same_cache {
  public:
    file_same_cache() = default;
    file_same_cache(const file_same_cache&) = delete;
    file_same_cache& operator=(const file_same_cache&) = delete;

    // Bytes the comparisons of this pass read from files (for the benchmark).
    [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }
    // Files the comparisons of this pass opened.
    [[nodiscard]] std::uint64_t files_opened() const { return files_opened_; }

  private:
    friend struct file_same_access;
    // Key and extent of what the later file of the last call left in memory.
    bool valid_ = false;
    std::u16string path_;
    long pair_ = 0;
    std::uint64_t held_ = 0;  // bytes from offset 0
    bool eof_ = false;        // the file ends after held_ bytes
    plat::file_info kept_;    // the file while its bytes were read
    std::uint64_t bytes_read_ = 0;
    std::uint64_t files_opened_ = 0;
    std::vector<std::byte> scratch_;  // for checking held bytes against the file
};

// The note of a row whose file cannot be read for the comparison.
inline constexpr std::u16string_view note_read_error = u"读取错误!";

// The progress text of one cycle of a comparison into `text`: "进度:" label
// " 比较: " cycle "..." and the last 20 characters of path (a character of two
// code units is never cut in half).
void compare_progress_text(std::u16string& text, std::u16string_view label, std::int64_t cycle,
                           std::u16string_view path);

// The structured progress of the pass a comparison belongs to: at each cycle,
// rec->bytes_done becomes base plus the bytes of the later file compared before
// the cycle (at most size), and the host gets the record.
struct compare_meter {
    work_progress* rec = nullptr;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// Compares two files block by block, in lockstep, one yield and one progress text
// per cycle ("进度:" label " 比较: " cycle "..." and the last 20 characters of
// as_file2). Returns 1 when both end in the same cycle after equal blocks, 100 at
// the first pair of blocks that differ, -1 when the first file cannot be opened
// or a read of it fails, -2 the same for the second. A read error never gives 1
// (one that comes after bytes already differed leaves the result at 100).
// Both files are closed on return, the first before the second. aul_sizebytes is
// the listed size; it is not trusted, the files are read until they end.
[[nodiscard]] std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                                        std::u16string_view as_file2, std::uint64_t aul_sizebytes,
                                        std::u16string_view as_progressing);

// Which file of a pair its caller passes over, before any byte is compared.
enum class pass_over { none, first, second, both };

// What a comparison learnt of its pair: the files' identities from the handles it
// opened (for a first file taken from memory, as it was kept), nullopt for a file
// it did not open; and the caller's verdict.
struct pair_files {
    std::optional<plat::file_info> first, second;
    pass_over verdict = pass_over::none;
};
using pair_filter = std::function<pass_over(const pair_files&)>;

// The same comparison with the same results and texts, for pair number al_pair of
// a pass (one more than the pair before). When the previous call on cache was pair
// al_pair - 1 and its later file is as_file1, still with the identity and times it
// had while it was read, the bytes read of it are used instead of reading them
// again; the bytes of as_file2 are kept for the next pair when the listed size is
// at most one block. Anything else drops what was kept. Held bytes that turn out to be no longer
// the file's make the pair different, never the same. When both files are open, filter (if any)
// sees their identities: a verdict other than none returns 0 at once, with nothing compared, no
// yield and no progress text; for second, what was kept of as_file1 stays kept for pair al_pair
// + 1. *files (if given): on entry an identity of as_file1 the caller knows already (then it is not
// looked up again), on return what was learnt, also for -2. Unlike the plain form, two files that
// end together after equal bytes but not at aul_sizebytes (their listed size) give 100: a file
// that reads as another size than listed joins no group.
[[nodiscard]] std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                                        std::u16string_view as_file2, std::uint64_t aul_sizebytes,
                                        std::u16string_view as_progressing, file_same_cache& cache,
                                        long al_pair, const pair_filter& filter = {},
                                        pair_files* files = nullptr,
                                        const compare_meter* meter = nullptr);

}  // namespace ds
