/*
 * Runs tables of typed text through add_extensions and extension_cell_text and compares the
 * normalised extensions. add_extensions hands back its list and its all-files flag through
 * reference parameters, and its return value is filled only when an item is refused.
 * extension_cell_text returns a single stored text, or nullopt for a refusal. The loops give
 * add_extensions a fresh list and flag for each case, so no case sees an earlier one's result.
 */
#include "scan/extensions.h"

#include <gtest/gtest.h>

namespace ds {
namespace {

TEST(Extensions, TypedFormsGiveTheStoredForm) {
    struct text_case {
        std::u16string_view typed;
        // Duplicates are judged after normalising: in "jpg, jpeg,.JPG" the last item becomes .jpg,
        // which is already there, so two entries remain.
        std::vector<std::u16string> want;
        // When the flag is set the list is empty, even if a named extension came first, as in
        // "mp3,.*".
        bool all_files;
    };
    const text_case cases[] = {
        {u"pdf", {u".pdf"}, false},
        {u".PDF", {u".pdf"}, false},
        {u"*.Pdf", {u".pdf"}, false},
        {u"  docx\t", {u".docx"}, false},
        {u"ЖУРНАЛ", {u".журнал"}, false},
        {u"图片", {u".图片"}, false},
        {u"jpg, jpeg,.JPG", {u".jpg", u".jpeg"}, false},
        {u"*", {}, true},
        {u"*.*", {}, true},
        {u"mp3,.*", {}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> out;
        bool all = false;
        const auto bad = add_extensions(c.typed, out, all);
        EXPECT_FALSE(bad.has_value()) << std::string(c.typed.begin(), c.typed.end());
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(all, c.all_files);
    }
}

TEST(Extensions, WhatCannotBeAnExtensionIsNamedWithItsReason) {
    struct bad_case {
        std::u16string_view typed;
        // The refused item as it was typed; for "mp3, " that is the empty item after the comma.
        std::u16string_view item;
        std::string_view reason_part;
    };
    const bad_case cases[] = {
        {u"", u"", "no extension given"},     {u"mp3, ", u"", "no extension given"},
        {u"*.", u"*.", "no extension given"}, {u"tar.gz", u"tar.gz", "e.g. .gz"},
        {u"a/b", u"a/b", "folder separator"}, {u"a\\b", u"a\\b", "folder separator"},
        {u"*mp3", u"*mp3", "wildcard"},       {u"mp?", u"mp?", "wildcard"},
        {u"m\x01p3", u"m\x01p3", "control"},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> out;
        bool all = false;
        const auto bad = add_extensions(c.typed, out, all);
        ASSERT_TRUE(bad.has_value());
        EXPECT_EQ(bad->item, c.item);
        EXPECT_NE(bad->reason.find(c.reason_part), std::string::npos) << bad->reason;
    }
}

// Blank text means all files here, while add_extensions refuses it; a list of two is refused here.
TEST(Extensions, TheCellTakesOneExtension) {
    struct cell_case {
        std::u16string_view typed;
        std::optional<std::u16string> stored;
    };
    const cell_case cases[] = {
        {u".pdf", u".pdf"},
        {u"pdf", u".pdf"},
        {u"*.PDF", u".pdf"},
        {u" mkv ", u".mkv"},
        {u".*", u".*"},
        {u"*", u".*"},
        {u"", u".*"},
        {u"  ", u".*"},
        {u"jpg,jpeg", std::nullopt},
        {u"a/b", std::nullopt},
        {u"tar.gz", std::nullopt},
        {u"*.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extension_cell_text(c.typed), c.stored)
            << std::string(c.typed.begin(), c.typed.end());
}

}  // namespace
}  // namespace ds
