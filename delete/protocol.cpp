// The deletion protocol: the checks on the opened folders, the copy's name noted
// in the journal and moved aside, the proof (both files guarded from writers and
// compared in full), then the unlink, or the name given back.
#include "delete/protocol.h"

#include <cstdint>
#include <cstring>

#include "delete/journal.h"
#include "fs/folders.h"
#include "fs/platform.h"

namespace ds {
namespace {

void step(delete_step s, std::u16string_view name) {
    if (delete_step_hook) delete_step_hook(s, name);
}

// One file of the pair, opened in its folder and guarded from writers; closed
// (guard first) on every path out.
class proof_file {
  public:
    proof_file(const plat::held_folder& dir, std::u16string_view name, bool for_delete)
        : h_(plat::open_in(dir, name, &info_, for_delete, &error_)) {}
    ~proof_file() {
        if (h_ < 1) return;
        if (guard_ == plat::guard_state::guarded) plat::drop_guard(h_);
        (void)plat::close_read(h_);
    }
    proof_file(const proof_file&) = delete;
    proof_file& operator=(const proof_file&) = delete;

    [[nodiscard]] bool ok() const { return h_ >= 1; }
    [[nodiscard]] std::int32_t get() const { return h_; }
    [[nodiscard]] const plat::file_info& info() const { return info_; }
    [[nodiscard]] plat::open_error error() const { return error_; }
    plat::guard_state guard() { return guard_ = plat::guard_from_writers(h_); }
    // The guard, where there is one, was never broken.
    [[nodiscard]] bool undisturbed() const {
        return guard_ != plat::guard_state::guarded || plat::guard_held(h_);
    }

