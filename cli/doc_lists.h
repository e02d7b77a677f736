// The lists the documents carry besides the options and the export formats,
// made from the tables that hold them: the keep orders (dedup/keep.h) and the
// protected folders (delete/protection.h). tools/cli_docs.sh writes them into
// docs/cli.md, docs/window.md, docs/deletion.md and the README.
#pragma once

#include <cstddef>
#include <string>

namespace ds::cli {

// Every keep order as a Markdown list, one line each: its word, the window's
// label where it has one, and what it keeps.
[[nodiscard]] std::string keep_orders_markdown();
// The orders "按规则选择保留文件" offers, as a Markdown list: the label, the
// word and the tip.
[[nodiscard]] std::string keep_menu_markdown();
// The protected folders as Markdown code, in lines of at most `width` characters.
[[nodiscard]] std::string protected_folders_markdown(std::size_t width);

}  // namespace ds::cli
