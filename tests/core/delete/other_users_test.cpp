// What another user controls never steers an action: a folder of the tree
// swapped for a link (or another folder) between the scan and the act, in the
// copy's place, the kept file's or the scan folder's own; a journal in a
// folder another user owns, or a line that names a file the program never
// moved aside. Every content survives and nothing outside the tree changes;
// the copy stays and says why. The other user is a numeric uid (cases that
// need one skip without root).
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "delete/journal.h"
#include "delete/lint_removal.h"
#include "delete/plan.h"
#include "delete/protocol.h"
#include "delete/undo.h"
#include "delete_fixture.h"
#include "scan/lint.h"
#include "scan/scan_driver.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_env;
using testing::temp_tree;
using testing::u16_of;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tree of two equal files in two folders, scanned and checked as the window
// and the command line do it, and a folder outside the tree with a file of the
// same name and bytes (the one an attacker would have deleted).
struct swap_fixture : delete_fixture {
    temp_tree outside;
    scoped_env trash{"XDG_DATA_HOME", tree.path("data").c_str()};
    std::u16string copy, kept;

    swap_fixture() {
        tree.file("scan/a/victim.conf", "the same bytes");
        tree.file("scan/b/victim.conf", "the same bytes");
        outside.file("victim.conf", "the same bytes");
        const long row = w.dw_1.insertrow(0);
        (void)w.dw_1.setitem(row, icol_diskarea, tree.u16("scan"));
        (void)w.dw_1.setitem(row, icol_2fileext, u".*");
        w.ddlb_2_text = ddlb_2_entries[5];
        (void)scan_files(w, h);
        (void)check_files(w, h);
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            (w.dw_2.getitemint(r, icol_dupsweeper) == 1 ? copy : kept) =
                w.dw_2.itemview(r, icol_filepath).str();
    }
    // "a" or "b": the folder of the copy or of the kept file.
    [[nodiscard]] std::string folder_of(const std::u16string& path) const {
        return "scan/" + std::string(1, static_cast<char>(path[path.size() - 13]));
    }
};

struct swap_case {
    const char* name;
    // Swaps what the case swaps, after the check, before the deletion.
    void (*swap)(swap_fixture& f);
};

const swap_case swap_cases[] = {
    {"the copy's folder swapped for a link out of the tree",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.copy)), f.tree.path("old"));
         f.tree.symlink(f.folder_of(f.copy), f.outside.root());
     }},
    {"the copy's folder swapped for another folder",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.copy)), f.tree.path("old"));
         f.tree.file(f.folder_of(f.copy) + "/victim.conf", "the same bytes");
     }},
    {"the kept file's folder swapped for a link out of the tree",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.kept)), f.tree.path("old"));
         f.tree.symlink(f.folder_of(f.kept), f.outside.root());
     }},
    {"the scan folder itself swapped for a link to a copy of it",
     [](swap_fixture& f) {
         fs::rename(f.tree.path("scan"), f.tree.path("old"));
         fs::create_directories(f.tree.path("elsewhere"));
         fs::copy(f.tree.path("old"), f.tree.path("elsewhere"), fs::copy_options::recursive);
         f.tree.symlink("scan", f.tree.path("elsewhere"));
     }},
};

TEST(OtherUsers, AFolderSwappedAfterTheScanKeepsTheCopy) {
    for (const copy_action action :
         {copy_action::remove, copy_action::trash, copy_action::hardlink}) {
        for (const swap_case& c : swap_cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(word_of(action)));
            swap_fixture f;
            ASSERT_EQ(f.w.dw_2.rowcount(), 2);
            ASSERT_FALSE(f.copy.empty());
            c.swap(f);
            f.w.action = action;
            deletion_result r;
            delete_marked(f.w, f.h, r);
            EXPECT_EQ(r.deleted, 0);
            ASSERT_EQ(r.stayed.size(), 1u);
            EXPECT_EQ(r.stayed[0].result.reason, delete_reason::folder_swapped);
            EXPECT_NE(r.stayed[0].note.find(u"文件夹已被替换"), std::u16string::npos);
            EXPECT_EQ(slurp(f.outside.path("victim.conf")), "the same bytes");
            EXPECT_EQ(
                std::distance(fs::directory_iterator(f.outside.root()), fs::directory_iterator()),
                1);
        }
    }
}

