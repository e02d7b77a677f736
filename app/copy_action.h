// What becomes of a marked copy: deleted (the default), moved to the trash,
// replaced with a hard link to its group's kept file, or made to share the kept
// file's extents. One setting for "删除所有重复文件" and a row's "删除".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ds {

enum class copy_action : std::uint8_t { remove, trash, hardlink, reflink };

inline constexpr copy_action copy_actions[] = {copy_action::remove, copy_action::trash,
                                               copy_action::hardlink, copy_action::reflink};

// The window's names of the actions, in the order of copy_actions.
inline constexpr std::u16string_view action_labels[] = {u"删除", u"移到回收站", u"替换为硬链接",
                                                        u"共享数据块"};
// The command line's words (--action WORD) and the action log's first column.
inline constexpr std::string_view action_words[] = {"delete", "trash", "hardlink", "reflink"};

inline std::u16string_view label_of(copy_action a) { return action_labels[static_cast<int>(a)]; }
inline std::string_view word_of(copy_action a) { return action_words[static_cast<int>(a)]; }
inline std::optional<copy_action> action_of_word(std::string_view word) {
    for (const copy_action a : copy_actions)
        if (word_of(a) == word) return a;
    return std::nullopt;
}

}  // namespace ds
