// The option table's last section: what becomes of the marked copies, the
// kept file, the undo, the dry run, and the program's own options.
#include "base/text.h"
#include "cli/option_sections.h"

namespace ds::cli {
namespace {

// Stores the action and switches acting on in one step, once the word and any earlier choice have
// passed. Both refusals return before the options are written, so a failed call leaves them as
// they were.
bool take_action(options& o, std::string_view v, std::string& error) {
    const auto a = action_of_word(v);
    // An empty optional marks an unknown word; it has to be ruled out before *a is read below.
    if (!a) {
        error = "--action must be delete, trash, hardlink or reflink, not '" + std::string(v) + "'";
        return false;
    }
    // do_delete tells whether an action has been chosen yet; action alone cannot, as it starts out
    // as copy_action::remove. Without the first half, a lone --action trash would differ from that
    // default and be refused. After --delete, which leaves action at remove, --action trash stops
    // here, while --action trash given twice passes because the two are equal.
    if (o.do_delete && o.action != *a) {
        error = "only one action: --delete is --action delete";
        return false;
    }
    // action and do_delete change together: take_delete relies on a changed action coming with
    // do_delete set.
    o.action = *a;
    o.do_delete = true;
    return true;
}

// Does not write action but counts on its default, copy_action::remove, still being there.
// take_action never changes action without setting do_delete, so another action chosen there is
// caught by the check below. The value has no name because the option takes none.
bool take_delete(options& o, std::string_view, std::string& error) {
    // The counterpart of the check in take_action, so the order of the two options does not
    // matter: --action trash --delete is refused just as --delete --action trash is. A repeated
    // --delete passes, since the action is still remove.
    if (o.do_delete && o.action != copy_action::remove) {
        error = "only one action: --delete is --action delete";
        return false;
    }
    o.do_delete = true;
    return true;
}

// The keep orders' words, then those of the folder rules.
std::string keep_words_text(std::string_view last_join) {
    std::string out;
    // Each word brings its own comma, the last one too, so that the list runs straight on into
    // under=FOLDER.
    for (const keep_order_entry& e : keep_orders) out += std::string(e.word) + ", ";
    // last_join stands only between the two folder rules: with " or " the text ends in
    // "under=FOLDER or args".
    return out + "under=FOLDER" + std::string(last_join) + "args";
}

// Takes one rule per call, and repeated --keep options add up in o.keep and o.keep_args. The
// open-ended under= is tried first, then the fixed word args, then the orders of the table; what
// matches none of them falls through to the error at the end. Nothing here sets under=, args and
// an order against each other, so they can be given together; only two different orders clash.
bool take_keep(options& o, std::string_view v, std::string& error) {
    // rfind with position 0 can match only at the very start, so this is a prefix test:
    // "under=music" passes, "x-under=music" does not.
    if (v.rfind("under=", 0) == 0) {
        // 6 is the length of "under=", so this size means that nothing follows the sign; without
        // the test an empty folder would join the priority list.
        if (v.size() == 6) {
            error = "--keep under= needs a folder";
            return false;
        }
        // Appended, never replaced: the order of the list is the priority order, in which the
        // first folder that holds a file of the group wins. "under=music" adds "music", converted
        // from UTF-8.
        o.keep.under.push_back(from_utf8(v.substr(6)));
        return true;
    }
    // A flag is enough, as the value names no folder itself: the rule refers to the FOLDERs of the
    // command line.
    if (v == "args") {
        o.keep_args = true;
        return true;
    }
    if (const auto order = keep_order_of(v)) {
        // keep_order_given tells an order the user chose from the one the field starts with, so
        // the first order given is not taken for a second. The same order may be repeated; a
        // different one is refused, because o.keep.order has room for one only.
        if (o.keep_order_given && o.keep.order != *order) {
            std::string words;
            // Here the comma goes before each word but the first, so the list ends without one. It
            // names the orders alone, since under= and args can be repeated or added freely.
            for (const keep_order_entry& e : keep_orders)
                words += std::string(words.empty() ? "" : ", ") + std::string(e.word);
            error = "--keep takes one of " + words;
            return false;
        }
        o.keep.order = *order;
        o.keep_order_given = true;
        return true;
    }
    error = "--keep must be " + keep_words_text(" or ") + ", not '" + std::string(v) + "'";
    return false;
}

// Supplies the words that replace @words in the --keep row's help and man text and that the
// completion offers. They come from the table the error texts are built from, so an order added to
// keep_orders appears in all of these without a change here.
std::vector<value_word> keep_words() {
    std::vector<value_word> out;
    for (const keep_order_entry& e : keep_orders) out.push_back({e.word, e.help});
    return out;
}

// The option names are arrays because take_file receives them as template arguments: a string
// literal cannot be one, a named array with static storage can. Keep each spelled like the names
// column of its row.
constexpr char undo_name[] = "--undo";
constexpr char plan_name[] = "--plan";
constexpr char apply_name[] = "--apply";

// Rows are filled by position and stand in the order of the usage text. The field a row writes is
// part of its function's template arguments, so take can stay a plain function pointer with no
// data beside it. The --keep row passes {} for man_head only to reach words, and its "under= args"
// adds the completions that keep_words does not give.
constexpr option_def section[] = {
    {"--delete", "", take_delete,
     "delete every marked copy (\"删除所有重复文件\"): the first file\n"
     "of a group and system folders are never touched; asks first",
     R"roff("删除所有重复文件"; asks once on the terminal.
The same as
.BR "\-\-action delete" .)roff"},
    {"--action", "A", take_action,
     "what becomes of every marked copy, each proved equal to its\n"
     "group's kept file just before: delete (--delete), trash (the\n"
     "trash of its own file system), hardlink (a hard link to the\n"
     "kept file takes its name) or reflink (it shares the kept\n"
     "file's extents); asks first; each run writes an action log",
     R"roff(What becomes of every marked copy, each compared with its group's kept file
just before, as for the deletion:
.B delete
(the same as
.BR \-\-delete ),
.B trash
(moved into the trash of its own file system, never copied across file
systems),
.B hardlink
(a hard link to the kept file takes its name; refused with a reason when the
two lie on different file systems or their owner, permissions or ACL differ) or
.B reflink
(the kernel shares the copy's extents with the kept file's where it finds the
bytes equal; btrfs and xfs, not ext4 or tmpfs; every name keeps its own
metadata).
Asks once on the terminal.
Each run that acts on a copy writes an action log (see
.BR FILES ).)roff",
     "delete trash hardlink reflink"},
    {"--keep",
     "RULE",
     take_keep,
     "which file of each group is kept: @words, under=FOLDER (a file\n"
     "at or below FOLDER; repeatable: a priority list) or args (the\n"
     "first FOLDER given that holds one of the group)",
     R"roff(Which file of each duplicate group is kept (the others are its copies):
@words,
.BI under= FOLDER
(a file at or below
.IR FOLDER ;
repeated, the first
.I FOLDER
that holds a file of the group wins) or
.B args
(the first
.I FOLDER
of the command line that holds one).
One of the orders may go with any number of
.BR under= ;
it chooses among the files there.
Ties go to the file listed first.)roff",
     "under= args",
     {},
     keep_words},
    {"--undo", "LOG", take_file<&options::undo_log, undo_name>,
     "bring back every copy an action log of yours names: from\n"
     "the trash where it is, or as the kept file's bytes when they\n"
     "still hash as logged (never over another file); lists what it\n"
     "will restore and asks (--yes does not); no scan",
     R"roff(Brings back every copy that the action log
.I LOG
names: a trashed copy from the trash where it still is, any other (deleted,
hard-linked, or emptied from the trash) by writing the kept file's bytes to the
copy's path, only when they still hash as logged and never over another file,
with the copy's permissions (never a set-user-ID, set-group-ID or sticky bit),
owner (as root) and times. A copy that shares extents never left its place.
Only a log of your own (root: root's) that no one else may write is undone, and
each line only as an action would act: the copy's place outside the protected
area and not the kept file's, no link on the way to either, a trashed copy only
from a trash of yours whose info file names it. Lists what it will restore on
stderr and asks, as
.B \-\-delete
does
.RB ( \-\-yes
does not ask; without a terminal it is needed); then prints each copy and what
became of it. Nothing is scanned.)roff",
     "<file>"},
    {"--plan", "FILE", take_file<&options::plan_file, plan_name>,
     "write what --delete (or --action) would do to FILE as JSON,\n"
     "each file with its size, device, inode, time and hash, and do\n"
     "nothing; review it, edit it, then --apply it",
     R"roff(Write the decision to
.I FILE
as JSON instead of acting: the action, and for each duplicate group its files,
the one kept and its copies, each with its size, device, inode, modification
time and the hash of its bytes (see
.BR "REVIEW, THEN APPLY" ).
Nothing is deleted or changed.
The plan may be edited: groups or copies dropped, another file of a group made
the kept one.)roff",
     "<file>"},
    {"--apply", "FILE", take_file<&options::apply_file, apply_name>,
     "do what the plan FILE says, each copy through the proof; one\n"
     "that changed since the plan stays; asks first; no scan",
     R"roff(Do what the plan
.I FILE
of
.B \-\-plan
says, and nothing else: each copy goes through the same proof as for
.BR \-\-delete ,
against the kept file of its group; a copy or kept file that changed since the
plan (another file, size, time or bytes) stays, with the reason.
Nothing is scanned.
A plan is used only when it is owned by the user running the program (root: by
root) and is not writable by its group or others; one that names a file twice,
a group without exactly one kept file, or files of different sizes or hashes
in one group is refused whole.
Asks once on the terminal, as
.B \-\-delete
does
.RB ( \-\-yes
to skip); reports as
.B \-\-delete
does, with an action log for
.BR \-\-undo .)roff",
     "<file>"},
    {"--dry-run", "", set<&options::dry_run>,
     "what --delete (or --action) would do, with nothing changed:\n"
     "instead of the groups, the action's word (delete, trash ...), a\n"
     "tab and the path of each copy that passes the checks made\n"
     "before its proof; the others on stderr",
     R"roff(What
.B \-\-delete
(or
.BR \-\-action )
would do, with nothing changed and nothing asked: instead of the groups,
stdout has a line with the action's word
.RB ( delete ,
.BR trash ,
.BR hardlink ,
.BR reflink ),
a tab and the path for each marked copy that passes the checks made before
the proof (the protected area, its folder, the file, a reference that stays;
what its file system can do: share extents, hard links, a trash there or one
that can be made; for a hard link also one file system, owner, permissions and
ACL), and stderr the copies that would stay, as
.B \-\-delete
reports them.
On a tree that did not change meanwhile, the action then does what the dry run
said.
The proof itself (the byte comparison under guards against writers) is made
only when deleting.
Copies that would stay do not set the exit bit 4.)roff"},
    {"--yes", "", set<&options::yes>, "act without asking (needed when stdin is not a terminal)",
     "Delete (or act, apply a plan, undo) without asking (required when stdin is not a "
     "terminal)."},
    {"-q, --quiet", "", set<&options::quiet>, "no progress line and no summary",
     "No progress line, no summary."},
    {"-v, --verbose", "", set<&options::verbose>,
     "name every folder that could not be searched, not only the\n"
     "first few, and every copy already gone",
     R"roff(Name every subfolder that could not be searched, not only the first few, and
every marked copy found already gone during a deletion.)roff"},
    {"-h, --help", "", set<&options::help>, "this text", "The usage text."},
    {"--version", "", set<&options::version>, "the version", "The version."},
};

}  // namespace

// The span points into an array with static storage, so the rows stay valid after the call. Its
// length comes from the array's type: a new row needs no count adjusted.
std::span<const option_def> action_option_section() { return section; }

}  // namespace ds::cli
