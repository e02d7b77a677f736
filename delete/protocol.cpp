// The deletion protocol: the checks on the opened folders, the copy's name noted
// in the journal and moved aside, the proof (both files guarded from writers and
// compared in full), then the act (the unlink, the move into the trash, the hard
// link, the shared extents), or the name given back.
#include "delete/protocol.h"

#include <cstdint>
#include <optional>

#include "delete/journal.h"
#include "delete/proof.h"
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

// What the act needs beyond the pair: the copy's name now (its temporary name,
// or its own for shared extents), the trash's place, and what it reports.
struct act_work {
    copy_action action = copy_action::remove;
    std::u16string current;                   // the copy's name in its folder now
    std::optional<plat::trash_ticket> trash;  // claimed before the proof
    delete_result* out = nullptr;
    fs_abilities* abilities = nullptr;
};

// The pair as the proof opened it, and what was seen of it.
struct opened_pair {
    proof_file& ref;
    proof_file& copy;
    plat::file_info ref_now;   // after the comparison
    plat::file_info copy_now;  // after the comparison
    plat::file_meta copy_meta;
    // On a FUSE, network or overlay file system (where only the trash acts):
    // its times of one look and the next may differ for a file nothing wrote
    // (attributes cached, then fetched again), so its sizes alone are compared.
    [[nodiscard]] bool stacked() const {
        return ref.info().kind == plat::fs_kind::aliasing ||
               copy.info().kind == plat::fs_kind::aliasing;
    }
    [[nodiscard]] bool same_state(const plat::file_info& a, const plat::file_info& b) const {
        return stacked() ? a.size == b.size : unchanged(a, b);
    }
};

