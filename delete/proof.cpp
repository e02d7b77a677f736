// The pieces of the proof: a file of the pair opened and guarded, the
// comparison in full, the rule that keeps writers out, and a copy written back
// from its handle.
#include "delete/proof.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"

namespace ds {

proof_file::~proof_file() {
    // A handle below 1 stands for no open file. The guard is dropped while the handle is still
    // open, as dropping it needs the handle.
    if (h_ < 1) return;
    if (guard_ == plat::guard_state::guarded) plat::drop_guard(h_);
    (void)plat::close_read(h_);
}

// Reads both files on from where their handles stand, so both must be at their start for a
// comparison in full. The hash takes the bytes of b and covers the whole file only when the answer
// is equal. Both blocks are w's own buffers, so one comparison at a time may use them.
compared compare_contents(main_state& w, host& h, const proof_file& a, const proof_file& b,
                          content_hash& hash) {
    std::byte* const block_a = w.ibb_buffer256_1.data();
    std::byte* const block_b = w.ibb_buffer256_2.data();
    for (bool first = true;; first = false) {
        if (!first) {
            h.yield();  // a large file keeps the window alive
            if (h.ib_stop()) return compared::stopped;
        }
        const std::int64_t ra = plat::read_file(a.get(), block_a, compare_block_size);
        const std::int64_t rb = plat::read_file(b.get(), block_b, compare_block_size);
        // A failed read counts as a difference, so an unreadable file is never taken as proven
        // equal.
        if (ra < 0 || rb < 0 || ra != rb) return compared::differs;
        const auto n = static_cast<std::size_t>(ra);
        if (n > 0 && std::memcmp(block_a, block_b, n) != 0) return compared::differs;
        // A file of exactly one block needs a second round, where both reads give 0 bytes and the
        // answer is equal. Two empty files get there in the first round.
        hash.add(block_b, n);
        // A read fills the block unless the file ends: a short block is the last.
        if (n < compare_block_size) return compared::equal;
    }
}

// The change time is compared too, because a program can set the modification time back after
// writing, while that very act moves the change time on POSIX.
bool unchanged(const plat::file_info& before, const plat::file_info& after) {
    return after.size == before.size && after.mtime_ns == before.mtime_ns &&
           after.ctime_ns == before.ctime_ns;
}

namespace {

// A file that no guard holds: who else may write it.
delete_reason without_guard(const proof_file& f) {
    switch (plat::writers_without_guard(f.get())) {
        case plat::writers_seen::none:
            return delete_reason::none;
        case plat::writers_seen::others_may_write:
            return delete_reason::unguarded;
        case plat::writers_seen::open_for_writing:
            return delete_reason::open_for_writing;
    }
    return delete_reason::unguarded;
}

}  // namespace

// Finds the first reason against the act, from the file system to the guards to other writers. A
// file seen open for writing stops the trash as well; a missing guard stops only the other
// actions.
delete_reason hold_off_writers(copy_action action, proof_file& ref, proof_file& copy) {
    const bool trash = action == copy_action::trash;
    const bool stacked =
        ref.info().kind == plat::fs_kind::aliasing || copy.info().kind == plat::fs_kind::aliasing;
    if (stacked && !trash) return delete_reason::unguarded_fs;
    const plat::guard_state gr = ref.guard();
    const plat::guard_state gc = copy.guard();
    if (gr == plat::guard_state::open_for_writing || gc == plat::guard_state::open_for_writing)
        return delete_reason::open_for_writing;
    if (trash) return delete_reason::none;  // the trash keeps the copy's content
    // Only a file left without a guard needs the weaker look at who else may write it; one such
    // file is enough to refuse the pair.
    for (const proof_file* f : {&ref, &copy}) {
        if (f->guard_taken() != plat::guard_state::unguarded) continue;
        if (const delete_reason no = without_guard(*f); no != delete_reason::none) return no;
    }
    return delete_reason::none;
}

namespace {

// The generator is seeded once per process and moves on with each call, so every try gets a new
// name. The name has 17 + 16 characters and fits the 40 of the buffer with its end mark.
std::u16string restore_name() {
    static std::mt19937_64 gen{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".dupsweeper-back-%016llx",
                  static_cast<unsigned long long>(gen()));
    return from_utf8(buf);
}

// The handle's bytes from its start into the new file `out`.
bool copy_bytes(std::int32_t from, std::int32_t out, std::error_code* cause) {
    // The handle may stand at the end after a comparison; without the seek the copy would lack
    // what was already read.
    if (!plat::seek_read(from, 0)) return false;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const std::int64_t n = plat::read_file(from, buf.data(), buf.size(), cause);
        if (n < 0) return false;
        if (n > 0) {
            if (const plat::result w =
                    plat::write_new(out, buf.data(), static_cast<std::size_t>(n));
                !w) {
                *cause = w.error();
                return false;
            }
        }
        // Only a read that does not fill the buffer ends the copy: a file of exactly 1 MiB is
        // written in the first round and ends with the 0 bytes of the second.
        if (static_cast<std::size_t>(n) < buf.size()) return true;
    }
}

}  // namespace

bool write_back_from(std::int32_t handle, const plat::file_meta& meta, const plat::held_folder& dir,
                     std::u16string_view name, std::u16string_view fallback,
                     std::error_code* cause) {
    std::error_code ignored;
    if (!cause) cause = &ignored;
    std::u16string temp;
    std::int32_t out = -1;
    // Up to eight new names are tried, whatever the reason a create failed.
    for (int k = 0; k < 8 && out < 1; ++k) {
        temp = restore_name();
        out = plat::create_in(dir, temp, nullptr, cause);
    }
    if (out < 1) return false;
    bool ok = copy_bytes(handle, out, cause);
    if (ok) {
        // Runs while the new file is still open and only once all bytes are in it; the file gets
        // its real name only after this has succeeded.
        const plat::result finished = plat::finish_new(out, meta);
        ok = static_cast<bool>(finished);
        if (!ok) *cause = finished.error();
    }
    (void)plat::close_read(out);
    // The fallback is tried only when `name` cannot be taken. True means the bytes are back under
    // one of the two, without saying which.
    if (ok && !plat::rename_in(dir, temp, name) && !plat::rename_in(dir, temp, fallback))
        ok = false;
    // A copy that is incomplete or could not be named does not stay behind under its temporary
    // name.
    if (!ok) (void)plat::remove_in(dir, temp);
    return ok;
}

}  // namespace ds
