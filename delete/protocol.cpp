// The deletion protocol: the checks on the opened folders, the copy's name noted
// in the journal and moved aside, the proof (both files guarded from writers and
// compared in full), then the act (the unlink, the move into the trash, the hard
// link, the shared extents), or the name given back.
#include "delete/protocol.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "delete/journal.h"
#include "delete/stay_reasons.h"
#include "fs/copy_acts.h"
#include "fs/folders.h"
#include "fs/platform.h"
#include "fs/trash.h"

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
        : h_(plat::open_in(dir, name, &info_, for_delete, &error_, &cause_)) {}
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
    [[nodiscard]] const std::error_code& cause() const { return cause_; }
    plat::guard_state guard() { return guard_ = plat::guard_from_writers(h_); }
    // The guard, where there is one, was never broken.
    [[nodiscard]] bool undisturbed() const {
        return guard_ != plat::guard_state::guarded || plat::guard_held(h_);
    }

  private:
    plat::file_info info_;
    plat::open_error error_ = plat::open_error::other;
    std::error_code cause_;
    std::int32_t h_;
    plat::guard_state guard_ = plat::guard_state::unguarded;
};

enum class compared { equal, differs, stopped };

// Both files read to their ends, block by block: equal only when every block
// agrees and both end together; a read error is never equal. A read fills the
// block unless the file ends, so a short block is the last one. Stop, seen at
// the yield before a block, ends the comparison.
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
        if (ra < 0 || rb < 0 || ra != rb) return compared::differs;
        const auto n = static_cast<std::size_t>(ra);
        if (n > 0 && std::memcmp(block_a, block_b, n) != 0) return compared::differs;
        hash.add(block_b, n);
        if (n < compare_block_size) return compared::equal;
    }
}

bool unchanged(const plat::file_info& before, const plat::file_info& after) {
    return after.size == before.size && after.mtime_ns == before.mtime_ns &&
           after.ctime_ns == before.ctime_ns;
}

// What the act needs beyond the pair: the copy's name now (its temporary name,
// or its own for shared extents), the trash's place, and what it reports.
struct act_work {
    copy_action action = copy_action::remove;
    std::u16string current;                   // the copy's name in its folder now
    std::optional<plat::trash_ticket> trash;  // claimed before the proof
    delete_result* out = nullptr;
    fs_abilities* abilities = nullptr;
};

// A hard link keeps one owner, one mode and one ACL for both names: the copy's
// must be the reference's already.
delete_reason link_refusal(const plat::file_info& r, const plat::file_info& c,
                           const plat::file_meta& rm, const plat::file_meta& cm) {
    if (r.device != c.device || (r.mount != 0 && c.mount != 0 && r.mount != c.mount))
        return delete_reason::no_link;
    if (rm.uid != cm.uid || rm.gid != cm.gid) return delete_reason::owner_differs;
    if (rm.mode != cm.mode) return delete_reason::mode_differs;
    if (rm.acl != cm.acl) return delete_reason::acl_differs;
    return delete_reason::none;
}

delete_reason reason_of(plat::link_error e) {
    return e == plat::link_error::exists ? delete_reason::changed : delete_reason::no_link;
}

// `reason` when the step failed, with the system's cause noted; none when done.
delete_reason unless_done(const plat::result& done, delete_reason reason, act_work& work) {
    if (done) return delete_reason::none;
    work.out->cause = done.error();
    return reason;
}