// A hard link keeps one owner, one mode, one ACL and one set of extended
// attributes for both names: the copy's must be the reference's already.
delete_reason link_refusal(const plat::file_info& r, const plat::file_info& c,
                           const plat::file_meta& rm, const plat::file_meta& cm) {
    if (r.device != c.device || (r.mount != 0 && c.mount != 0 && r.mount != c.mount))
        return delete_reason::no_link;
    if (rm.uid != cm.uid || rm.gid != cm.gid) return delete_reason::owner_differs;
    if (rm.mode != cm.mode) return delete_reason::mode_differs;
    if (rm.acl != cm.acl) return delete_reason::acl_differs;
    if (rm.xattrs != cm.xattrs) return delete_reason::xattr_differs;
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

// No writer got in: both guards stand (the kernel still holds each lease).
bool writers_still_out(const opened_pair& o) { return o.ref.undisturbed() && o.copy.undisturbed(); }

// The same, once the act is done.
bool still_out_after(const act_work& work, const opened_pair& o) {
    step(delete_step::acted, work.current);
    return writers_still_out(o);
}

// Just before the act: the guards stand, and the reference's name leads to the
// file compared, unchanged, and not to the copy.
delete_reason before_the_act(const checked_pair& p, const opened_pair& o) {
    if (!writers_still_out(o)) return delete_reason::written_meanwhile;
    const auto named = plat::stat_in(p.ref_dir, p.ref_name);
    if (!named || !named->regular || !plat::same_identity(*named, o.ref_now) ||
        !o.same_state(o.ref_now, *named) || plat::same_identity(*named, o.copy_now))
        return delete_reason::changed;
    return delete_reason::none;
}

// A guard that broke during the act undoes it: the copy is whole again under
// its temporary name, which the caller gives back.
delete_reason undone(const checked_pair& p, act_work& work, const opened_pair& o) {
    std::error_code cause;
    if (!write_back_from(o.copy.get(), o.copy_meta, p.copy_dir, work.current, work.current, &cause))
        work.out->cause = cause;
    return delete_reason::written_meanwhile;
}

delete_reason link_in_place(const checked_pair& p, act_work& work, const opened_pair& o) {
    // The very file compared gets the copy's own name, which is free while the
    // copy is aside; then the copy goes.
    std::error_code cause;
    const plat::link_error linked = plat::link_in(p.copy_dir, p.copy_name, o.ref.get(), &cause);
    // The kinds the reason names need no cause beside it.
    if (linked == plat::link_error::other) work.out->cause = cause;
    if (linked != plat::link_error::none) return reason_of(linked);
    // The new name goes again when the copy stays, so it can have its own back.
    const auto unlink_new_name = [&] {
        if (const auto named = plat::stat_in(p.copy_dir, p.copy_name);
            named && plat::same_identity(*named, o.ref_now))
            (void)plat::remove_in(p.copy_dir, p.copy_name);
    };
    if (!still_out_after(work, o)) {
        unlink_new_name();
        return delete_reason::written_meanwhile;
    }
    const plat::result deleted =
        plat::delete_in_if_same(p.copy_dir, work.current, o.copy.get(), o.copy_now);
    if (!deleted) {
        work.out->cause = deleted.error();
        unlink_new_name();
        return delete_reason::changed;
    }
    if (writers_still_out(o)) return delete_reason::none;
    unlink_new_name();
    return undone(p, work, o);
}

// The act on the proved copy, while writers are held back (but for the shared
// extents, which the kernel compares itself): checked just before it, and
// undone when a guard broke meanwhile. delete_reason::none when done.
delete_reason act_on(const checked_pair& p, act_work& work, const opened_pair& o) {
    if (const delete_reason no = before_the_act(p, o); no != delete_reason::none) return no;
    switch (work.action) {
        case copy_action::remove: {
            // Only while its name still leads to the file compared.
            const delete_reason done = unless_done(
                plat::delete_in_if_same(p.copy_dir, work.current, o.copy.get(), o.copy_now),
                delete_reason::changed, work);
            if (done != delete_reason::none || still_out_after(work, o)) return done;
            return undone(p, work, o);
        }
        case copy_action::trash: {
            const plat::result moved =
                plat::trash_commit(*work.trash, p.copy_dir, work.current, o.copy.get(), o.copy_now);
            // Where it went is known once it is there (the Recycle Bin names its entry).
            if (moved) work.out->record.trashed = work.trash->trashed_path;
            const delete_reason done =
                unless_done(moved,
                            plat::not_recyclable(moved.error()) ? delete_reason::cannot_recycle
                                                                : delete_reason::no_trash,
                            work);
            if (done != delete_reason::none || still_out_after(work, o)) return done;
            (void)plat::move_between(work.trash->files, work.trash->name, p.copy_dir, work.current);
            return delete_reason::written_meanwhile;
        }
        case copy_action::hardlink:
            return link_in_place(p, work, o);
        case copy_action::reflink:
            switch (plat::share_extents(o.ref.get(), o.copy.get(), o.copy_now.size)) {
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
// where the link would change the copy's owner, mode, ACL or extended
// attributes. The trash's place is the act's own to claim.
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

// The pair opened for the proof: two regular files, two files (not one under
// two names), the copy the one checked, both of the listed size, and what the
// act itself refuses, known before a byte is read.
delete_reason open_pair(const checked_pair& p, act_work& work, proof_file& ref, proof_file& copy,
                        plat::file_meta* copy_meta) {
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
    if (plat::same_file(r, c)) return delete_reason::changed;
    if (!plat::same_identity(c, p.copy) || c.size != p.copy.size || r.size != c.size)
        return delete_reason::changed;
    const auto cm = plat::meta_of(copy.get());
    if (!cm) return delete_reason::changed;
    *copy_meta = *cm;
    return act_refusal(*work.abilities, p, work.action, ref, copy);
}

// Equal in full, with neither written to meanwhile; ref_now and copy_now of o
// as they are after it.
delete_reason compare_in_full(main_state& w, host& h, opened_pair& o, content_hash& hash) {
    const proof_file& ref = o.ref;
    const proof_file& copy = o.copy;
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
    if (!r2 || !c2 || !o.same_state(ref.info(), *r2) || !o.same_state(copy.info(), *c2))
        return delete_reason::changed;
    o.ref_now = *r2;
    o.copy_now = *c2;
    return delete_reason::none;
}

// What the action log notes of the copy once the act is done.
void note_record(const checked_pair& p, const act_work& work, const opened_pair& o,
                 const content_hash& hash) {
    action_record& rec = work.out->record;
    rec.action = work.action;
    rec.copy = p.copy_dir.path_of(p.copy_name);
    rec.kept = p.ref_dir.path_of(p.ref_name);
    rec.size = o.copy_now.size;
    rec.meta = o.copy_meta;
    rec.hash = hash.text();
    if (work.trash) rec.trashed = work.trash->trashed_path;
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
    opened_pair o{ref, copy, {}, {}, {}};
    if (const delete_reason no = open_pair(p, work, ref, copy, &o.copy_meta);
        no != delete_reason::none)
        return no;
    // No writer from here to after the act: one that has a file open now keeps
    // the pair; one that opens it meanwhile breaks the guard.
    if (const delete_reason no = hold_off_writers(work.action, ref, copy);
        no != delete_reason::none)
        return no;
    step(delete_step::opened, current_path);
    content_hash hash;
    if (const delete_reason no = compare_in_full(w, h, o, hash); no != delete_reason::none)
        return no;
    step(delete_step::compared, current_path);
    note_record(p, work, o, hash);
    if (work.action == copy_action::reflink) {
        // Nothing is removed, and the kernel shares only what it finds equal,
        // however long that takes; writers need not wait for it.
        return act_on(p, work, o);
    }
    // From here a writer that opens either file waits until the act is done, so
    // what is looked at last still holds when the copy goes.
    const plat::writers_held_back hold;
    if (const delete_reason no = before_the_act(p, o); no != delete_reason::none) return no;
    step(delete_step::acting, current_path);
    const delete_reason done = act_on(p, work, o);
    if (done == delete_reason::none && work.action != copy_action::trash)
        work.out->disk_freed = o.copy_meta.links <= 1 ? o.copy_meta.allocated : 0;
    work.out->without_guard = done == delete_reason::none && o.stacked();
    return done;
}

}  // namespace

delete_reason refusal_before_proof(const checked_pair& p, copy_action action,
                                   fs_abilities& abilities) {
    // The trash the act would claim a place in: there, or one it could make.
    if (action == copy_action::trash) return abilities.refusal(p.copy_dir, action);
    proof_file ref(p.ref_dir, p.ref_name, false);
    proof_file copy(p.copy_dir, p.copy_name, false);
    if (!ref.ok() || !copy.ok()) return delete_reason::changed;
    // No guard holds on a FUSE, network or overlay file system: only the trash
    // runs there.
    if (ref.info().kind == plat::fs_kind::aliasing || copy.info().kind == plat::fs_kind::aliasing)
        return delete_reason::unguarded_fs;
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

// The copy's name moved aside in one step, never over another file, noted in
// the journal before: *aside its new name, or the reason it stays.
delete_reason move_aside(const checked_pair& p, std::u16string* aside, std::error_code* cause) {
    bool gone = false;
    for (int attempt = 0; attempt < 4 && aside->empty() && !gone; ++attempt) {
        std::optional<std::u16string> name =
            journal_moving_aside(p.copy_dir.path(), p.copy_name, cause);
        if (!name) return delete_reason::no_journal;
        if (const plat::result moved = plat::rename_in(p.copy_dir, p.copy_name, *name)) {
            *aside = std::move(*name);
        } else {
            *cause = moved.error();
            journal_settled(*name);
            gone = plat::absent_in(p.copy_dir, p.copy_name);  // no second try
        }
    }
    if (gone) {
        cause->clear();
        return delete_reason::already_gone;
    }
    return aside->empty() ? delete_reason::not_moved : delete_reason::none;
}

// A copy that stays gets its name back, unless another file took it
// meanwhile; then it stays under its temporary name, the note says which, and
// the journal keeps it for the starts to come.
delete_result given_back(const checked_pair& p, const std::u16string& aside, delete_reason reason,
                         const std::error_code& cause) {
    const delete_outcome kept =
        reason == delete_reason::stopped ? delete_outcome::stopped : delete_outcome::failed;
    if (plat::rename_in(p.copy_dir, aside, p.copy_name)) {
        journal_settled(aside);
        return stayed(kept, reason, {}, cause);
    }
    return stayed(delete_outcome::failed_moved, reason, p.copy_dir.path_of(aside), cause);
}

// Shared extents remove nothing and leave every name as it is: the copy is
// proved under its own name.
delete_result share_in_place(main_state& w, host& h, const checked_pair& p, act_work& work) {
    work.current = p.copy_name;
    const delete_reason reason = prove_then(w, h, p, work, p.copy_dir.path_of(p.copy_name));
    delete_result& result = *work.out;
    result.outcome = reason == delete_reason::none      ? delete_outcome::deleted
                     : reason == delete_reason::stopped ? delete_outcome::stopped
                                                        : delete_outcome::failed;
    result.reason = reason;
    return result;
}

}  // namespace

delete_result act_checked(main_state& w, host& h, const reference_rows& refs, long row,
                          std::u16string_view path, copy_action action, fs_abilities* abilities) {
    fs_abilities own;
    if (!abilities) abilities = &own;
    checked_pair p;
    delete_reason why = delete_reason::none;
    std::error_code held;
    switch (check_copy(w.dw_2, w.scanned, refs, row, path, &p, &why, &held)) {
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
    if (action == copy_action::reflink) return share_in_place(w, h, p, work);

    // The trash's place is claimed first: a copy with nowhere to go is not moved.
    std::error_code cause;
    if (action == copy_action::trash) {
        plat::trash_error te;
        work.trash = plat::trash_prepare(p.copy_dir, p.copy_name, &te, &cause);
        if (!work.trash) return stayed(delete_outcome::failed, delete_reason::no_trash, {}, cause);
    }
    const auto give_up_trash = [&] {
        if (work.trash) plat::trash_abandon(*work.trash);
    };
    // The copy's name goes aside first: from here on no name but the new one
    // reaches the copy, so whatever the reference's name leads to below cannot
    // be the copy in disguise. The journal knows of it before it happens, so a
    // run that is killed leaves nothing hidden that the next start does not
    // give back.
    std::u16string aside;
    if (const delete_reason no = move_aside(p, &aside, &cause); no != delete_reason::none) {
        give_up_trash();
        return stayed(delete_outcome::failed, no, {}, cause);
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
    return given_back(p, aside, reason, result.cause);
}

namespace {

// The note of a copy that an action left as it was.
std::u16string failed_note(copy_action action, delete_reason reason) {
    std::u16string note;
    const stay_row& row = stay_row_of(reason);
    switch (action) {
        case copy_action::remove:
            note = note_delete_failed;
            if (!row.named_on_deletion) return note;
            break;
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
    if (!row.why.empty()) note += u": " + std::u16string(row.why);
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
