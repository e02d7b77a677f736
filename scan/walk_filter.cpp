// The glob patterns of --exclude and the walk's own filters.
#include "scan/walk_filter.h"

#include <algorithm>

#include "app/globals.h"
#include "base/text.h"
#include "fs/path_rules.h"
#include "fs/records.h"
#include "scan/n_filetouch.h"

namespace ds {
namespace {

// A backslash escapes the character after it, but where it separates (Windows).
constexpr bool backslash_escapes = !drive_paths;

}  // namespace

// Turns the pattern into tokens once, so that matches() never parses again. Each token holds its
// own units, and no view of the pattern outlives the constructor.
glob_pattern::glob_pattern(std::u16string_view pattern, bool fold_case) : fold_case_(fold_case) {
    // Declared outside the branch because pattern may view it until the loop below ends.
    std::u16string folded;
    if (fold_case) {
        folded.assign(pattern);
        lower_in_place(folded);
        pattern = folded;
    }
    const std::u16string_view p = pattern;
    for (std::size_t i = 0; i < p.size();) {
        const char16_t c = p[i];
        if (c == u'*') {
            std::size_t n = 0;
            while (i + n < p.size() && p[i + n] == u'*') ++n;
            // The whole run of stars is consumed at once, so three or more act like "**".
            i += n;
            if (n == 1) {
                tokens_.emplace_back(kind::star);
            } else if (i < p.size() && is_path_sep(p[i])) {
                ++i;  // "**/": none or more whole folders
                tokens_.emplace_back(kind::dirs);
            } else {
                tokens_.emplace_back(kind::any);
            }
            continue;
        }
        if (c == u'?') {
            tokens_.emplace_back(kind::one);
            ++i;
            continue;
        }
        if (c == u'[') {
            // A set runs to the next "]" that is not its first character; without
            // one the "[" is a character of its own.
            std::size_t j = i + 1;
            token t(kind::set);
            if (j < p.size() && (p[j] == u'!' || p[j] == u'^')) {
                t.negated = true;
                ++j;
            }
            // A "]" at this place is a member of the set: "[!]a]" is the negated set of "]" and
            // "a".
            const std::size_t first = j;
            std::u16string ranges;
            bool closed = false;
            while (j < p.size()) {
                if (p[j] == u']' && j > first) {
                    closed = true;
                    break;
                }
                char16_t lo = p[j];
                // The closing test above sees the backslash first, so an escaped "]" does not end
                // the set: on POSIX "[a\]b]" holds "a", "]" and "b".
                if (backslash_escapes && lo == u'\\' && j + 1 < p.size()) lo = p[++j];
                char16_t hi = lo;
                // A "-" makes a range only with an end after it. "[a-z]" stores the pair a, z,
                // while "[a-]" stores a, a and then -, -.
                if (j + 2 < p.size() && p[j + 1] == u'-' && p[j + 2] != u']') {
                    hi = p[j + 2];
                    if (backslash_escapes && hi == u'\\' && j + 3 < p.size()) {
                        hi = p[j + 3];
                        ++j;
                    }
                    j += 2;
                }
                ranges.push_back(lo);
                ranges.push_back(hi);
                ++j;
            }
            // Without a closing "]" the collected ranges are dropped and i has not moved, so the
            // "[" goes on below as a plain unit and the text after it is parsed normally.
            if (closed) {
                t.ranges = std::move(ranges);
                tokens_.push_back(std::move(t));
                i = j + 1;
                continue;
            }
        }
        if (is_path_sep(c)) {
            tokens_.emplace_back(kind::sep);
            ++i;
            continue;
        }
        char16_t unit = c;
        // A backslash at the very end has nothing to escape and stands for itself.
        if (backslash_escapes && c == u'\\' && i + 1 < p.size()) unit = p[++i];
        tokens_.emplace_back(kind::unit, unit);
        ++i;
    }
}

// The text must be folded by the same function as the pattern, as the tokens hold folded units.
// Without folding no copy is made.
bool glob_pattern::matches(std::u16string_view text) const {
    if (!fold_case_) return matches_as_is(text);
    std::u16string folded(text);
    lower_in_place(folded);
    return matches_as_is(folded);
}

// Carries all possible match positions along at once instead of backtracking, so the work is
// bounded by tokens times text length. For "*.tmp" on "a.tmp" the star reaches 0 to 5, "." leaves
// only 2, and t, m, p move it to 5, the end of the text.
bool glob_pattern::matches_as_is(std::u16string_view text) const {
    // reach[j]: the tokens so far can match text[0, j). One row per token.
    std::vector<char> reach(text.size() + 1, 0), next(text.size() + 1, 0);
    // Before the first token only the empty prefix is matched; a pattern without tokens therefore
    // matches only an empty text.
    reach[0] = 1;
    for (const token& t : tokens_) {
        // After the swap below, next still holds an older row, whose marks would count as matches.
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (t.k) {
            case kind::star:
            case kind::any:
                // From every reached place on, over any run (of non-separators for "*").
                for (std::size_t j = 0, open = 0; j <= text.size(); ++j) {
                    if (reach[j]) open = 1;
                    if (open) next[j] = 1;
                    // The place before the separator stays reached, the one after it does not: the
                    // separator has to be taken by a later token.
                    if (j < text.size() && t.k == kind::star && is_path_sep(text[j])) open = 0;
                }
                break;
            case kind::dirs:
                // Nothing, or a run ending in a separator.
                for (std::size_t j = 0, open = 0; j <= text.size(); ++j) {
                    if (reach[j]) {
                        open = 1;
                        next[j] = 1;
                    } else if (open && j > 0 && is_path_sep(text[j - 1])) {
                        next[j] = 1;
                    }
                }
                break;
            default:
                for (std::size_t j = 0; j < text.size(); ++j) {
                    if (!reach[j]) continue;
                    const char16_t c = text[j];
                    bool ok = false;
                    if (t.k == kind::unit) {
                        ok = c == t.c;
                    } else if (t.k == kind::sep) {
                        ok = is_path_sep(c);
                    } else if (t.k == kind::one) {
                        ok = !is_path_sep(c);
                    } else {
                        bool in = false;
                        for (std::size_t r = 0; r + 1 < t.ranges.size(); r += 2)
                            in = in || (c >= t.ranges[r] && c <= t.ranges[r + 1]);
                        // A separator is refused before negation counts, so "[!a]" cannot cross
                        // into another folder.
                        ok = !is_path_sep(c) && in != t.negated;
                    }
                    if (ok) next[j + 1] = 1;
                }
                break;
        }
        for (const char v : next) any = any || v;
        // With no place reached, no later token can reach one.
        if (!any) return false;
        reach.swap(next);
    }
    // The pattern must use up the whole text; a matched prefix is not enough.
    return reach[text.size()] != 0;
}

namespace {

// Windows names ignore letter case; POSIX names keep it.
constexpr bool fold_names = drive_paths;

// The pattern without its trailing separators; leading: without its leading
// ones too.
std::u16string_view trimmed(std::u16string_view p, bool leading) {
    while (!p.empty() && is_path_sep(p.back())) p.remove_suffix(1);
    while (leading && !p.empty() && is_path_sep(p.front())) p.remove_prefix(1);
    return p;
}

}  // namespace

exclusion::exclusion(std::u16string_view pattern)
    : below_(trimmed(pattern, true), fold_names),
      whole_(trimmed(pattern, false), fold_names),
      folders_only_(!pattern.empty() && is_path_sep(pattern.back())) {
    // Trailing separators are gone here but leading ones are not: "photos/" is still compared with
    // names, while "/photos" counts as a path and matches "photos" directly below the scan folder,
    // not deeper.
    const std::u16string_view core = trimmed(pattern, false);
    whole_path_ = std::any_of(core.begin(), core.end(), is_path_sep);
}

bool exclusion::matches(std::u16string_view below, std::u16string_view name, bool folder) const {
    return matches(below, {}, {}, name, folder);
}

bool exclusion::matches(std::u16string_view below, std::u16string_view printed,
                        std::u16string_view absolute, std::u16string_view name, bool folder) const {
    if (folders_only_ && !folder) return false;
    if (!whole_path_) return below_.matches(name);
    return below_.matches(below) || (!printed.empty() && whole_.matches(printed)) ||
           (!absolute.empty() && whole_.matches(absolute));
}

walk_filter::walk_filter(const walk_options& o)
    : hidden_(o.hidden),
      one_file_system_(o.one_file_system),
      min_size_(o.min_size),
      max_size_(o.max_size) {
    for (const auto& p : o.excludes) {
        exclusions_.emplace_back(p);
        any_whole_path_ = any_whole_path_ || exclusions_.back().whole_path();
    }
    // Shares its indexes with exclusions_, so the two must stay the same length.
    hits_.assign(exclusions_.size(), 0);
}

bool walk_filter::lists(std::uint32_t a, std::u16string_view folder) const {
    // The system bit is tested first, so an entry that is both system and hidden falls under the
    // stricter rule below.
    if ((a & file_attribute_system) == 0) return hidden_ || (a & file_attribute_hidden) == 0;
    constexpr std::uint32_t reparse_point = 0x400, device = 0x40;
    return drive_paths && hidden_ &&
           (a & (file_attribute_directory | reparse_point | device)) == 0 &&
           !is_drive_c_path(folder);
}

// below_at must not exceed path.size(), or substr throws. Although const, this updates the hit
// counts and the cached paths, so threads must not share one filter; the walk gives its helpers
// copies.
bool walk_filter::excluded(std::u16string_view path, std::size_t below_at, std::u16string_view name,
                           bool folder) const {
    const std::u16string_view below = path.substr(below_at);
    std::u16string_view absolute;
    if (any_whole_path_) {
        const std::u16string_view root = path.substr(0, below_at);
        // Entries of one scan folder come in a row, so the absolute form is looked up only when
        // the folder changes.
        if (root != root_) {
            root_.assign(root);
            absolute_root_ = plat::absolute_path(root);
        }
        // If both forms are equal, the printed path is already the absolute one; absolute stays
        // empty and the pattern is not tried twice on the same text.
        if (absolute_root_ != root_) {
            absolute_.assign(absolute_root_);
            absolute_.append(below);
            absolute = absolute_;
        }
    }
    // Every pattern is tried until it has excluded something, so that one that
    // never matches can be told apart from one an earlier pattern got ahead of.
    bool out = false;
    for (std::size_t i = 0; i < exclusions_.size(); ++i) {
        // With "*.tmp" and "a.*", a first "a.tmp" counts for both; a second one counts for "*.tmp"
        // alone.
        if (out && hits_[i] > 0) continue;
        if (exclusions_[i].matches(below, path, absolute, name, folder)) {
            ++hits_[i];
            out = true;
        }
    }
    return out;
}

}  // namespace ds
