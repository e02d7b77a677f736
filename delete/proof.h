// Inside delete/: the pieces of the proof before an act (delete/protocol.cpp):
// one file of the pair opened and guarded, the comparison in full, the rule
// that keeps writers out, and the copy written back from its open handle when a
// guard broke after the act.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include "app/copy_action.h"
#include "app/host.h"
#include "app/main_state.h"
#include "delete/action_log.h"
#include "delete/protection.h"
#include "fs/copy_acts.h"
#include "fs/folders.h"

namespace ds {

// One file of the pair, opened in its folder and guarded from writers; closed
// (guard first) on every path out.
class proof_file {
  public:
    proof_file(const plat::held_folder& dir, std::u16string_view name, bool for_delete)
        : h_(plat::open_in(dir, name, &info_, for_delete, &error_, &cause_)) {}
    ~proof_file();
    proof_file(const proof_file&) = delete;
    proof_file& operator=(const proof_file&) = delete;

    [[nodiscard]] bool ok() const { return h_ >= 1; }
    [[nodiscard]] std::int32_t get() const { return h_; }
    [[nodiscard]] const plat::file_info& info() const { return info_; }
    [[nodiscard]] plat::open_error error() const { return error_; }
    [[nodiscard]] const std::error_code& cause() const { return cause_; }
    plat::guard_state guard() { return guard_ = plat::guard_from_writers(h_); }
    [[nodiscard]] plat::guard_state guard_taken() const { return guard_; }
    // The guard, where there is one, still stands: not broken, and the kernel
    // still holds it (a lease whose break time ran out is gone).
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

// Both files read to their ends, block by block, in w's buffers: equal only
// when every block agrees and both end together; a read error is never equal.
// Stop, seen at the yield before every block after the first, ends it.
[[nodiscard]] compared compare_contents(main_state& w, host& h, const proof_file& a,
                                        const proof_file& b, content_hash& hash);

// The same size, modification and change times.
[[nodiscard]] bool unchanged(const plat::file_info& before, const plat::file_info& after);

// No other program may write either file from here to after the act: a guard
// (a read lease) on each, or, where none can be held, only the user acting may
// write the file and no process has it open or mapped for writing. On a FUSE,
// network or overlay file system no guard holds (a writer of the file below is
// not seen), and a file that another may write has none either: the copy stays
// (unguarded_fs, unguarded), except that the trash runs without one (a copy
// moved into its own file system's trash keeps its content, whatever happens
// to the kept file). A file open for writing keeps the pair (open_for_writing).
// none when the proof may go on.
[[nodiscard]] delete_reason hold_off_writers(copy_action action, proof_file& ref, proof_file& copy);

// The copy's bytes, from the handle it was proved through (the file itself,
// whatever became of its names), into a new file of the folder named `name`
// (or, when that is taken, `fallback`) with its permissions, owner and times:
// a deletion whose guard broke after the act is undone so. False when it could
// not be (*cause: the system's error).
[[nodiscard]] bool write_back_from(std::int32_t handle, const plat::file_meta& meta,
                                   const plat::held_folder& dir, std::u16string_view name,
                                   std::u16string_view fallback, std::error_code* cause);

}  // namespace ds