// The act on the proved copy, while writers are held back (but for the shared
// extents, which the kernel compares itself). delete_reason::none when done.
delete_reason act_on(const checked_pair& p, act_work& work, const proof_file& ref,
                     const proof_file& copy, const plat::file_info& ref_now,
                     const plat::file_info& copy_now) {
    switch (work.action) {
        case copy_action::remove:
            // Only while its name still leads to the file compared.
            return unless_done(
                plat::delete_in_if_same(p.copy_dir, work.current, copy.get(), copy_now),
                delete_reason::changed, work);
        case copy_action::trash: {
            const plat::result moved =
                plat::trash_commit(*work.trash, p.copy_dir, work.current, copy.get(), copy_now);
            // Where it went is known once it is there (the Recycle Bin names its entry).
            if (moved) work.out->record.trashed = work.trash->trashed_path;
            return unless_done(moved,
                               plat::not_recyclable(moved.error()) ? delete_reason::cannot_recycle
                                                                   : delete_reason::no_trash,
                               work);
        }
        case copy_action::hardlink: {
            // The very file compared gets the copy's own name, which is free while
            // the copy is aside; then the copy goes.
            std::error_code cause;
            const plat::link_error linked =
                plat::link_in(p.copy_dir, p.copy_name, ref.get(), &cause);
            // The kinds the reason names need no cause beside it.
            if (linked == plat::link_error::other) work.out->cause = cause;
            if (linked != plat::link_error::none) return reason_of(linked);
            const plat::result deleted =
                plat::delete_in_if_same(p.copy_dir, work.current, copy.get(), copy_now);
            if (deleted) return delete_reason::none;
            work.out->cause = deleted.error();
            // The copy stays: the new name goes again, so it can have its own back.
            if (const auto named = plat::stat_in(p.copy_dir, p.copy_name);
                named && plat::same_identity(*named, ref_now))
                (void)plat::remove_in(p.copy_dir, p.copy_name);
            return delete_reason::changed;
        }
        case copy_action::reflink:
            switch (plat::share_extents(ref.get(), copy.get(), copy_now.size)) {
                case plat::share_outcome::shared:
                    return delete_reason::none;
                case plat::share_outcome::differs:
                    return delete_reason::differs;
                case plat::share_outcome::not_supported:
                    return delete_reason::cannot_share;
                case plat::share_outcome::failed:
                    return delete_reason::changed;
            }
    }
    return delete_reason::changed;
}

// Whether the copy's extents can be shared with the reference's: by what the
// file system can do, or where that cannot be told, by asking the kernel of
// the pair itself (a request of no bytes).
bool can_share_pair(fs_abilities& abilities, const checked_pair& p, const proof_file& ref,
                    const proof_file& copy) {
    if (ref.info().device != copy.info().device) return false;
    switch (abilities.shares(p.copy_dir)) {
        case plat::ability::yes:
            return true;
        case plat::ability::no:
            return false;
        case plat::ability::unknown:
            break;
    }
    return plat::share_extents(ref.get(), copy.get(), 0) == plat::share_outcome::shared;
}

// What the act refuses of the pair, known before a byte is read: shared extents
// where the file system cannot share them, a hard link where it has none or
// where the link would change the copy's owner, mode or ACL. The trash's place
// is the act's own to claim.
delete_reason act_refusal(fs_abilities& abilities, const checked_pair& p, copy_action action,
                          const proof_file& ref, const proof_file& copy) {
    if (action == copy_action::reflink)
        return can_share_pair(abilities, p, ref, copy) ? delete_reason::none
                                                       : delete_reason::cannot_share;
    if (action != copy_action::hardlink) return delete_reason::none;
    if (const delete_reason no = abilities.refusal(p.copy_dir, action); no != delete_reason::none)
        return no;
    const auto rm = plat::meta_of(ref.get());
    const auto cm = plat::meta_of(copy.get());
    if (!rm || !cm) return delete_reason::changed;
    return link_refusal(ref.info(), copy.info(), *rm, *cm);
}