// The same tree with nothing swapped: the copy goes (the scan folder may be
// reached through a link, as given).
TEST(OtherUsers, AScanFolderGivenAsALinkIsActedIn) {
    delete_fixture f;
    f.tree.file("real/a/x.bin", "same");
    f.tree.file("real/b/x.bin", "same");
    f.tree.symlink("given", f.tree.path("real"));
    const long row = f.w.dw_1.insertrow(0);
    (void)f.w.dw_1.setitem(row, icol_diskarea, f.tree.u16("given"));
    (void)f.w.dw_1.setitem(row, icol_2fileext, u".*");
    f.w.ddlb_2_text = ddlb_2_entries[5];
    (void)scan_files(f.w, f.h);
    (void)check_files(f.w, f.h);
    deletion_result r;
    delete_marked(f.w, f.h, r);
    EXPECT_EQ(r.deleted, 1);
    EXPECT_TRUE(r.stayed.empty());
}

// A plan names no folder's handle: --apply opens each folder from the root
// through no link, takes it only where the file the plan saw is still there,
// and acts in it only while it is that folder. A swap before the plan is
// applied, or while its question waits, keeps the copy.
TEST(OtherUsers, APlanActsOnlyInTheFoldersItsFilesWereSeenIn) {
    struct plan_case {
        const char* name;
        bool of_copy;         // the copy's folder swapped, else the kept file's
        bool before_prepare;  // before the plan is read, else before the act
        delete_reason why;
    };
    const plan_case cases[] = {
        {"the copy's folder, before the plan is applied", true, true,
         delete_reason::folder_swapped},
        {"the copy's folder, while the question waits", true, false, delete_reason::folder_swapped},
        {"the kept file's folder, before the plan is applied", false, true,
         delete_reason::changed_since_plan},
        {"the kept file's folder, while the question waits", false, false,
         delete_reason::folder_swapped},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.name);
        swap_fixture f;
        const plan_made made = make_plan(f.w.dw_2, f.w.scanned, copy_action::remove, f.h);
        ASSERT_EQ(made.plan.groups.size(), 1u);
        const std::string folder = f.folder_of(c.of_copy ? f.copy : f.kept);
        const auto swap = [&] {
            fs::rename(f.tree.path(folder), f.tree.path("old"));
            f.tree.symlink(folder, f.outside.root());
        };
        if (c.before_prepare) swap();
        const std::vector<stayed_copy> stayed = prepare_plan(f.w, f.h, made.plan);
        deletion_result r;
        if (!c.before_prepare) {
            ASSERT_TRUE(stayed.empty());
            swap();
            delete_marked(f.w, f.h, r);
            EXPECT_EQ(r.deleted, 0);
            ASSERT_EQ(r.stayed.size(), 1u);
            EXPECT_EQ(r.stayed[0].result.reason, c.why);
        } else {
            ASSERT_EQ(stayed.size(), 1u);
            EXPECT_EQ(stayed[0].result.reason, c.why);
            EXPECT_EQ(f.w.dw_2.rowcount(), 0);
        }
        EXPECT_EQ(slurp(f.outside.path("victim.conf")), "the same bytes");
        EXPECT_EQ(slurp(f.tree.path("old/victim.conf")), "the same bytes");
    }
    // Nothing swapped: the plan's copy goes.
    swap_fixture f;
    const plan_made made = make_plan(f.w.dw_2, f.w.scanned, copy_action::remove, f.h);
    EXPECT_TRUE(prepare_plan(f.w, f.h, made.plan).empty());
    deletion_result r;
    delete_marked(f.w, f.h, r);
    EXPECT_EQ(r.deleted, 1);
}