  private:
    plat::file_info info_;
    plat::open_error error_ = plat::open_error::other;
    std::int32_t h_;
    plat::guard_state guard_ = plat::guard_state::unguarded;
};

enum class compared { equal, differs, stopped };

// Both files read to their ends, block by block: equal only when every block
// agrees and both end together; a read error is never equal. A read fills the
// block unless the file ends, so a short block is the last one. Stop, seen at
// the yield before a block, ends the comparison.
compared compare_contents(main_state& w, host& h, const proof_file& a, const proof_file& b) {
    std::byte* const block_a = w.ibb_buffer256_1.data();
    std::byte* const block_b = w.ibb_buffer256_2.data();
    for (bool first = true;; first = false) {
        if (!first) {
            h.yield();  // a large file keeps the window alive
            if (h.ib_stop()) return compared::stopped;
        }
        const std::int64_t ra = plat::read_file(a.get(), block_a, compare_block_size);
        const std::int64_t rb = plat::read_file(b.get(), block_b, compare_block_size);
        if (ra < 0 || rb < 0 || ra != rb) return compared::differs;
        const auto n = static_cast<std::size_t>(ra);
        if (n > 0 && std::memcmp(block_a, block_b, n) != 0) return compared::differs;
        if (n < compare_block_size) return compared::equal;
    }
}

bool unchanged(const plat::file_info& before, const plat::file_info& after) {
    return after.size == before.size && after.mtime_ns == before.mtime_ns &&
           after.ctime_ns == before.ctime_ns;
}

// What is done to a proved copy, while no writer can reach either file: given
// the copy's folder, its temporary name, its open handle and what it was when
// proved; true when done. The unlink now; a move to the trash or a link to the
// reference would be others.
using copy_act = bool (*)(const plat::held_folder& dir, std::u16string_view aside,
                          std::int32_t handle, const plat::file_info& proved);

bool unlink_copy(const plat::held_folder& dir, std::u16string_view aside, std::int32_t handle,
                 const plat::file_info& proved) {
    // Only while its name still leads to the file compared.
    return plat::delete_in_if_same(dir, aside, handle, proved);
}

// The proof of the pair, with the copy under its temporary name `aside`, then
// the act. delete_reason::none when the act is done.
delete_reason prove_then(main_state& w, host& h, const checked_pair& p, const std::u16string& aside,
                         const std::u16string& aside_path, copy_act act) {
    // Both opened in their folders as they are now: the reference by its own
    // name, so a link to the copy's old name leads nowhere; the copy by its new
    // name, so it is the file that was moved.
    proof_file ref(p.ref_dir, p.ref_name, false);
    proof_file copy(p.copy_dir, aside, true);
    if (!ref.ok() || !copy.ok()) {
        const bool in_use = ref.error() == plat::open_error::in_use ||
                            copy.error() == plat::open_error::in_use;
        return in_use ? delete_reason::open_for_writing : delete_reason::changed;
    }
    const plat::file_info& r = ref.info();
    const plat::file_info& c = copy.info();
    if (!r.regular || !c.regular) return delete_reason::changed;
    // On two devices the numbers prove two files only between two local file
    // systems; an overlay, FUSE or network file system may show the other file.
    if (plat::may_alias(r, c)) return delete_reason::aliasing_fs;
    // Two files, not one file under two names (a link to the copy).
    if (plat::same_file(r, c)) return delete_reason::changed;
    // The file moved aside is the one checked, and both are as large as listed.
    if (!plat::same_identity(c, p.copy) || c.size != p.copy.size || r.size != c.size)
        return delete_reason::changed;
    // No writer from here to after the unlink: one that has a file open now
    // keeps the pair; one that opens it meanwhile breaks the guard.
    const plat::guard_state gr = ref.guard();
    const plat::guard_state gc = copy.guard();
    if (gr == plat::guard_state::open_for_writing || gc == plat::guard_state::open_for_writing)
        return delete_reason::open_for_writing;
    // Without a guard, on one device the checks of times below stay; on two, a
    // writer that moves no time stamp could not be seen.
    if ((gr == plat::guard_state::unguarded || gc == plat::guard_state::unguarded) &&
        r.device != c.device)
        return delete_reason::unguarded;
    step(delete_step::opened, aside_path);

    // Equal in full, with neither written to meanwhile.
    switch (compare_contents(w, h, ref, copy)) {
        case compared::stopped:
            return delete_reason::stopped;
        case compared::differs:
            return delete_reason::differs;
        case compared::equal:
            break;
    }
    if (!ref.undisturbed() || !copy.undisturbed()) return delete_reason::written_meanwhile;
    const auto r2 = plat::stat_handle(ref.get());
    const auto c2 = plat::stat_handle(copy.get());
    if (!r2 || !c2 || !unchanged(r, *r2) || !unchanged(c, *c2)) return delete_reason::changed;
    step(delete_step::compared, aside_path);

    // From here a writer that opens either file waits until the unlink is done,
    // so what is looked at last still holds when the copy goes.
    const plat::writers_held_back hold;
    if (!ref.undisturbed() || !copy.undisturbed()) return delete_reason::written_meanwhile;
    // The reference is still there under its name, now that the copy's name is
    // gone: the name leads to the file compared, unchanged, and not to the copy.
    const auto named = plat::stat_in(p.ref_dir, p.ref_name);
    if (!named || !named->regular || !plat::same_identity(*named, *r2) ||
        !unchanged(*r2, *named) || plat::same_identity(*named, *c2))
        return delete_reason::changed;
    if (!act(p.copy_dir, aside, copy.get(), *c2)) return delete_reason::changed;
    return delete_reason::none;
}

}  // namespace

delete_result delete_checked(main_state& w, host& h, const reference_rows& refs, long row,
                             std::u16string_view path) {
    checked_pair p;
    delete_reason why = delete_reason::none;
    switch (check_copy(w.dw_2, refs, row, path, &p, &why)) {
        case delete_check::protected_area:
            return {delete_outcome::protected_area, {}, why};
        case delete_check::unsafe:
            return {delete_outcome::failed, {}, why};
        case delete_check::ok:
            break;
    }
    step(delete_step::checked, path);

    // The copy's name goes aside first, in one step and never over another file:
    // from here on no name but the new one reaches the copy, so whatever the
    // reference's name leads to below cannot be the copy in disguise. The journal
    // knows of it before it happens, so a run that is killed leaves nothing hidden
    // that the next start does not give back.
    std::u16string aside;
    bool gone = false;
    for (int attempt = 0; attempt < 4 && aside.empty() && !gone; ++attempt) {
        std::optional<std::u16string> name = journal_moving_aside(p.copy_dir.path(), p.copy_name);
        if (!name) return {delete_outcome::failed, {}, delete_reason::no_journal};
        if (plat::rename_in(p.copy_dir, p.copy_name, *name)) {
            aside = std::move(*name);
        } else {
            journal_settled(*name);
            gone = plat::absent_in(p.copy_dir, p.copy_name);  // no second try
        }
    }
    if (gone) return {delete_outcome::failed, {}, delete_reason::already_gone};
    if (aside.empty()) return {delete_outcome::failed, {}, delete_reason::not_moved};
    const std::u16string aside_path = p.copy_dir.path_of(aside);
    step(delete_step::moved_aside, aside_path);

    const delete_reason reason = prove_then(w, h, p, aside, aside_path, unlink_copy);
    if (reason == delete_reason::none) {
        journal_settled(aside);
        return {delete_outcome::deleted, {}, reason};
    }
    // Anything else: the copy gets its name back, unless another file took it
    // meanwhile; then it stays under the new name, the note says which, and the
    // journal keeps it for the starts to come.
    const delete_outcome kept =
        reason == delete_reason::stopped ? delete_outcome::stopped : delete_outcome::failed;
    if (plat::rename_in(p.copy_dir, aside, p.copy_name)) {
        journal_settled(aside);
        return {kept, {}, reason};
    }
    return {delete_outcome::failed_moved, aside_path, reason};
}

std::u16string note_for(const delete_result& result) {
    switch (result.outcome) {
        case delete_outcome::protected_area:
            return std::u16string(note_drive_c);
        case delete_outcome::failed:
            return std::u16string(note_delete_failed);
        case delete_outcome::failed_moved:
            return std::u16string(note_delete_failed) + u" (文件现名: " + result.moved_to + u")";
        case delete_outcome::deleted:
        case delete_outcome::stopped:
            break;
    }
    return {};
}

}  // namespace ds