// The proof of the pair, with the copy under its name `work.current`, then the
// act. delete_reason::none when the act is done.
delete_reason prove_then(main_state& w, host& h, const checked_pair& p, act_work& work,
                         const std::u16string& current_path) {
    // Both opened in their folders as they are now: the reference by its own
    // name, so a link to the copy's old name leads nowhere; the copy by its new
    // name, so it is the file that was moved.
    proof_file ref(p.ref_dir, p.ref_name, false);
    proof_file copy(p.copy_dir, work.current, work.action != copy_action::reflink);
    if (!ref.ok() || !copy.ok()) {
        // A file gone or replaced is the program's own finding ("changed"); a
        // refusal to read it is the system's.
        const std::error_code cause = ref.ok() ? copy.cause() : ref.cause();
        const plat::os_cause kind = plat::cause_of(cause);
        if (kind == plat::os_cause::no_access || kind == plat::os_cause::io)
            work.out->cause = cause;
        const bool in_use =
            ref.error() == plat::open_error::in_use || copy.error() == plat::open_error::in_use;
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
    const auto rm = plat::meta_of(ref.get());
    const auto cm = plat::meta_of(copy.get());
    if (!rm || !cm) return delete_reason::changed;
    // What the act itself refuses, known before a byte is read.
    if (const delete_reason no = act_refusal(*work.abilities, p, work.action, ref, copy);
        no != delete_reason::none)
        return no;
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
    step(delete_step::opened, current_path);

    // Equal in full, with neither written to meanwhile.
    content_hash hash;
    switch (compare_contents(w, h, ref, copy, hash)) {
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
    step(delete_step::compared, current_path);

    delete_result& out = *work.out;
    out.record.action = work.action;
    out.record.copy = p.copy_dir.path_of(p.copy_name);
    out.record.kept = p.ref_dir.path_of(p.ref_name);
    out.record.size = c2->size;
    out.record.meta = *cm;
    out.record.hash = hash.text();
    if (work.trash) out.record.trashed = work.trash->trashed_path;
    {
        // From here a writer that opens either file waits until the act is done,
        // so what is looked at last still holds when the copy goes.
        const plat::writers_held_back hold;
        if (!ref.undisturbed() || !copy.undisturbed()) return delete_reason::written_meanwhile;
        // The reference is still there under its name, now that the copy's name
        // is gone: the name leads to the file compared, unchanged, and not to the
        // copy.
        const auto named = plat::stat_in(p.ref_dir, p.ref_name);
        if (!named || !named->regular || !plat::same_identity(*named, *r2) ||
            !unchanged(*r2, *named) || plat::same_identity(*named, *c2))
            return delete_reason::changed;
        if (work.action != copy_action::reflink) {
            const delete_reason done = act_on(p, work, ref, copy, *r2, *c2);
            if (done == delete_reason::none && work.action != copy_action::trash)
                out.disk_freed = cm->links <= 1 ? cm->allocated : 0;
            return done;
        }
    }
    // Shared extents: nothing is removed, and the kernel shares only what it
    // finds equal, however long that takes; writers need not wait for it.
    return act_on(p, work, ref, copy, *r2, *c2);
}

}  // namespace

delete_reason refusal_before_proof(const checked_pair& p, copy_action action,
                                   fs_abilities& abilities) {
    if (action == copy_action::remove) return delete_reason::none;
    // The trash the act would claim a place in: there, or one it could make.
    if (action == copy_action::trash) return abilities.refusal(p.copy_dir, action);
    proof_file ref(p.ref_dir, p.ref_name, false);
    proof_file copy(p.copy_dir, p.copy_name, false);
    if (!ref.ok() || !copy.ok()) return delete_reason::changed;
    return act_refusal(abilities, p, action, ref, copy);
}

namespace {

delete_result stayed(delete_outcome outcome, delete_reason reason, std::u16string moved_to = {},
                     std::error_code cause = {}) {
    delete_result r;
    r.outcome = outcome;
    r.reason = reason;
    r.moved_to = std::move(moved_to);
    r.cause = cause;
    return r;
}

}  // namespace

delete_result act_checked(main_state& w, host& h, const reference_rows& refs, long row,
                          std::u16string_view path, copy_action action, fs_abilities* abilities) {
    fs_abilities own;
    if (!abilities) abilities = &own;
    checked_pair p;
    delete_reason why = delete_reason::none;
    std::error_code held;
    switch (check_copy(w.dw_2, refs, row, path, &p, &why, &held)) {
        case delete_check::protected_area:
            return stayed(delete_outcome::protected_area, why);
        case delete_check::unsafe:
            // A folder gone is the check's own finding (the copy is gone); a
            // refusal to open it is the system's.
            if (plat::cause_of(held) == plat::os_cause::missing) held.clear();
            return stayed(delete_outcome::failed, why, {}, held);
        case delete_check::ok:
            break;
    }
    step(delete_step::checked, path);
    delete_result result;
    act_work work;
    work.action = action;
    work.out = &result;
    work.abilities = abilities;

    if (action == copy_action::reflink) {
        // Shared extents remove nothing and leave every name as it is: the copy
        // is proved under its own name.
        work.current = p.copy_name;
        const delete_reason reason = prove_then(w, h, p, work, p.copy_dir.path_of(p.copy_name));
        result.outcome = reason == delete_reason::none      ? delete_outcome::deleted
                         : reason == delete_reason::stopped ? delete_outcome::stopped
                                                            : delete_outcome::failed;
        result.reason = reason;
        return result;
    }
    // The trash's place is claimed first: a copy with nowhere to go is not moved.
    if (action == copy_action::trash) {
        plat::trash_error te;
        std::error_code cause;
        work.trash = plat::trash_prepare(p.copy_dir, p.copy_name, &te, &cause);
        if (!work.trash) return stayed(delete_outcome::failed, delete_reason::no_trash, {}, cause);
    }
    const auto give_up_trash = [&] {
        if (work.trash) plat::trash_abandon(*work.trash);
    };

    // The copy's name goes aside first, in one step and never over another file:
    // from here on no name but the new one reaches the copy, so whatever the
    // reference's name leads to below cannot be the copy in disguise. The journal
    // knows of it before it happens, so a run that is killed leaves nothing hidden
    // that the next start does not give back.
    std::u16string aside;
    bool gone = false;
    std::error_code cause;
    for (int attempt = 0; attempt < 4 && aside.empty() && !gone; ++attempt) {
        std::optional<std::u16string> name =
            journal_moving_aside(p.copy_dir.path(), p.copy_name, &cause);
        if (!name) {
            give_up_trash();
            return stayed(delete_outcome::failed, delete_reason::no_journal, {}, cause);
        }
        if (const plat::result moved = plat::rename_in(p.copy_dir, p.copy_name, *name)) {
            aside = std::move(*name);
        } else {
            cause = moved.error();
            journal_settled(*name);
            gone = plat::absent_in(p.copy_dir, p.copy_name);  // no second try
        }
    }
    if (gone || aside.empty()) {
        give_up_trash();
        if (gone) return stayed(delete_outcome::failed, delete_reason::already_gone);
        return stayed(delete_outcome::failed, delete_reason::not_moved, {}, cause);
    }
    const std::u16string aside_path = p.copy_dir.path_of(aside);
    step(delete_step::moved_aside, aside_path);

    work.current = aside;
    const delete_reason reason = prove_then(w, h, p, work, aside_path);
    if (reason == delete_reason::none) {
        journal_settled(aside);
        result.outcome = delete_outcome::deleted;
        return result;
    }
    give_up_trash();
    // Anything else: the copy gets its name back, unless another file took it
    // meanwhile; then it stays under the new name, the note says which, and the
    // journal keeps it for the starts to come.
    const delete_outcome kept =
        reason == delete_reason::stopped ? delete_outcome::stopped : delete_outcome::failed;
    if (plat::rename_in(p.copy_dir, aside, p.copy_name)) {
        journal_settled(aside);
        return stayed(kept, reason, {}, result.cause);
    }
    return stayed(delete_outcome::failed_moved, reason, aside_path, result.cause);
}

namespace {

// The note of a copy that an action other than the deletion left as it was.
std::u16string failed_note(copy_action action, delete_reason reason) {
    std::u16string note;
    switch (action) {
        case copy_action::remove:
            return std::u16string(note_delete_failed);
        case copy_action::trash:
            if (reason == delete_reason::cannot_recycle) return u"无法移到回收站";
            note = u"移到回收站失败";
            break;
        case copy_action::hardlink:
            note = u"硬链接失败";
            break;
        case copy_action::reflink:
            note = u"共享数据块失败";
            break;
    }
    if (const std::u16string_view why = stay_row_of(reason).why; !why.empty())
        note += u": " + std::u16string(why);
    return note;
}

}  // namespace

std::u16string note_for(const delete_result& result, copy_action action) {
    const std::u16string cause = plat::cause_note(result.cause);
    const std::u16string why = cause.empty() ? std::u16string() : u" (" + cause + u")";
    switch (result.outcome) {
        case delete_outcome::protected_area:
            return std::u16string(note_drive_c);
        case delete_outcome::failed:
            return failed_note(action, result.reason) + why;
        case delete_outcome::failed_moved:
            return failed_note(action, result.reason) + why + u" (文件现名: " + result.moved_to +
                   u")";
        case delete_outcome::deleted:
        case delete_outcome::stopped:
            break;
    }
    return {};
}

}  // namespace ds