// Empty folders and broken links go only in the folders the walk that found
// them read: one swapped for a link out of the tree, or for another folder,
// keeps them (and what is outside the tree stays as it is).
TEST(OtherUsers, LintGoesOnlyInTheFoldersTheWalkRead) {
    const struct {
        const char* name;
        bool swap;
        bool for_link;  // swapped for a link to a folder outside, else for another folder
    } cases[] = {
        {"nothing swapped", false, false},
        {"its folder swapped for a link out of the tree", true, true},
        {"its folder swapped for another folder", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        temp_tree outside;
        for (temp_tree* t : {&f.tree, &outside}) {
            const std::string sub = t == &f.tree ? "scan/sub/" : "";
            t->dir(sub + "empty");
            t->symlink(sub + "gone.lnk", t->path("nowhere"));
        }
        f.tree.file("scan/keep.txt", "a file");
        const long row = f.w.dw_1.insertrow(0);
        (void)f.w.dw_1.setitem(row, icol_diskarea, f.tree.u16("scan"));
        lint_options o;
        o.empty_folders = o.broken_links = true;
        const lint_found found = find_lint(f.w, f.h, o);
        ASSERT_EQ(found.removal_order.size(), 1u);
        ASSERT_EQ(found.broken_links.size(), 1u);
        if (c.swap) {
            fs::rename(f.tree.path("scan/sub"), f.tree.path("old"));
            if (c.for_link) {
                f.tree.symlink("scan/sub", outside.root());
            } else {
                f.tree.dir("scan/sub/empty");
                f.tree.symlink("scan/sub/gone.lnk", f.tree.path("nowhere"));
            }
        }
        const lint_removal done = remove_lint(found.seen, found.removal_order, found.broken_links);
        EXPECT_EQ(done.folders_removed.size() + static_cast<std::size_t>(done.links_removed),
                  c.swap ? 0u : 2u);
        ASSERT_EQ(done.stayed.size(), c.swap ? 2u : 0u);
        for (const lint_stayed& s : done.stayed)
            EXPECT_EQ(s.why, delete_reason::folder_swapped) << to_utf8(s.path);
        EXPECT_TRUE(fs::is_directory(outside.path("empty")));
        EXPECT_TRUE(fs::is_symlink(outside.path("gone.lnk")));
    }
}

constexpr uid_t other_uid = 65534;

// A state folder of its own for one case: XDG_STATE_HOME in the case's tree.
struct state_case {
    delete_fixture f;
    scoped_env state{"XDG_STATE_HOME", f.tree.path("state").c_str()};
    fs::path folder() const { return f.tree.path("state/dupsweeper"); }
    // A journal "aside-...journal" in the state folder with one move noted.
    void journal(const fs::path& dir, std::string_view temp, std::string_view original) {
        f.tree.file(
            "state/dupsweeper/aside-00000000000000aa.journal",
            "m\t" + dir.string() + "\t" + std::string(temp) + "\t" + std::string(original) + "\n");
        fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    }
};

// A journal line acts only on a name of the program's own form, in a state
// folder and a journal that are the user's own; nothing else is renamed.
TEST(OtherUsers, AJournalOnlyRestoresTheProgramsOwnNames) {
    struct journal_case {
        const char* name;
        const char* temp;  // the hidden name the line gives
        void (*prepare)(state_case& c);
        bool needs_root;
        bool restored = false;
    };
    const journal_case cases[] = {
        {"the user's own journal of the program's own name", ".dupsweeper-00000000000000ab",
         [](state_case&) {}, false, true},
        {"a line naming any file", "victim.conf", [](state_case&) {}, false},
        {"a state folder another user owns", ".dupsweeper-00000000000000ab",
         [](state_case& c) { ASSERT_EQ(::chown(c.folder().c_str(), other_uid, other_uid), 0); },
         true},
        {"a state folder others may write", ".dupsweeper-00000000000000ab",
         [](state_case& c) { fs::permissions(c.folder(), fs::perms::all); }, false},
        {"a journal another user owns", ".dupsweeper-00000000000000ab",
         [](state_case& c) {
             ASSERT_EQ(::chown((c.folder() / "aside-00000000000000aa.journal").c_str(), other_uid,
                               other_uid),
                       0);
         },
         true},
        {"a journal others may write", ".dupsweeper-00000000000000ab",
         [](state_case& c) {
             fs::permissions(c.folder() / "aside-00000000000000aa.journal", fs::perms::all);
         },
         false},
    };
    for (const journal_case& jc : cases) {
        SCOPED_TRACE(jc.name);
        if (jc.needs_root && ::geteuid() != 0) continue;
        state_case c;
        c.f.tree.file("root-only/" + std::string(jc.temp), "a file of another");
        c.journal(c.f.tree.path("root-only"), jc.temp, "renamed.conf");
        jc.prepare(c);
        const restore_report rep = restore_interrupted();
        EXPECT_EQ(rep.restored, jc.restored ? 1 : 0);
        EXPECT_EQ(c.f.exists("root-only/" + std::string(jc.temp)), !jc.restored);
        EXPECT_EQ(c.f.exists("root-only/renamed.conf"), jc.restored);
    }
}

// An action log line as the program writes it: the copy, the kept file, the
// bytes' hash, the mode and owner it gives the copy back, where it was trashed.
std::string log_line(const std::string& action, const fs::path& copy, const fs::path& kept,
                     std::string_view bytes, const std::string& mode, const std::string& owner,
                     const fs::path& trashed = {}) {
    content_hash h;
    h.add(bytes.data(), bytes.size());
    return action + "\t" + copy.string() + "\t" + kept.string() + "\t" +
           std::to_string(bytes.size()) + "\t" + mode + "\t" + owner +
           "\t2024-05-01T12:00:00.000000000Z\t2024-05-01T12:00:00.000000000Z\t" + h.text() + "\t" +
           trashed.string() + "\n";
}

struct undo_fixture {
    temp_tree tree;
    scoped_env data{"XDG_DATA_HOME", tree.path("data").c_str()};
    fs::path log = tree.path("log.tsv");
    void write_log(const std::string& lines) {
        tree.file("log.tsv", std::string(action_log_header) + lines);
        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
};

// A log that another user wrote, or that others may write, is not undone at all.
TEST(OtherUsers, AnotherUsersLogIsNotUndone) {
    for (const bool others_own_it : {true, false}) {
        SCOPED_TRACE(others_own_it ? "owned by another uid" : "writable by others");
        if (others_own_it && ::geteuid() != 0) continue;
        undo_fixture f;
        f.tree.file("kept", "payload");
        f.write_log(
            log_line("delete", f.tree.path("made"), f.tree.path("kept"), "payload", "0644", "0:0"));
        if (others_own_it)
            ASSERT_EQ(::chown(f.log.c_str(), other_uid, other_uid), 0);
        else
            fs::permissions(f.log, fs::perms::all);
        const undo_report r = undo_actions(u16_of(f.log));
        EXPECT_NE(r.error.find(others_own_it ? "another user owns it" : "others may write it"),
                  std::string::npos)
            << r.error;
        EXPECT_TRUE(r.items.empty());
        EXPECT_FALSE(fs::exists(f.tree.path("made")));
    }
}

// The user's own log, line by line, acts only as an action would act.
TEST(OtherUsers, AnUndoLineActsOnlyAsAnActionWould) {
    undo_fixture f;
    temp_tree sys("/var/tmp");  // in the protected area
    f.tree.file("kept", "payload");
    f.tree.file("secret", "not trashed");
    f.tree.dir("out");
    const std::string lines =
        log_line("delete", f.tree.path("kept"), f.tree.path("kept"), "payload", "0666", "") +
        log_line("delete", sys.path("evil"), f.tree.path("kept"), "payload", "0644", "") +
        log_line("delete", f.tree.path("out/suid"), f.tree.path("kept"), "payload", "4755", "") +
        log_line("trash", f.tree.path("out/secret"), f.tree.path("kept"), "not trashed", "0644", "",
                 f.tree.path("secret"));
    f.write_log(lines);
    const undo_report r = undo_actions(u16_of(f.log));
    ASSERT_EQ(r.items.size(), 4u) << r.error;
    EXPECT_EQ(r.items[0].why, "the copy and the kept file are one path");
    EXPECT_EQ(r.items[1].why, "the copy's place is in the protected system area");
    EXPECT_FALSE(fs::exists(sys.path("evil")));
    // Written back, but never set-user-ID.
    EXPECT_EQ(r.items[2].outcome, undo_outcome::rewritten);
    EXPECT_EQ(fs::status(f.tree.path("out/suid")).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    // A "trashed" file that is in no trash stays where it is.
    EXPECT_EQ(r.items[3].outcome, undo_outcome::failed);
    EXPECT_EQ(slurp(f.tree.path("secret")), "not trashed");
    EXPECT_FALSE(fs::exists(f.tree.path("out/secret")));
}

// A start that writes nothing makes no state folder.
TEST(OtherUsers, AStartThatWritesNothingMakesNoStateFolder) {
    state_case c;
    (void)restore_interrupted();
    EXPECT_FALSE(c.f.exists("state"));
}

}  // namespace
}  // namespace ds

#endif
